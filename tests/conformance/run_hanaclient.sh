#!/usr/bin/env bash
# Runs the @sap/hana-client check against hanasim; exit 77 (skipped) when Node or
# the installed npm package is missing.
set -u
hanasim=$1
dir=$2
if ! command -v node >/dev/null 2>&1; then
  echo "SKIPPED: node is not installed"
  exit 77
fi
if [ ! -d "$dir/node_modules/@sap/hana-client" ]; then
  echo "SKIPPED: $dir/node_modules/@sap/hana-client is missing; run 'npm ci' in $dir (scripts/test.sh does)"
  exit 77
fi
exec node "$dir/hanaclient.js" --hanasim "$hanasim"
