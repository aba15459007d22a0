#!/usr/bin/env bash
# Runs the application model's stall probe (bench/app_stall.cpp) on every
# processor and on two (taskset -c 0,1), each on a private session bus, and
# saves both tables with the load average in their own section of
# bench/APP-STALL-RESULTS.md (the notes around it are kept).
#
#   bench/app_stall.sh [--build DIR] [--tree DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/results.sh"
build="$top/build/release"
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --tree) args+=(--tree "$2"); shift 2 ;;
    *) echo "usage: bench/app_stall.sh [--build DIR] [--tree DIR]" >&2; exit 2 ;;
  esac
done
[ -d "$build" ] || cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target app_stall make_tree >/dev/null
program="$build/bench/app_stall"

report="$top/bench/APP-STALL-RESULTS.md"
section=$(mktemp)
trap 'rm -f "$section"' EXIT
{
  echo "bench/app_stall.sh on $(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -sr)."
  echo "Gaps between the ticks of a 2 ms precise timer on the GUI thread; goal: none over 50 ms."
  echo "\"GUI CPU\" columns: the processor time the GUI thread itself used (in the largest gap, in the"
  echo "gap where it used most, in the whole phase, the timer's own ticks included); a long gap with"
  echo "little GUI CPU is the thread waiting for a processor, not work of its own."
  echo
  echo "## All processors"
  env -u DISPLAY -u WAYLAND_DISPLAY dbus-run-session -- "$program" --markdown "${args[@]}"
  echo
  echo "## Two processors (taskset -c 0,1)"
  env -u DISPLAY -u WAYLAND_DISPLAY dbus-run-session -- taskset -c 0,1 "$program" --markdown "${args[@]}"
} | tee "$section"
replace_section "$report" app_stall.sh "Both processor sets" "The application model's GUI-thread stalls" <"$section"
echo "Saved to $report"
