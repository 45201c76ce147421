#!/usr/bin/env bash
# Time from start to the main window on screen: starts the program N times under
# a virtual display (each in a fresh folder with the demo settings and layout)
# and prints every start and the median in milliseconds.
#   bash bench/startup_time.sh [build dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
RUNS=${2:-9}
BIN="$PWD/$BUILD/src/app/tarnwick"
[ -x "$BIN" ] || { echo "build the tarnwick target first: $BIN" >&2; exit 1; }
WORK=$(mktemp -d)
# a display number of its own: Xvfb picks a free one and writes it when ready
Xvfb -displayfd 3 -noreset -screen 0 1600x1000x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XPID=$!
trap 'kill $XPID 2>/dev/null; rm -rf "$WORK"' EXIT
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -1 "$WORK/display")

now_ms() { date +%s%3N; }
times=()
for i in $(seq "$RUNS"); do
  dir="$WORK/run$i"
  mkdir -p "$dir"
  cp "$BIN" "$dir/tarnwick"
  cp resources/demo/config.yaml resources/demo/layout.yaml "$dir/"
  start=$(now_ms)
  (cd "$dir" && exec ./tarnwick >"$dir/output.txt" 2>&1) &
  pid=$!
  # the window counts as shown once it is mapped with its title
  until xdotool search --onlyvisible --name '^Tarnwick Charts' >/dev/null 2>&1; do
    kill -0 $pid 2>/dev/null || { echo "the program ended before showing a window:" >&2; cat "$dir/output.txt" "$dir/tarnwick.log" >&2; exit 1; }
  done
  end=$(now_ms)
  kill $pid; wait $pid 2>/dev/null || true
  times+=($((end - start)))
  echo "start $i: $((end - start)) ms"
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "median of $RUNS starts: ${sorted[$((RUNS / 2))]} ms"
