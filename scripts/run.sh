#!/usr/bin/env bash
# Fresh Debian machine to a running Tarnwick Charts: packages, build, demo data, start.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BIN=build/src/app
if [ -x build/tools/demodata/tarnwick-demodata ] && [ ! -f "$BIN/demo.sqlite" ]; then
  build/tools/demodata/tarnwick-demodata "$BIN/demo.sqlite"
fi
if [ -f resources/demo/config.yaml ] && [ ! -f "$BIN/config.yaml" ]; then
  cp resources/demo/config.yaml "$BIN/config.yaml"
fi
mkdir -p run
cd run
exec ../$BIN/tarnwick
