#!/usr/bin/env bash
# CSV parsing: parseCSV (bench_csv's BM_parseCSV) and papaparse (npm) on the same
# 100 MB file, in one run. Prints both figures and the ratio against each
# papaparse mode (arrays of strings; objects by header name; the same with
# numbers converted).
#
#   bash bench/csv_compare.sh [build dir]
#
# CSV_BASELINE=<another bench_csv> runs that build too (before / after).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
OURS=$BUILD/bench/bench_csv
FILE=/tmp/tarnwick-bench-csv-100mb.csv   # written by bench_csv on its first run
[ -x "$OURS" ] || { echo "missing $OURS (build the target bench_csv)"; exit 1; }
[ -d bench/node_modules/papaparse ] || (cd bench && npm ci --no-audit --no-fund >/dev/null)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {
  "$2" --benchmark_filter=BM_parseCSV --benchmark_format=json >"$work/$1.json"
  node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const b = r.benchmarks.find((x) => x.name.startsWith("BM_parseCSV"));
    console.log(`${process.argv[2]}: ${(b.bytes_per_second / 1048576).toFixed(1)} MiB/s`);' "$work/$1.json" "$1"
}
[ -n "${CSV_BASELINE:-}" ] && run baseline "$CSV_BASELINE" | tee -a "$work/lines"
run parseCSV "$OURS" | tee -a "$work/lines"
node bench/csv_papaparse.js "$FILE" 3 | tee -a "$work/lines"
node -e '
  const lines = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n");
  const rate = (l) => Number(l.match(/([0-9.]+) MiB\/s/)[1]);
  const peers = lines.filter((l) => l.startsWith("papaparse"));
  for (const l of lines.filter((l) => !l.startsWith("papaparse")))
    for (const p of peers)
      console.log(`ratio ${l.split(":")[0]} / ${p.split(":")[0]}: ${(rate(l) / rate(p)).toFixed(2)}`);' "$work/lines"
