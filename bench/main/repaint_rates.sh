#!/usr/bin/env bash
# How often the real launcher draws a frame with nothing touching it, in its three timed states:
#   hall fire      main view, nothing pending: one frame per step of the fire, 91/15 = 6.067 a second
#   update check   help view, the update check waiting on a server that never answers: 5 a second
#   emulator       help view, the emulator running (a fake that sleeps): 2 a second
# Goal: each within 2 % of its rate. Frames are timed by libframe-clock.so, loaded into the
# unchanged launcher; what reaches the screen is counted at the same time by the X server
# (repaint-watch): in the main view every frame is drawn whole and shows the fire's next step,
# and in the help view each timed frame is drawn whole too, showing what it showed before.
# Each state is watched RUNS times for SPAN seconds; the median run is shown.
# Usage: bench/main/repaint_rates.sh [build dir]   (needs an X display: run under xvfb-run)
set -euo pipefail
build=${1:-build}
launcher="$build/test-app/QOR Varnholt.app/Contents/MacOS/qor-varnholt"
watch="$build/bench/main/repaint-watch"
clock="$build/bench/main/libframe-clock.so"
fixture="$build/tests/e2e/write-game-fixture"
fake_dosbox="$build/tests/dosbox/fake-dosbox"
runs=${RUNS:-3}
span=${SPAN:-10}
for program in "$launcher" "$watch" "$clock" "$fixture" "$fake_dosbox"; do
  [ -e "$program" ] || { echo "missing $program: build first (scripts/bench)" >&2; exit 1; }
done
clock=$(realpath "$clock")
work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# An update source that takes the connection and never answers: the check stays pending.
python3 -c '
import socket, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(64)
print(s.getsockname()[1], flush=True)
time.sleep(3600)' >"$work/port" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
silent_base="http://127.0.0.1:$(cat "$work/port")/"
"$fixture" "$work/game/QOR"

pid=""
wid=""
frames="$work/frames"
start() {  # data folder, update base, then launcher arguments
  local data=$1 base=$2
  shift 2
  rm -rf "$data" "$frames"
  LD_PRELOAD="$clock" FRAME_CLOCK_LOG="$frames" QOR_DATA="$data" QOR_UPDATE_BASE="$base" \
    QOR_DOSBOX="$fake_dosbox" FAKE_DOSBOX_SLEEP_MS=600000 "$launcher" "$@" >/dev/null 2>&1 &
  pid=$!
  wid=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" | head -n1)
}
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.5; }
stop() {
  # The launcher leaves a running emulator running; this one ends with the launcher.
  local children
  children=$(ps -o pid= --ppid "$pid" || true)
  kill "$pid" $children 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
# Frames per second over SPAN seconds of idling, with the screen updates of the same seconds.
watch_idle() {
  # The pointer leaves the window, so no input makes frames of its own.
  xdotool mousemove 1270 1020
  sleep 2
  local first last screen
  first=$(wc -l <"$frames")
  screen=$("$watch" "$wid" "$span")
  last=$(wc -l <"$frames")
  sed -n "$((first + 1)),${last}p" "$frames" >"$work/span"
  awk 'NR > 1 { print ($1 - previous) / 1e6 } { previous = $1 }' "$work/span" | sort -g | awk \
    -v screen="$screen" -v count="$(wc -l <"$work/span")" -v first="$(head -n1 "$work/span")" \
    -v last="$(tail -n1 "$work/span")" '
    { gap[NR] = $1 }
    END {
      rate = NR > 0 ? NR / ((last - first) / 1e9) : 0
      printf "%.3f frames/s  %d frames, gap ms min %.1f median %.1f max %.1f   screen: %s\n",
             rate, count, gap[1], gap[int((NR + 1) / 2)], gap[NR], screen }'
}
median_of() {  # name, expected rate; lines of watch_idle output on standard input
  sort -g | awk -v name="$1" -v want="$2" '{ line[NR] = $0; rate[NR] = $1 } END {
    m = int((NR + 1) / 2)
    printf "%-13s %+.1f %% off %.3f   %s\n", name, (rate[m] - want) / want * 100, want, line[m] }'
}

for _ in $(seq "$runs"); do
  start "$work/data-hall" "http://127.0.0.1:9/"
  watch_idle
  stop
done | median_of "hall fire" "$(awk 'BEGIN { print 91 / 15 }')"

for _ in $(seq "$runs"); do
  start "$work/data-check" "$silent_base"
  click 580 40  # Help: a view without the fire
  watch_idle
  stop
done | median_of "update check" 5

for _ in $(seq "$runs"); do
  start "$work/data-play" "http://127.0.0.1:9/" "$work/game"
  click 297 174  # PLAY
  click 580 40   # Help
  watch_idle
  stop
done | median_of "emulator" 2
