#!/usr/bin/env bash
# Renews the pictures of the user guide (docs/img/*.png) by driving the real program
# on a virtual display (Xvfb, xdotool, ImageMagick's import): once on a fresh demo
# SQLite file, once on hanasim as a HANA system.
#
#   bash scripts/screenshots.sh [build dir]        (default: build)
#
# SHOTS_DISPLAY picks the X display (default :65). Each picture is made on its own;
# a step that fails is reported and the others are still made; the exit status is
# the number of pictures not renewed.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${1:-build}
DISPLAY_NO=${SHOTS_DISPLAY:-:65}
OUT=$ROOT/docs/img
mkdir -p "$OUT"

for tool in Xvfb xdotool import python3; do
  command -v $tool >/dev/null || { echo "screenshots: $tool is missing (bash scripts/setup.sh installs it)" >&2; exit 100; }
done
BUILD_DIR=$BUILD bash scripts/build.sh tarnwick tarnwick-demodata hanasim >/dev/null 2>&1 || { echo "screenshots: the build failed (bash scripts/build.sh tarnwick)" >&2; exit 100; }

WORK=$(mktemp -d /tmp/tarnwick-shots.XXXXXX)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "${SHOTS_KEEP:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

Xvfb "$DISPLAY_NO" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
export DISPLAY=$DISPLAY_NO QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

FAILED=0
fail() { echo "screenshots: $*" >&2; FAILED=$((FAILED + 1)); }

# The id of the newest visible window whose title matches, waiting up to $2 seconds.
window() {
  local end=$((SECONDS + ${2:-20})) w
  while [ $SECONDS -lt $end ]; do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  return 1
}
keys() { local w=$1; shift; xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w"; xdotool key --delay 40 "$@"; }
typetext() { xdotool windowfocus --sync "$1"; xdotool type --delay 8 "$2"; }
# shot NAME WINDOW: the window (or the whole screen for "root") into docs/img/NAME.png
shot() {
  if import -window "$2" "$WORK/$1.png" 2>/dev/null && [ -s "$WORK/$1.png" ]; then
    mv "$WORK/$1.png" "$OUT/$1.png" && echo "docs/img/$1.png"
  else
    fail "no picture $1"
  fi
}

# A portable copy of the program with its own settings and layout in $1.
program_folder() {
  local dir=$1
  mkdir -p "$dir"
  cp "$BUILD/src/app/tarnwick" "$dir/"
  cp -r "$BUILD/src/app/ico" "$BUILD/src/app/snd" "$dir/"
  cat > "$dir/layout.yaml" <<EOF
pos: [0, 0]
size: [1280, 800]
mainSplitter: [520, 230]
kpiSplitter: [330, 900]
hostTableWidth: [120, 60, 50, 80]
kpis:
  'hana01:': [cpu, memory_used, cs-jobs]
  'hana02:': [cpu, memory_used, cs-jobs]
EOF
}
common_settings() {
  cat <<EOF
updatesCheckInterval: 0
experimental: true
customKPIsFolder: $ROOT/sql
contextSQLsFolder: $ROOT/ContextSQLs
scriptsFolder: $ROOT/scripts/monitoring
EOF
}

start_program() {
  (cd "$1" && exec ./tarnwick >/dev/null 2>&1) &
  PROGRAM=$!
  PIDS+=($PROGRAM)
  MAIN=$(window "^Tarnwick Charts" 30) || { fail "the main window did not appear ($1)"; return 1; }
  sleep 1
}
stop_program() {
  local w
  w=$(window "^Tarnwick Charts" 2) && keys "$w" alt+q
  for _ in $(seq 50); do kill -0 "$PROGRAM" 2>/dev/null || return 0; sleep 0.2; done
  kill "$PROGRAM" 2>/dev/null
  sleep 0.5
}
# Alt+C; the dialog (prefilled from the `server` setting) is pictured, then Return.
connect_shot() {
  keys "$MAIN" alt+c
  local dlg
  dlg=$(window "^Connection details$" 10) || { fail "no connection dialog"; return 1; }
  sleep 0.7
  shot "$1" "$dlg"
  keys "$dlg" Return
  sleep 5
}

# ---- the demo SQLite file ----
DEMO=$WORK/demo
program_folder "$DEMO"
"$BUILD/tools/demodata/tarnwick-demodata" "$DEMO/demo.sqlite" >/dev/null
{ common_settings; printf 'server:\n  dbi: SLT\n  host: %s\n  readonly: true\n' "$DEMO/demo.sqlite"; } > "$DEMO/config.yaml"
if start_program "$DEMO"; then
  connect_shot connect-sqlite
  shot chart-demo root
  # a console: a statement and its result grid
  keys "$MAIN" alt+s
  sleep 1.5
  typetext "$MAIN" "select host, count(*) as samples, round(avg(cpu), 1) as avg_cpu, max(cpu) as max_cpu, max(memory_used) as max_memory from m_load_history_host group by host order by host"
  keys "$MAIN" F8
  sleep 3
  shot console root
  # the SQL browser on the example monitoring scripts
  keys "$MAIN" F11
  if B=$(window "^SQL Browser$" 10); then
    sleep 1.5
    shot sql-browser "$B"
    keys "$B" Escape
  else
    fail "no SQL browser"
  fi
  stop_program
fi

# ---- hanasim as a HANA system ----
HANA=$WORK/hana
program_folder "$HANA"
"$BUILD/tools/hanasim/hanasim" --port 0 --user SYSTEM --password 'screenshots' > "$WORK/hanasim.out" 2>&1 &
PIDS+=($!)
PORT=""
for _ in $(seq 100); do
  PORT=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/hanasim.out" | head -1)
  [ -n "$PORT" ] && break
  sleep 0.2
done
if [ -z "$PORT" ]; then
  fail "hanasim did not start: $(cat "$WORK/hanasim.out")"
else
  # the password as the program stores it: a Fernet token of the connections key
  read -r KEY TOKEN < <(python3 -c 'from cryptography.fernet import Fernet as F; k=F.generate_key(); print(k.decode(), F(k).encrypt(b"screenshots").decode())')
  { common_settings; printf 'connectionsKey: %s\nserver:\n  dbi: HDB\n  host: 127.0.0.1\n  port: %s\n  user: SYSTEM\n  password: %s\n' "$KEY" "$PORT" "$TOKEN"; } > "$HANA/config.yaml"
  if start_program "$HANA"; then
    connect_shot connect-hana
    shot chart-hana root
    stop_program
  fi
fi

[ $FAILED -eq 0 ] && echo "screenshots: all pictures renewed in docs/img" || echo "screenshots: $FAILED step(s) failed" >&2
exit $FAILED
