#!/usr/bin/env bash
# Runs one Node.js check of tools/conformance against hanasim; exit 77 (skipped)
# when Node or the check's npm package is missing.
# Usage: run_node_check.sh <hanasim> <tools/conformance> <npm package> <script.js>
set -u
hanasim=$1
dir=$2
package=$3
script=$4
if ! command -v node >/dev/null 2>&1; then
  echo "SKIPPED: node is not installed"
  exit 77
fi
if [ ! -d "$dir/node_modules/$package" ]; then
  echo "SKIPPED: $dir/node_modules/$package is missing; run 'npm ci' in $dir (scripts/test.sh does)"
  exit 77
fi
exec node "$dir/$script" --hanasim "$hanasim"
