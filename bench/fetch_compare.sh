#!/usr/bin/env bash
# Fetch throughput of our HANA client (src/hdb, bench_hdb_fetch) and of the npm
# client "hdb" against the same hanasim, in one run: 1,000,000 rows of
# (timestamp, 10 bigint columns). Prints both figures and their ratio.
#
#   bash bench/fetch_compare.sh [build dir] [rows]
#
# bench_hdb_fetch finds the server through the environment: HANASIM_PORT,
# HANASIM_USER, HANASIM_PASSWORD and HANASIM_BENCH_TABLE (already filled).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
ROWS=${2:-1000000}
HANASIM=$BUILD/tools/hanasim/hanasim
OURS=$BUILD/bench/bench_hdb_fetch
NODEDIR=tools/conformance
[ -x "$HANASIM" ] || { echo "missing $HANASIM (build the target hanasim)"; exit 1; }
[ -d "$NODEDIR/node_modules/hdb" ] || (cd "$NODEDIR" && npm ci --no-audit --no-fund >/dev/null)

work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HANASIM_USER=BENCH
export HANASIM_PASSWORD="bench-$RANDOM-$RANDOM"
export HANASIM_BENCH_TABLE=bench_fetch
"$HANASIM" --port 0 --user "$HANASIM_USER" --password "$HANASIM_PASSWORD" --db "$work/bench.sqlite" >"$work/out" &
server=$!
for _ in $(seq 100); do
  grep -q "listening on" "$work/out" 2>/dev/null && break
  sleep 0.1
done
HANASIM_PORT=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/out")
[ -n "$HANASIM_PORT" ] || { echo "hanasim did not start"; exit 1; }
export HANASIM_PORT

node "$NODEDIR/bench_fetch.js" --port "$HANASIM_PORT" --user "$HANASIM_USER" --password "$HANASIM_PASSWORD" \
  --rows "$ROWS" --table "$HANASIM_BENCH_TABLE" --setup
npm_line=$(node "$NODEDIR/bench_fetch.js" --port "$HANASIM_PORT" --user "$HANASIM_USER" \
  --password "$HANASIM_PASSWORD" --table "$HANASIM_BENCH_TABLE")
echo "$npm_line"
npm_rate=$(echo "$npm_line" | sed -n 's/.*, \([0-9]*\) rows\/s.*/\1/p')

if [ ! -x "$OURS" ]; then
  echo "src/hdb: $OURS is not built; no comparison"
  exit 0
fi
"$OURS" --benchmark_format=json >"$work/ours.json"
ours_rate=$(node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const b = r.benchmarks.find((x) => x.rows_per_second || x.items_per_second) || {};
  console.log(Math.round(b.rows_per_second || b.items_per_second || 0));' "$work/ours.json")
echo "src/hdb: ${ours_rate} rows/s"
if [ "${npm_rate:-0}" -gt 0 ] && [ "${ours_rate:-0}" -gt 0 ]; then
  node -e 'console.log("ratio src/hdb / npm hdb: " + (process.argv[1] / process.argv[2]).toFixed(2))' "$ours_rate" "$npm_rate"
fi
