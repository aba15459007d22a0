#!/usr/bin/env bash
# The Trash question of a large request: step 6 of bench/app_stall (the model
# alone, on a private session bus) and bench/explore_stall (the Explore
# screen, the review list open), N files moved through the real Trash road,
# with the question answered at once (--presenter accept) and through the
# application's own dialog, its details opened and Return pressed (--presenter
# dialog); RUNS runs per program, presenter and N, interleaved. Beside each
# run stall_control sleeps 2 ms at a time and records every stretch it lost
# over 16 ms; a gap of the bench is excused only when such a stretch overlaps
# it in time. For each row it prints min / median / max over the runs of the
# GUI thread's most processor time in one gap, of the largest gap, of the
# largest gap no control stretch excuses, of the control's largest stretch,
# and of the time from the request to its question. The table is saved in a
# section of bench/APP-STALL-RESULTS.md.
#
#   bench/trash_question.sh [--build DIR] [--runs RUNS] [N ...]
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
    *) echo "usage: bench/trash_question.sh [--build DIR] [--runs RUNS] [N ...]" >&2; exit 2 ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)
[ -d "$build" ] || cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 4 --target app_stall explore_stall stall_control >/dev/null

figures=$(mktemp)
section=$(mktemp)
loads=$(mktemp)
control=$(mktemp)
control_pid=
trap '[ -z "$control_pid" ] || kill "$control_pid" 2>/dev/null || true; rm -f "$figures" "$section" "$loads" "$control"' EXIT

# Appends "program presenter N cpu largest unexcused control asked show
# details answer" for step 6 (the last three, the GUI CPU of the question's
# steps, with the dialog only)
# of one markdown table. A run that fails leaves no row.
collect() {
  awk -F'|' -v program="$1" -v presenter="$2" -v n="$3" '
    $2 ~ /^ 6\./ { asked = "-"; if (match($14, /asked after [0-9]+ ms/)) { asked = substr($14, RSTART + 12, RLENGTH - 15) }
                   show = details = answer = "-"
                   if (match($14, /steps show [0-9.]+, details [0-9.]+, answer [0-9.]+ ms/)) {
                     split(substr($14, RSTART, RLENGTH), s, /[ ,]+/); show = s[3]; details = s[5]; answer = s[7]
                   }
                   for (i = 3; i <= 13; ++i) gsub(/ /, "", $i)
                   print program, presenter, n, $9, $4, $11, $12, asked, show, details, answer }' >>"$figures"
}

# Runs one bench with the control beside it.
beside_control() {
  "$build/bench/stall_control" --mode sleep --out "$control" --seconds 1200 &
  control_pid=$!
  TARNWICK_CONTROL_GAPS="$control" "$@" 2>/dev/null || true
  kill "$control_pid" 2>/dev/null || true
  wait "$control_pid" 2>/dev/null || true
  control_pid=
}

loadBefore=$(cut -d' ' -f1-3 /proc/loadavg)
for n in "${sizes[@]}"; do
  for run in $(seq "$runs"); do
    for presenter in accept dialog; do
      echo "N = $n, run $run of $runs, $presenter" >&2
      cut -d' ' -f1 /proc/loadavg >>"$loads"
      beside_control env -u DISPLAY -u WAYLAND_DISPLAY dbus-run-session -- "$build/bench/app_stall" --phases 6 \
        --queue "$n" --presenter "$presenter" --markdown | collect app_stall "$presenter" "$n"
      cut -d' ' -f1 /proc/loadavg >>"$loads"
      beside_control env -u DISPLAY -u WAYLAND_DISPLAY "$build/bench/explore_stall" --queue "$n" \
        --presenter "$presenter" --markdown | collect explore_stall "$presenter" "$n"
    done
  done
done
loadAfter=$(cut -d' ' -f1-3 /proc/loadavg)
loadRange=$(sort -g "$loads" | sed -n '1p;$p' | paste -sd' ' | awk '{ print $1 " to " $2 }')

{
  echo "bench/trash_question.sh on $(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -sr), $(nproc) processors;"
  echo "$runs runs per program, presenter and N, interleaved; load average $loadBefore before, $loadAfter after;"
  echo "one-minute load $loadRange at the runs' starts. Step 6: N files through the real Trash road."
  echo "Each cell: min / median / max over the runs. Goal: at most 16 ms of GUI CPU in one gap; the question"
  echo "within 3 s on a quiet machine. \"not excused\": the largest gap that no stretch of the control overlaps."
  echo
  echo "The dialog's rows also give the most GUI CPU in one gap of each step: showing the question, showing"
  echo "its details, and the answer with the moves and the pruning it starts (to the step's end)."
  echo
  echo "| program | presenter | N | runs | most GUI CPU in one gap (ms) | largest gap (ms) | largest not excused (ms) | control's largest (ms) | asked after (ms) | show (ms) | details (ms) | answer (ms) |"
  echo "|---|---|---:|---:|---|---|---|---|---|---|---|---|"
  sort -k1,1 -k2,2 -k3,3n "$figures" | awk '
    function cell(column,   count, i, j, t, v, median) {
      count = 0
      for (i = 1; i <= rows; ++i) if (value[i, column] != "-") v[++count] = value[i, column] + 0
      if (count == 0) return "-"
      for (i = 1; i <= count; ++i) for (j = i + 1; j <= count; ++j) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      median = count % 2 ? v[(count + 1) / 2] : (v[count / 2] + v[count / 2 + 1]) / 2
      return sprintf("%.1f / %.1f / %.1f", v[1], median, v[count])
    }
    function flush() {
      if (rows == 0) return
      printf "| %s | %s | %s | %d | %s | %s | %s | %s | %s | %s | %s | %s |\n", program, presenter, n, rows, cell(4), cell(5), cell(6), cell(7), cell(8), cell(9), cell(10), cell(11)
    }
    $1 != program || $2 != presenter || $3 != n { flush(); program = $1; presenter = $2; n = $3; rows = 0 }
    { ++rows; for (c = 4; c <= 11; ++c) value[rows, c] = $c }
    END { flush() }'
} | tee "$section"
replace_section "$top/bench/APP-STALL-RESULTS.md" trash_question.sh "The Trash question of a large request" \
  "The application model's GUI-thread stalls" <"$section"
echo "Saved to $top/bench/APP-STALL-RESULTS.md"
