#!/usr/bin/env bash
# Fetch throughput of our HANA client (src/hdb, bench_hdb_fetch) and of the npm
# client "hdb" against the same hanasim, in one run: 1,000,000 rows of
# (timestamp, 10 bigint columns). Prints both figures (rows/s, wall and CPU
# seconds) and the ratios of the wall times and of the CPU times.
#
#   bash bench/fetch_compare.sh [build dir] [rows]
#
# FETCH_BASELINE=<another bench_hdb_fetch> runs that build too, against the same
# server in the same run (before / after comparisons).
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
npm_wall=$(echo "$npm_line" | sed -n 's/.* rows in \([0-9.]*\) s.*/\1/p')
npm_cpu=$(echo "$npm_line" | sed -n 's/.*cpu \([0-9.]*\) s.*/\1/p')
# One line per program: rows/s, wall and CPU seconds of one fetch of all rows
# (the default set-up, the first benchmark), and the ratios against npm hdb.
ours() {
  "$2" --benchmark_filter='BM_HdbFetchRows/32767/131072/1/' --benchmark_format=json >"$work/ours.json"
  node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const b = r.benchmarks.find((x) => x.rows_per_second || x.items_per_second) || {};
    const unit = { ns: 1e-9, us: 1e-6, ms: 1e-3, s: 1 }[b.time_unit || "ns"];
    const wall = b.real_time * unit, cpu = b.cpu_time * unit;
    const [name, npmWall, npmCpu] = process.argv.slice(2);
    console.log(`${name}: ${Math.round(b.rows_per_second || b.items_per_second || 0)} rows/s, wall ${wall.toFixed(3)} s, ` +
      `cpu ${cpu.toFixed(3)} s; wall ratio to npm hdb ${(wall / npmWall).toFixed(2)}, cpu ratio ${(cpu / npmCpu).toFixed(2)}`);
  ' "$work/ours.json" "$1" "$npm_wall" "$npm_cpu"
}
if [ -n "${FETCH_BASELINE:-}" ]; then ours "baseline" "$FETCH_BASELINE"; fi
ours "src/hdb" "$OURS"
