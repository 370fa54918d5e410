#!/usr/bin/env bash
# Start-up to a drawn window and peak memory of the launcher against a bare GLFW + Dear ImGui
# window (goal: within 1.3x of that floor), then the launcher's CPU use over 10 s of idling with
# nothing pending (goal: under 1 % of one core), in the main view, where the hall fire animates at
# about six frames a second, and in the help view, which has no animation.
# Usage: bench/main/startup_and_idle.sh [build dir]   (needs an X display: run under xvfb-run)
set -euo pipefail
build=${1:-build}
launcher="$build/QOR Varnholt.app/Contents/MacOS/qor-varnholt"
bare="$build/bench/main/bare-window"
runs=${RUNS:-10}
for program in "$launcher" "$bare"; do
  [ -x "$program" ] || { echo "missing $program: build first (scripts/bench)" >&2; exit 1; }
done
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export QOR_DATA="$data" QOR_UPDATE_BASE="http://127.0.0.1:9/"

# Milliseconds from exec to the window being mapped, and the peak resident set in KiB then.
measure() {
  local start end pid wid hwm
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  wid=""
  # xdotool's own --sync polls twice a second: too coarse to time a start-up.
  for _ in $(seq 3000); do
    wid=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1) && [ -n "$wid" ] && break
    sleep 0.01
  done
  end=$(date +%s%N)
  sleep 0.3
  hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$(( (end - start) / 1000000 )) $hwm"
}

summary() {  # name, then lines of "ms kib"
  local name=$1
  sort -n | awk -v name="$name" '{ms[NR]=$1; kb[NR]=$2} END {
    printf "%-10s median start-up %4d ms   median peak memory %6d KiB\n", name, ms[int((NR+1)/2)], kb[int((NR+1)/2)] }'
}

for _ in $(seq "$runs"); do measure "$bare"; done | summary "bare"
for _ in $(seq "$runs"); do measure "$launcher"; done | summary "launcher"

# Idle CPU: ticks of user and system time over 10 s.
"$launcher" >/dev/null 2>&1 &
pid=$!
timeout 30 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null
sleep 2
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
t0=$(ticks)
sleep 10
t1=$(ticks)
hz=$(getconf CLK_TCK)
awk -v d=$((t1 - t0)) -v hz="$hz" 'BEGIN { printf "launcher idle in the main view (hall fire animating): %.2f %% of one core over 10 s\n", d / hz / 10 * 100 }'
# The help view has no animation: with nothing pending it should draw nothing at all.
wid=$(xdotool search --onlyvisible --pid "$pid" | head -n1)
xdotool mousemove --window "$wid" 580 40 click 1 mousemove --window "$wid" 300 300
sleep 2
t0=$(ticks)
sleep 10
t1=$(ticks)
kill "$pid"
awk -v d=$((t1 - t0)) -v hz="$hz" 'BEGIN { printf "launcher idle in the help view: %.2f %% of one core over 10 s\n", d / hz / 10 * 100 }'
