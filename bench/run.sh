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
# after one warm-up run, and prints the median wall time, the peak resident
# memory and the ratios against Tarnwick. The table is also saved to
# bench/RESULTS.md.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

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

# median of numbers on standard input
median() { sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# measure NAME COMMAND...: warm-up, then RUNS timed runs; prints "name wall_s peak_kb"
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
  printf '%s %s %s\n' "$name" "$(printf '%s\n' "${walls[@]}" | median)" "$peak"
}

timing=$(mktemp)
trap 'rm -f "$timing"' EXIT

count_entries() { find "$1" -xdev 2>/dev/null | wc -l; }
name_bytes() { find "$1" -xdev -printf '%f\n' 2>/dev/null | wc -c; }

report=bench/RESULTS.md
{
  echo "# Scan benchmark"
  echo
  echo "Machine: $(nproc) processors, $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)," \
       "$(uname -sr); $(date -u +%Y-%m-%d). Warm cache; median of $runs runs after one warm-up;" \
       "peak resident memory the largest of the runs."
} >"$report"

bench_tree() {
  local label=$1 path=$2
  local n nb
  n=$(count_entries "$path"); nb=$(name_bytes "$path")
  echo "== $label: $path ($n entries)"
  local rows
  rows=$(
    measure tarnwick "$tarnwick" scan "$path" --json
    measure bare-walk "$barewalk" "$path" "$workers"
    measure du du -s "$path"
    measure gdu gdu --non-interactive --no-progress "$path"
    measure ncdu ncdu -0 -o /dev/null "$path"
  )
  local tw_wall tw_kb
  read -r _ tw_wall tw_kb < <(echo "$rows" | head -n 1)
  {
    echo
    echo "## $label ($n entries, $nb name bytes)"
    echo
    echo "| tool | median wall (s) | peak memory (MiB) | Tarnwick wall / tool wall | Tarnwick memory / tool memory |"
    echo "|---|---|---|---|---|"
    echo "$rows" | while read -r tool wall kb; do
      awk -v t="$tool" -v w="$wall" -v k="$kb" -v tw="$tw_wall" -v tk="$tw_kb" \
        'BEGIN { printf "| %s | %.3f | %.1f | %.2f | %.2f |\n", t, w, k / 1024, (w > 0 ? tw / w : 0), (k > 0 ? tk / k : 0) }'
    done
    echo "$rows" | awk -v tw="$tw_wall" -v w="$workers" '$1 == "bare-walk" && $2 > 0 {
      printf "\nFloor: the bare walk on %d threads; Tarnwick / floor %.2f (goal: at most 1.30).\n", w, tw / $2 }'
    awk -v k="$tw_kb" -v b="$base_kb" -v n="$n" -v nb="$nb" \
      'BEGIN { printf "\nTarnwick: %.1f bytes of peak memory per entry; %.1f per entry beyond the name bytes;" \
               " %.1f per entry beyond the name bytes and the %.1f MiB that scanning an empty folder takes.\n",
               k * 1024 / n, (k * 1024 - nb) / n, ((k - b) * 1024 - nb) / n, b / 1024 }'
  } | tee -a "$report"
}

# The fixed cost of the program (libraries, buffers), to tell it from the cost per entry.
empty=$(mktemp -d)
read -r _ _ base_kb < <(measure tarnwick "$tarnwick" scan "$empty" --json)
rmdir "$empty"

bench_tree "Generated tree" "$tree"
[ "$with_usr" = 1 ] && bench_tree "/usr" /usr
echo
echo "Saved to $report"
