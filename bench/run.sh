#!/usr/bin/env bash
# Compares Tarnwick's scan with du, gdu and ncdu on two trees, warm cache, and
# with the floor: a bare walk (getdents64 and one statx per entry on as many
# threads as the scanner uses, no tree).
#
#   bench/run.sh [--entries N] [--runs N] [--tree DIR] [--skip-usr]
#
# Builds Tarnwick in Release (build/release), generates the benchmark tree
# (about one million entries by default: deep and wide folders, hard links,
# sparse files) unless it exists, then times each tool RUNS times on each tree
# after one warm-up run, and prints the wall time (min / median / max), the
# peak resident memory, the load average before and after each tree and the
# ratios (of medians) against Tarnwick. The tables replace their own section
# of bench/RESULTS.md; the notes around it are kept.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. bench/results.sh

entries=1000000
runs=5
tree=${TARNWICK_BENCH_TREE:-/var/tmp/tarnwick-bench-tree}
with_usr=1
while [ $# -gt 0 ]; do
  case "$1" in
    --entries) entries=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --skip-usr) with_usr=0; shift ;;
    *) echo "usage: bench/run.sh [--entries N] [--runs N] [--tree DIR] [--skip-usr]" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh packages.txt bench/packages.txt
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null
tarnwick=build/release/Sources/tarnwick-cli/tarnwick
maketree=build/release/bench/make_tree
barewalk=build/release/bench/bare_walk
# The scanner's own worker count (one per processor, 4 to 16), for the floor.
workers=$(nproc); [ "$workers" -lt 4 ] && workers=4; [ "$workers" -gt 16 ] && workers=16

if [ ! -d "$tree" ]; then
  echo "Generating the benchmark tree in $tree ..."
  "$maketree" "$tree" "$entries"
fi

# min, median and max of numbers on standard input
spread() { sort -g | awk '{ a[NR] = $1 } END { m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; print a[1], m, a[NR] }'; }

# measure NAME COMMAND...: warm-up, then RUNS timed runs; prints
# "name wall_median_s peak_kb wall_min_s wall_max_s"
measure() {
  local name=$1; shift
  "$@" >/dev/null 2>&1 || true
  local walls=() peak=0
  for _ in $(seq "$runs"); do
    local out
    /usr/bin/time -o "$timing" -f '%e %M' "$@" >/dev/null 2>&1 || true
    out=$(tail -n 1 "$timing")
    walls+=("${out% *}")
    local kb=${out#* }
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  local min med max
  read -r min med max < <(printf '%s\n' "${walls[@]}" | spread)
  printf '%s %s %s %s %s\n' "$name" "$med" "$peak" "$min" "$max"
}

timing=$(mktemp)
section=$(mktemp)
trap 'rm -f "$timing" "$section"' EXIT

count_entries() { find "$1" -xdev 2>/dev/null | wc -l; }
name_bytes() { find "$1" -xdev -printf '%f\n' 2>/dev/null | wc -c; }

report=bench/RESULTS.md
{
  echo "Machine: $(nproc) processors, $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)," \
       "$(uname -sr); $(date -u +%Y-%m-%d). Warm cache; $runs runs after one warm-up (wall time min /" \
       "median / max; ratios of medians); peak resident memory the largest of the runs."
} >"$section"

bench_tree() {
  local label=$1 path=$2
  local n nb
  n=$(count_entries "$path"); nb=$(name_bytes "$path")
  echo "== $label: $path ($n entries)"
  local rows load_before load_after
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  rows=$(
    measure tarnwick "$tarnwick" scan "$path" --json
    measure bare-walk "$barewalk" "$path" "$workers"
    measure du du -s "$path"
    measure gdu gdu --non-interactive --no-progress "$path"
    measure ncdu ncdu -0 -o /dev/null "$path"
  )
  load_after=$(cut -d' ' -f1-3 /proc/loadavg)
  local tw_wall tw_kb
  read -r _ tw_wall tw_kb _ _ < <(echo "$rows" | head -n 1)
  {
    echo
    echo "## $label ($n entries, $nb name bytes)"
    echo
    echo "Load average $load_before before the runs, $load_after after them."
    echo
    echo "| tool | wall min / median / max (s) | peak memory (MiB) | Tarnwick wall / tool wall | Tarnwick memory / tool memory |"
    echo "|---|---|---|---|---|"
    echo "$rows" | while read -r tool wall kb wmin wmax; do
      awk -v t="$tool" -v w="$wall" -v k="$kb" -v lo="$wmin" -v hi="$wmax" -v tw="$tw_wall" -v tk="$tw_kb" \
        'BEGIN { printf "| %s | %.3f / %.3f / %.3f | %.1f | %.2f | %.2f |\n", t, lo, w, hi, k / 1024, (w > 0 ? tw / w : 0), (k > 0 ? tk / k : 0) }'
    done
    echo "$rows" | awk -v tw="$tw_wall" -v w="$workers" '$1 == "bare-walk" && $2 > 0 {
      printf "\nFloor: the bare walk on %d threads; Tarnwick / floor %.2f (goal: at most 1.30).\n", w, tw / $2 }'
    awk -v k="$tw_kb" -v b="$base_kb" -v n="$n" -v nb="$nb" \
      'BEGIN { printf "\nTarnwick: %.1f bytes of peak memory per entry; %.1f per entry beyond the name bytes;" \
               " %.1f per entry beyond the name bytes and the %.1f MiB that scanning an empty folder takes.\n",
               k * 1024 / n, (k * 1024 - nb) / n, ((k - b) * 1024 - nb) / n, b / 1024 }'
  } | tee -a "$section"
}

# The fixed cost of the program (libraries, buffers), to tell it from the cost per entry.
empty=$(mktemp -d)
read -r _ _ base_kb _ _ < <(measure tarnwick "$tarnwick" scan "$empty" --json)
rmdir "$empty"

bench_tree "Generated tree" "$tree"
[ "$with_usr" = 1 ] && bench_tree "/usr" /usr
replace_section "$report" run.sh "Warm scan" "Scan benchmark" <"$section"
echo
echo "Saved to $report"
