#!/usr/bin/env bash
# Runs the cleanup queue's large steps -- 5a, queueing N files by URL as the
# Space Savers "add to cleanup" button does; 5b, moving the queue to the
# Trash with an action that reports every item moved, and the pruning; 6,
# moving N files that exist on disk with the real Trash road, as the cleanup
# bar's "Move to Trash" does, the pruning and the refresh that follows -- in
# bench/app_stall (the model alone, on a private session bus) and
# bench/explore_stall (the Explore screen with the review list open), RUNS
# times at each N, the two programs interleaved run by run. Both move only
# the files they made, into the Trash of their own temporary HOME and
# XDG_DATA_HOME. For each program, N and step it prints the GUI thread's most
# processor time in one gap (goal: at most 16 ms) as min / median / max over
# the runs, with the load average before the first and after the last run
# and the range of the one-minute load at the runs' starts, and saves the
# table in its own section of bench/APP-STALL-RESULTS.md.
#
#   bench/queue_stall.sh [--build DIR] [--runs RUNS] [--beside-build] [N ...]
#
# Defaults: build/release, 5 runs, N = 10000 and 100000. --beside-build runs
# a Release build of the project with -j3 and no compiler cache beside the
# runs (in a temporary folder, stopped at the end) and saves the table in a
# section of its own.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/beside_build.sh"
. "$top/bench/results.sh"
build="$top/build/release"
runs=5
beside=0
sizes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --beside-build) beside=1; shift ;;
    [0-9]*) sizes+=("$1"); shift ;;
    *) echo "usage: bench/queue_stall.sh [--build DIR] [--runs RUNS] [--beside-build] [N ...]" >&2; exit 2 ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)
[ -d "$build" ] || cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target app_stall explore_stall make_tree >/dev/null

figures=$(mktemp)
section=$(mktemp)
loads=$(mktemp)
work=$(mktemp -d)
trap 'stop_beside_build; rm -rf "$figures" "$section" "$loads" "$work"' EXIT

# Appends "program N step ms" for steps 5a, 5b and 6 of one markdown table
# (the eighth column is the most GUI CPU in one gap). A program that fails
# leaves no row, which the runs column then shows.
collect() {
  awk -F'|' -v program="$1" -v n="$2" '
    $2 ~ /^ (5[ab]|6)\./ { step = $2; sub(/^ /, "", step); sub(/\..*/, "", step); gsub(/ /, "", $9)
                           print program, n, step, $9 }' >>"$figures"
}

if [ "$beside" = 1 ]; then
  start_beside_build "$top" "$work/build-j3"
fi

loadBefore=$(cut -d' ' -f1-3 /proc/loadavg)
for n in "${sizes[@]}"; do
  for run in $(seq "$runs"); do
    echo "N = $n, run $run of $runs" >&2
    cut -d' ' -f1 /proc/loadavg >>"$loads"
    env -u DISPLAY -u WAYLAND_DISPLAY dbus-run-session -- "$build/bench/app_stall" --phases 56 --queue "$n" \
      --markdown 2>/dev/null | collect app_stall "$n"
    cut -d' ' -f1 /proc/loadavg >>"$loads"
    env -u DISPLAY -u WAYLAND_DISPLAY "$build/bench/explore_stall" --queue "$n" --markdown 2>/dev/null |
      collect explore_stall "$n"
  done
done
loadAfter=$(cut -d' ' -f1-3 /proc/loadavg)
loadRange=$(sort -g "$loads" | sed -n '1p;$p' | paste -sd' ' | awk '{ print $1 " to " $2 }')
besideNote="no build of ours beside the runs"
title="Queueing and pruning"
if [ "$beside" = 1 ]; then
  if beside_build_running; then
    besideNote="beside a -j3 Release build of the project (no compiler cache), running throughout"
  else
    besideNote="beside a -j3 Release build of the project (no compiler cache), which FAILED before the runs ended"
  fi
  stop_beside_build
  title="Queueing and pruning, beside a -j3 build"
fi

{
  echo "bench/queue_stall.sh on $(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -sr), $(nproc) processors;"
  echo "$runs runs per program and N, interleaved; load average $loadBefore before, $loadAfter after;"
  echo "one-minute load $loadRange at the runs' starts; $besideNote."
  echo "The GUI thread's most processor time in one gap between the 2 ms timer's ticks; goal: at most 16 ms."
  echo
  echo "| program | N | step | runs | min (ms) | median (ms) | max (ms) |"
  echo "|---|---:|---|---:|---:|---:|---:|"
  sort -k1,1 -k2,2n -k3,3 -k4,4g "$figures" | awk '
    function flush() {
      if (count == 0) return
      median = count % 2 ? values[(count + 1) / 2] : (values[count / 2] + values[count / 2 + 1]) / 2
      printf "| %s | %s | %s | %d | %.1f | %.1f | %.1f |\n", program, n, step, count, values[1], median, values[count]
    }
    $1 != program || $2 != n || $3 != step { flush(); program = $1; n = $2; step = $3; count = 0 }
    { values[++count] = $4 }
    END { flush() }'
} | tee "$section"
replace_section "$top/bench/APP-STALL-RESULTS.md" queue_stall.sh "$title" \
  "The application model's GUI-thread stalls" <"$section"
echo "Saved to $top/bench/APP-STALL-RESULTS.md"
