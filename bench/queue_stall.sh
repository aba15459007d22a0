#!/usr/bin/env bash
# Runs the cleanup queue's two large steps -- 5a, queueing N files by URL as
# the Space Savers "add to cleanup" button does, and 5b, moving the queue to
# the Trash with an action that reports every item moved, and the pruning --
# in bench/app_stall (the model alone, on a private session bus) and
# bench/explore_stall (the Explore screen with the review list open), RUNS
# times at each N, the two programs interleaved run by run. For each program,
# N and step it prints the GUI thread's most processor time in one gap
# (goal: at most 16 ms) as min / median / max over the runs, with the load
# average before the first and after the last run, and saves the table in
# its own section of bench/APP-STALL-RESULTS.md.
#
#   bench/queue_stall.sh [--build DIR] [--runs RUNS] [N ...]
#
# Defaults: build/release, 5 runs, N = 10000 and 100000.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/results.sh"
build="$top/build/release"
runs=5
sizes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    [0-9]*) sizes+=("$1"); shift ;;
    *) echo "usage: bench/queue_stall.sh [--build DIR] [--runs RUNS] [N ...]" >&2; exit 2 ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)
[ -d "$build" ] || cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target app_stall explore_stall make_tree >/dev/null

figures=$(mktemp)
section=$(mktemp)
trap 'rm -f "$figures" "$section"' EXIT

# Appends "program N step ms" for steps 5a and 5b of one markdown table
# (the eighth column is the most GUI CPU in one gap).
collect() {
  awk -F'|' -v program="$1" -v n="$2" '
    $2 ~ /^ 5[ab]\./ { step = substr($2, 2, 2); gsub(/ /, "", $9); print program, n, step, $9 }' >>"$figures"
}

loadBefore=$(cut -d' ' -f1-3 /proc/loadavg)
for n in "${sizes[@]}"; do
  for run in $(seq "$runs"); do
    echo "N = $n, run $run of $runs" >&2
    env -u DISPLAY -u WAYLAND_DISPLAY dbus-run-session -- "$build/bench/app_stall" --phases 5 --queue "$n" \
      --markdown 2>/dev/null | collect app_stall "$n"
    env -u DISPLAY -u WAYLAND_DISPLAY "$build/bench/explore_stall" --queue "$n" --markdown 2>/dev/null |
      collect explore_stall "$n"
  done
done
loadAfter=$(cut -d' ' -f1-3 /proc/loadavg)

{
  echo "bench/queue_stall.sh on $(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -sr), $(nproc) processors;"
  echo "$runs runs per program and N, interleaved; load average $loadBefore before, $loadAfter after."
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
replace_section "$top/bench/APP-STALL-RESULTS.md" queue_stall.sh "Queueing and pruning" \
  "The application model's GUI-thread stalls" <"$section"
echo "Saved to $top/bench/APP-STALL-RESULTS.md"
