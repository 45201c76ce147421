#!/usr/bin/env bash
# Fresh Debian machine to a running Tarnwick Charts: packages, build, demo data, start.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# only what the program, the demo and the README's hanasim recipe need; scripts/test.sh builds the rest
bash scripts/build.sh tarnwick tarnwick-demodata hanasim
BIN=build/src/app
# The demo history ends at the time it is written: renew it when it is over an hour old
if [ -x build/tools/demodata/tarnwick-demodata ] && \
   { [ ! -f "$BIN/demo.sqlite" ] || [ -n "$(find "$BIN/demo.sqlite" -mmin +60)" ]; }; then
  rm -f "$BIN/demo.sqlite"
  build/tools/demodata/tarnwick-demodata "$BIN/demo.sqlite"
fi
# first run: demo settings and a layout that shows CPU, memory and the jobs
if [ -f resources/demo/config.yaml ] && [ ! -f "$BIN/config.yaml" ]; then
  cp resources/demo/config.yaml "$BIN/config.yaml"
  [ -f "$BIN/layout.yaml" ] || cp resources/demo/layout.yaml "$BIN/layout.yaml"
fi
mkdir -p run
cd run
# the SQL browser (F11) shows the example monitoring scripts of the repository
[ -e scripts ] || ln -s ../scripts/monitoring scripts
exec ../$BIN/tarnwick
