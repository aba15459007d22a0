#!/usr/bin/env bash
# The window as built, driven by mouse and key events (bench/window_stall.cpp):
# tarnwick-app's own start-up over a generated home of about 130,000 files
# (100,000 in one folder), scanned, then each gesture of the window timed on
# the GUI thread. RUNS runs on an Xvfb screen and RUNS offscreen, each on a
# private session bus, interleaved.
#
# Beside each run stall_control sleeps 2 ms at a time and records every
# stretch it lost over 16 ms; only the time such a stretch overlaps a gap of
# the bench excuses that gap (GapProbe.h). For each gesture it prints min /
# median / max over the runs of the GUI thread's most processor time in one
# gap, of the largest gap and of its part that no control stretch excuses,
# of the time in that gap the GUI thread was ready but waited for a
# processor (which the control, a light sleeper, never shows), and the
# one-minute load at the runs' starts. PROCESSORS (e.g. 4-7) runs the bench
# and its control under taskset on those processors only. The table is saved in a
# section of bench/WINDOW-RESULTS.md (the notes around it are kept).
#
#   bench/window_stall.sh [--build DIR] [--runs RUNS] [--platforms "xcb offscreen"] [--processors LIST]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/results.sh"
build="$top/build/release"
runs=3
platforms="xcb offscreen"
processors=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --platforms) platforms=$2; shift 2 ;;
    --processors) processors=$2; shift 2 ;;
    *) echo "usage: bench/window_stall.sh [--build DIR] [--runs RUNS] [--platforms \"xcb offscreen\"] [--processors LIST]" >&2; exit 2 ;;
  esac
done
[ -d "$build" ] || cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 4 --target window_stall stall_control >/dev/null

work=$(mktemp -d)
control_pid=
xvfb=
trap '[ -z "$control_pid" ] || kill "$control_pid" 2>/dev/null || true
      [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
      rm -rf "$work"' EXIT
if [[ " $platforms " == *" xcb "* ]]; then
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  display=":$(cat "$work/display")"
fi

pinned=()
[ -z "$processors" ] || pinned=(taskset -c "$processors")

figures="$work/figures"
: >"$figures"
failed=0
for run in $(seq "$runs"); do
  for platform in $platforms; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    echo "run $run of $runs, $platform, load $load" >&2
    if [ "$platform" = xcb ]; then
      screen=(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display")
      onScreen=--on-screen
    else
      screen=(env -u DISPLAY -u WAYLAND_DISPLAY)
      onScreen=
    fi
    "${pinned[@]}" "$build/bench/stall_control" --mode sleep --out "$work/control" --seconds 1200 &
    control_pid=$!
    code=0
    "${screen[@]}" TARNWICK_CONTROL_GAPS="$work/control" "${pinned[@]}" dbus-run-session -- "$build/bench/window_stall" \
      --home "$work/home" $onScreen --markdown >"$work/output" 2>"$work/errors" || code=$?
    kill "$control_pid" 2>/dev/null || true
    wait "$control_pid" 2>/dev/null || true
    control_pid=
    if [ "$code" -ne 0 ]; then
      echo "FAILED: $platform, run $run (exit $code)" >&2
      tail -n 20 "$work/errors" | sed 's/^/  /' >&2
      failed=$((failed + 1))
      continue
    fi
    # "platform gesture load most-cpu largest unexcused ready-in-largest"
    awk -F'|' -v p="$platform" -v l="$load" '$2 ~ /^ [0-9]\./ {
        name = $2; gsub(/^ +| +$/, "", name); gsub(/ /, "_", name)
        for (i = 3; i <= 15; ++i) gsub(/ /, "", $i)
        print p, name, l, $9, $4, $11, $15 }' "$work/output" >>"$figures"
  done
done

section="$work/section"
{
  echo "bench/window_stall.sh on $(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -sr), $(nproc) processors;"
  [ -z "$processors" ] || echo "The bench and its control ran on processors $processors only (taskset)."
  echo "$runs runs per platform, interleaved. Each cell: min / median / max over the runs. \"GUI CPU\": the GUI"
  echo "thread's most processor time in one gap; \"largest gap\": the longest wall time between two ticks of"
  echo "its 2 ms timer; \"not excused\": the largest part of a gap that no stretch the control lost overlaps."
  echo "\"Waiting for a processor\": the time in the largest gap the GUI thread was ready to run but waited."
  echo "Goal: at most 16 ms of GUI CPU in one gap, and quiet no gap over 16 ms not excused."
  echo
  echo "| platform | gesture | runs | load (1 min) | GUI CPU in one gap (ms) | largest gap (ms) | largest not excused (ms) | waiting for a processor in the largest gap (ms) |"
  echo "|---|---|---:|---|---|---|---|---|"
  sort -s -k1,1 -k2,2 "$figures" | awk '
    function cell(column,   i, j, t, v, median) {
      for (i = 1; i <= rows; ++i) v[i] = value[i, column] + 0
      for (i = 1; i <= rows; ++i) for (j = i + 1; j <= rows; ++j) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      median = rows % 2 ? v[(rows + 1) / 2] : (v[rows / 2] + v[rows / 2 + 1]) / 2
      return sprintf("%.1f / %.1f / %.1f", v[1], median, v[rows])
    }
    function flush(   name) {
      if (rows == 0) return
      name = gesture; gsub(/_/, " ", name)
      printf "| %s | %s | %d | %s | %s | %s | %s | %s |\n", platform, name, rows, cell(3), cell(4), cell(5), cell(6), cell(7)
    }
    $1 != platform || $2 != gesture { flush(); platform = $1; gesture = $2; rows = 0 }
    { ++rows; for (c = 3; c <= 7; ++c) value[rows, c] = $c }
    END { flush() }'
  [ "$failed" -eq 0 ] || printf '\n%d run(s) failed and gave no row.\n' "$failed"
} | tee "$section"
replace_section "$top/bench/WINDOW-RESULTS.md" window_stall.sh "The window's gestures" \
  "The window's gestures as built" <"$section"
echo "Saved to $top/bench/WINDOW-RESULTS.md"
[ "$failed" -eq 0 ]
