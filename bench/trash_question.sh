#!/usr/bin/env bash
# The Trash question of a large request: step 6 of bench/app_stall (the model
# alone, on a private session bus) and bench/explore_stall (the Explore
# screen, the review list open), N files moved through the real Trash road,
# with the question answered at once (--presenter accept) and through the
# application's own dialog, its details opened, every line selected and
# copied (Ctrl+A, Ctrl+C) and Return pressed (--presenter dialog); RUNS runs
# per program, presenter and N, interleaved.
#
# Beside each run stall_control sleeps 2 ms at a time and records every
# stretch it lost over 16 ms; only the time such a stretch overlaps a gap of
# the bench excuses that gap. The GUI thread and the control run on the
# processors GUI_CPUS names (0-1 unless --gui-cpus says), every other thread
# of the bench (its worker pools) on the rest (--pool-cpus), so that what the
# control loses is the machine's, never the bench's own workers'; --no-pin
# runs them where the system puts them.
#
# Offscreen unless --display names an X server (":92"): the benches then draw
# on it. For each row it prints min / median / max over the runs of the GUI
# thread's most processor time in one gap, of the largest gap, of its part no
# control stretch excuses, of the control's largest stretch, of the pool's
# processor time in the largest gap, of the time from the request to its
# question, and for the dialog, of each step's most GUI processor time and
# longest wall time in one gap. The table is saved in a section of
# bench/APP-STALL-RESULTS.md, one per platform.
#
# A run that fails (a bench that ends in an error, or prints no row) is
# printed with its errors, and the script then fails.
#
# --presenters "dialog" (or "accept") runs only those presenters' rows.
#
#   bench/trash_question.sh [--build DIR] [--runs RUNS] [--display :N] [--gui-cpus LIST]
#                           [--pool-cpus LIST] [--no-pin] [--presenters LIST] [N ...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/results.sh"
build="$top/build/release"
runs=5
sizes=()
display=
guiCpus=0-1
poolCpus="2-$(($(nproc) - 1))"
pin=1
presenters="accept dialog"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --display) display=$2; shift 2 ;;
    --gui-cpus) guiCpus=$2; shift 2 ;;
    --pool-cpus) poolCpus=$2; shift 2 ;;
    --no-pin) pin=; shift ;;
    --presenters) presenters=$2; shift 2 ;;
    [0-9]*) sizes+=("$1"); shift ;;
    *) echo "usage: bench/trash_question.sh [--build DIR] [--runs RUNS] [--display :N] [--gui-cpus LIST]" \
            "[--pool-cpus LIST] [--no-pin] [--presenters LIST] [N ...]" >&2; exit 2 ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 300000)
[ -d "$build" ] || cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 4 --target app_stall explore_stall stall_control >/dev/null

# Where the benches draw.
if [ -n "$display" ]; then
  platform=xcb
  screen=(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display")
  onScreen=--on-screen
  xdpyinfo -display "$display" >/dev/null 2>&1 || { echo "trash_question.sh: no X server on $display" >&2; exit 1; }
else
  platform=offscreen
  screen=(env -u DISPLAY -u WAYLAND_DISPLAY)
  onScreen=
fi
if [ -n "$pin" ]; then
  pinning=(env TARNWICK_GUI_CPUS="$guiCpus" TARNWICK_POOL_CPUS="$poolCpus")
  controlOn=(taskset -c "$guiCpus")
else
  pinning=(env)
  controlOn=()
fi

figures=$(mktemp)
section=$(mktemp)
loads=$(mktemp)
control=$(mktemp)
output=$(mktemp)
errors=$(mktemp)
failures=$(mktemp)
control_pid=
trap '[ -z "$control_pid" ] || kill "$control_pid" 2>/dev/null || true
      rm -f "$figures" "$section" "$loads" "$control" "$output" "$errors" "$failures"' EXIT

# Appends "program presenter N cpu largest unexcused control pool asked before
# show details copy answer" (each step as GUI-CPU/wall; "before": the gaps
# from the request to its question) for step 6 of one markdown
# table; answers whether it found the row.
collect() {
  awk -F'|' -v program="$1" -v presenter="$2" -v n="$3" '
    # The note is the last column, whatever columns come before it.
    $2 ~ /^ 6\./ { note = $(NF - 1); asked = "-"
                   if (match(note, /asked after [0-9]+ ms/)) { asked = substr(note, RSTART + 12, RLENGTH - 15) }
                   before = "-"
                   if (match(note, /before the question [0-9.]+\/[0-9.]+/)) { before = substr(note, RSTART + 20, RLENGTH - 20) }
                   show = details = copy = answer = "-"
                   if (match(note, /show [0-9.]+\/[0-9.]+, details [0-9.]+\/[0-9.]+, copy [0-9.]+\/[0-9.]+, answer [0-9.]+\/[0-9.]+/)) {
                     split(substr(note, RSTART, RLENGTH), s, /[ ,]+/); show = s[2]; details = s[4]; copy = s[6]; answer = s[8]
                   }
                   for (i = 3; i <= 14; ++i) gsub(/ /, "", $i)
                   print program, presenter, n, $9, $4, $11, $12, $14, asked, before, show, details, copy, answer
                   found = 1 }
    END { exit found ? 0 : 1 }' "$output" >>"$figures"
}

# Runs one bench with the control beside it; a failed run is printed and
# counted.
run_bench() {
  local program=$1 presenter=$2 n=$3 run=$4 code=0
  shift 4
  "${controlOn[@]}" "$build/bench/stall_control" --mode sleep --out "$control" --seconds 1200 &
  control_pid=$!
  "${pinning[@]}" TARNWICK_CONTROL_GAPS="$control" "$@" >"$output" 2>"$errors" || code=$?
  kill "$control_pid" 2>/dev/null || true
  wait "$control_pid" 2>/dev/null || true
  control_pid=
  if [ "$code" -ne 0 ] || ! collect "$program" "$presenter" "$n"; then
    echo "FAILED: $program --presenter $presenter, N = $n, run $run (exit $code)" | tee -a "$failures" >&2
    sed 's/^/  /' "$errors" | tail -n 20 | tee -a "$failures" >&2
  fi
}

loadBefore=$(cut -d' ' -f1-3 /proc/loadavg)
for n in "${sizes[@]}"; do
  for run in $(seq "$runs"); do
    for presenter in $presenters; do
      echo "N = $n, run $run of $runs, $presenter, $platform, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
      cut -d' ' -f1 /proc/loadavg >>"$loads"
      run_bench app_stall "$presenter" "$n" "$run" "${screen[@]}" dbus-run-session -- "$build/bench/app_stall" \
        --phases 6 --queue "$n" --presenter "$presenter" $onScreen --markdown
      cut -d' ' -f1 /proc/loadavg >>"$loads"
      run_bench explore_stall "$presenter" "$n" "$run" "${screen[@]}" "$build/bench/explore_stall" --queue "$n" \
        --presenter "$presenter" $onScreen --markdown
    done
  done
done
loadAfter=$(cut -d' ' -f1-3 /proc/loadavg)
loadRange=$(sort -g "$loads" | sed -n '1p;$p' | paste -sd' ' | awk '{ print $1 " to " $2 }')

{
  echo "bench/trash_question.sh on $(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -sr), $(nproc) processors, platform $platform;"
  if [ -n "$pin" ]; then
    echo "GUI thread and control on processors $guiCpus, the benches' other threads on $poolCpus;"
  else
    echo "threads where the system put them;"
  fi
  echo "$runs runs per program, presenter and N, interleaved; load average $loadBefore before, $loadAfter after;"
  echo "one-minute load $loadRange at the runs' starts. Step 6: N files through the real Trash road."
  echo "Each cell: min / median / max over the runs. Goal: at most 16 ms of GUI CPU in one gap, and quiet at most"
  echo "25 ms of wall time. \"not excused\": the largest part of a gap that no stretch of the control overlaps."
  echo "\"pool\": the processor time the bench's other threads used in the largest gap."
  echo
  echo "\"before\": the most GUI CPU and the longest wall time in one gap from the request to its question"
  echo "(the screening). The dialog's rows also give, for each step, the most GUI CPU and the longest wall time in one gap"
  echo "(CPU / wall, ms): showing the question, showing its details, Select All and Copy (to the paths on"
  echo "the clipboard and 100 ms more), and the answer with the moves and the pruning it starts."
  echo
  echo "| program | presenter | N | runs | most GUI CPU in one gap (ms) | largest gap (ms) | largest not excused (ms) | control's largest (ms) | pool CPU in the largest gap (ms) | asked after (ms) | before CPU | before wall | show CPU | show wall | details CPU | details wall | copy CPU | copy wall | answer CPU | answer wall |"
  echo "|---|---|---:|---:|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
  sort -k1,1 -k2,2 -k3,3n "$figures" | awk '
    function cell(column,   count, i, j, t, v, median) {
      count = 0
      for (i = 1; i <= rows; ++i) if (value[i, column] != "-" && value[i, column] != "") v[++count] = value[i, column] + 0
      if (count == 0) return "-"
      for (i = 1; i <= count; ++i) for (j = i + 1; j <= count; ++j) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      median = count % 2 ? v[(count + 1) / 2] : (v[count / 2] + v[count / 2 + 1]) / 2
      return sprintf("%.1f / %.1f / %.1f", v[1], median, v[count])
    }
    function flush(   c, line) {
      if (rows == 0) return
      line = sprintf("| %s | %s | %s | %d", program, presenter, n, rows)
      for (c = 4; c <= 9; ++c) line = line " | " cell(c)
      for (c = 10; c <= 19; ++c) line = line " | " cell(c)
      print line " |"
    }
    $1 != program || $2 != presenter || $3 != n { flush(); program = $1; presenter = $2; n = $3; rows = 0 }
    { ++rows
      for (c = 4; c <= 9; ++c) value[rows, c] = $c
      # Each step "CPU/wall" gives two columns.
      for (k = 0; k < 5; ++k) {
        if ($(10 + k) == "-") { value[rows, 10 + 2 * k] = "-"; value[rows, 11 + 2 * k] = "-"; continue }
        split($(10 + k), pair, "/"); value[rows, 10 + 2 * k] = pair[1]; value[rows, 11 + 2 * k] = pair[2]
      }
    }
    END { flush() }'
  if [ -s "$failures" ]; then
    echo
    echo "Failed runs (no row; the script failed):"
    echo
    echo '```'
    cat "$failures"
    echo '```'
  fi
} | tee "$section"
replace_section "$top/bench/APP-STALL-RESULTS.md" trash_question.sh "The Trash question of a large request ($platform)" \
  "The application model's GUI-thread stalls" <"$section"
echo "Saved to $top/bench/APP-STALL-RESULTS.md"
if [ -s "$failures" ]; then
  echo "trash_question.sh: $(grep -c '^FAILED' "$failures") run(s) failed" >&2
  exit 1
fi
