#!/usr/bin/env bash
# Fresh Debian machine to a full test run: packages, Node peers, build, ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Independent protocol peers used by the conformance tests (installed locally)
for d in tools/*/; do
  if [ -f "$d/package.json" ]; then
    (cd "$d" && { [ -f package-lock.json ] && npm ci --no-audit --no-fund || npm install --no-audit --no-fund; })
  fi
done
bash scripts/build.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 "$@"
