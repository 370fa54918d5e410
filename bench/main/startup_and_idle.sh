#!/usr/bin/env bash
# The launcher's start-up and idle cost against bare GLFW + Dear ImGui windows of our own, each
# pair measured in the same run, alternating, on this script's X display:
#
#  1. Start-up to the first frame drawn (first-frame: the first damage on the window) and the
#     peak memory at that moment, against bare-window (one frame of text). bare-hall, the same
#     bare window showing one 150x180 picture of nearest-sampled frames, shows what the software
#     renderer alone spends on such a picture. The CPU time all threads had used by the first
#     frame is shown beside the wall-clock time: it suffers less from other work on the machine.
#     Goals: at most 1.2x the time and 1.25x the memory of bare-window.
#  2. Whole-process CPU over 10 s of idling in the ready view (emulator found, copy complete: the
#     hall fire animates at 91/15 frames a second), beside bare-hall animating at the same rate,
#     with the X server's own CPU over the same seconds beside each. Both draw whole frames; on
#     this machine's software renderer that is most of what either spends, so the figures are
#     shown and no goal is set against them (on a GPU such a frame costs next to nothing). Then
#     the launcher's help view, which has no animation and should draw nothing: 0 %.
#
# Usage: bench/main/startup_and_idle.sh [build dir]   (needs an X display: run under xvfb-run)
# RUNS sets the number of start-ups of each program (default 15); START_ONLY=1 leaves out part 2.
set -euo pipefail
build=${1:-build}
launcher="$build/QOR Varnholt.app/Contents/MacOS/qor-varnholt"
bare="$build/bench/main/bare-window"
hall="$build/bench/main/bare-hall"
first_frame="$build/bench/main/first-frame"
runs=${RUNS:-15}
for program in "$launcher" "$bare" "$hall" "$first_frame"; do
  [ -x "$program" ] || { echo "missing $program: build first (scripts/bench)" >&2; exit 1; }
done
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The ready view: an emulator that exists and a complete pristine copy (the 29 names of the
# launcher's own table; their content is not read). The update source does not answer.
data="$work/data"
mkdir -p "$data/original"
grep -v '^#' "$source_dir/data/known-files-2.22.txt" | awk 'NF {print $1}' | while read -r name; do
  : > "$data/original/$name"
done
printf '#!/bin/sh\nexit 0\n' > "$work/dosbox"
chmod +x "$work/dosbox"
export QOR_DATA="$data" QOR_DOSBOX="$work/dosbox" QOR_UPDATE_BASE="http://127.0.0.1:9/"

# ---- 1. Start-up and memory -------------------------------------------------------------------
field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p; s/^$1=\([0-9.]*\).*/\1/p"; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
for _ in $(seq "$runs"); do
  "$first_frame" --hold 1000 "$bare" >>"$work/bare.txt"
  "$first_frame" --hold 1000 "$launcher" >>"$work/launcher.txt"
  "$first_frame" --hold 1000 "$hall" >>"$work/hall.txt"
done
row() {  # name file
  local f=$2
  printf "%-12s %7.1f ms (CPU %6.1f ms) %7.1f MiB  (anon %5.1f, driver files %5.1f, other files %5.1f)  after 1 s %6.1f MiB\n" \
    "$1" "$(field ms <"$f" | median)" "$(field cpu_ms <"$f" | median)" "$(echo "$(field hwm_kib <"$f" | median) / 1024" | bc -l)" \
    "$(echo "$(field anon_kib <"$f" | median) / 1024" | bc -l)" "$(echo "$(field gl_kib <"$f" | median) / 1024" | bc -l)" \
    "$(echo "$(field other_kib <"$f" | median) / 1024" | bc -l)" "$(echo "$(field later_hwm_kib <"$f" | median) / 1024" | bc -l)"
}
echo "Start-up to the first frame drawn, and peak memory then (medians of $runs, alternating):"
row "bare-window" "$work/bare.txt"
row "bare-hall" "$work/hall.txt"
row "launcher" "$work/launcher.txt"
ratio() { echo "$(field "$2" <"$work/launcher.txt" | median) / $(field "$2" <"$work/$1.txt" | median)" | bc -l; }
printf "launcher / bare-window: start-up %.2fx (CPU %.2fx) (goal 1.2x), peak memory %.2fx (goal 1.25x)\n" \
  "$(ratio bare ms)" "$(ratio bare cpu_ms)" "$(ratio bare hwm_kib)"
printf "  the software renderer's share: bare-hall - bare-window = %.1f MiB, of which OpenGL driver files %.1f MiB\n" \
  "$(echo "($(field hwm_kib <"$work/hall.txt" | median) - $(field hwm_kib <"$work/bare.txt" | median)) / 1024" | bc -l)" \
  "$(echo "($(field gl_kib <"$work/hall.txt" | median) - $(field gl_kib <"$work/bare.txt" | median)) / 1024" | bc -l)"
printf "launcher / bare-hall: start-up %.2fx (CPU %.2fx), peak memory %.2fx\n" \
  "$(ratio hall ms)" "$(ratio hall cpu_ms)" "$(ratio hall hwm_kib)"

# ---- 2. Idle CPU ------------------------------------------------------------------------------
[ "${START_ONLY:-0}" = 1 ] && exit 0
hz=$(getconf CLK_TCK)
display_number=${DISPLAY#*:}
display_number=${display_number%%.*}
xserver=$(tr -dc '0-9' <"/tmp/.X${display_number}-lock" 2>/dev/null || true)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Prints "<program's % of one core> <X server's % of one core>" over 10 s of the running program.
idle() {
  local pid=$1 p0 p1 x0=0 x1=0
  p0=$(ticks "$pid")
  [ -n "$xserver" ] && x0=$(ticks "$xserver")
  sleep 10
  p1=$(ticks "$pid")
  [ -n "$xserver" ] && x1=$(ticks "$xserver")
  awk -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v hz="$hz" 'BEGIN { printf "%.2f %.2f\n", p / hz / 10 * 100, x / hz / 10 * 100 }'
}
start() {  # program -> pid of it, once its window is drawn and has settled
  "$@" >/dev/null 2>&1 &
  local pid=$!
  timeout 30 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1
  sleep 2
  echo "$pid"
}
stop() { kill "$1"; wait "$1" 2>/dev/null || true; }

echo
echo "Idle CPU over 10 s, % of one core (process; X server beside it):"
for round in 1 2 3; do
  pid=$(start "$hall")
  read -r hall_cpu hall_x < <(idle "$pid")
  stop "$pid"
  pid=$(start "$launcher")
  read -r ready_cpu ready_x < <(idle "$pid")
  if [ "$round" -eq 3 ]; then
    # The help view has no animation: with nothing pending it should draw nothing at all.
    wid=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1)
    xdotool mousemove --window "$wid" 580 40 click 1 mousemove --window "$wid" 300 300
    sleep 2
    read -r help_cpu help_x < <(idle "$pid")
  fi
  stop "$pid"
  echo "$hall_cpu $hall_x $ready_cpu $ready_x" >>"$work/idle.txt"
  printf "  round %d: bare-hall %5.2f %% (X %5.2f %%)   launcher, ready view %5.2f %% (X %5.2f %%)\n" \
    "$round" "$hall_cpu" "$hall_x" "$ready_cpu" "$ready_x"
done
col() { awk -v c="$1" '{print $c}' "$work/idle.txt" | median; }
printf "medians: bare-hall %.2f %% (X %.2f %%), launcher %.2f %% (X %.2f %%): launcher / bare-hall %.2fx\n" \
  "$(col 1)" "$(col 2)" "$(col 3)" "$(col 4)" "$(echo "$(col 3) / $(col 1)" | bc -l)"
printf "launcher in the help view: %.2f %% (X %.2f %%)\n" "$help_cpu" "$help_x"
