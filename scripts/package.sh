#!/usr/bin/env bash
# Builds the Debian package of Tarnwick Charts: build-deb/tarnwick_<version>_<arch>.deb.
# Install it with `apt install ./build-deb/tarnwick_*.deb` (or dpkg -i), remove it with
# `apt remove tarnwick`; the user's files in ~/.config/tarnwick stay.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# dpkg-shlibdeps (dpkg-dev) finds the package's dependencies, file tells it the binaries
missing=()
for p in dpkg-dev file; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
BUILD_DIR=${BUILD_DIR:-build-deb}
export CCACHE_BASEDIR="$PWD"
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# the programs only: no tests, no benchmarks; the same flags as build/ so ccache serves both
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DTARNWICK_BENCH=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$BUILD_DIR" -- "$@"
(cd "$BUILD_DIR" && cpack -G DEB)
ls -1 "$BUILD_DIR"/tarnwick_*.deb
