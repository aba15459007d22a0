#!/usr/bin/env bash
# The scan against the floor with a cold and a warm page cache.
#
#   sudo bench/cold.sh [--runs N] [--tree DIR] [--skip-usr] [--skip-cold] [--skip-warm]
#                      [--before PATH] [--report FILE]
#
# Builds bench/scan_tree, bench/bare_walk and bench/make_tree in Release
# (build/release), makes the million-entry tree of bench/run.sh unless it
# exists, then times on that tree and on /usr, in rounds so that a change of
# load hits every program alike: the engine (bench/scan_tree, default
# options), an older build of it with --before (to compare with), and the bare
# walk (bench/bare_walk, the floor) on 8, 32 and 64 threads. Cold runs drop
# the page cache before each run (`echo 3 > /proc/sys/vm/drop_caches`, which
# needs root); warm runs follow one warm-up of each program. Each figure is
# the median of RUNS runs (11 by default) of the time the program prints
# (the walk, without loading the program); "workers" is the median of the
# most workers that listed at once. The table (Markdown, with the load
# average before and after each series) is printed, and appended to FILE
# with --report. TARNWICK_BUILD_JOBS sets the build's parallel jobs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

runs=11
tree=${TARNWICK_BENCH_TREE:-/var/tmp/tarnwick-bench-tree}
with_usr=1
with_cold=1
with_warm=1
before=""
report=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --skip-usr) with_usr=0; shift ;;
    --skip-cold) with_cold=0; shift ;;
    --skip-warm) with_warm=0; shift ;;
    --before) before=$2; shift 2 ;;
    --report) report=$2; shift 2 ;;
    *) echo "usage: bench/cold.sh [--runs N] [--tree DIR] [--skip-usr] [--skip-cold] [--skip-warm] [--before PATH] [--report FILE]" >&2
       exit 2 ;;
  esac
done
if [ "$with_cold" = 1 ] && [ ! -w /proc/sys/vm/drop_caches ]; then
  echo "bench/cold.sh: dropping the page cache needs root (or --skip-cold)" >&2
  exit 2
fi

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "${TARNWICK_BUILD_JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}" \
  --target scan_tree bare_walk make_tree >/dev/null
scantree=build/release/bench/scan_tree
barewalk=build/release/bench/bare_walk
if [ ! -d "$tree" ]; then
  echo "Generating the benchmark tree in $tree ..." >&2
  build/release/bench/make_tree "$tree" 1000000
fi

programs=(scan)
[ -n "$before" ] && programs+=(before)
programs+=(bare8 bare32 bare64)

median() { sort -g | awk '{ a[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# run PROGRAM PATH: prints "seconds workers" (workers "-" for the others)
run() {
  local out
  case "$1" in
    scan) out=$("$scantree" "$2") ;;
    before) out=$("$before" "$2") ;;
    bare*) out=$("$barewalk" "$2" "${1#bare}") ;;
  esac
  local workers=-
  [[ "$out" == *workers* ]] && workers=${out##*workers }
  echo "${out%% s *} $workers"
}

drop() { sync; echo 3 >/proc/sys/vm/drop_caches; }

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# series LABEL PATH MODE: RUNS interleaved rounds; prints one table row
series() {
  local label=$1 path=$2 mode=$3
  local load_before load_after
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  if [ "$mode" = warm ]; then
    for p in "${programs[@]}"; do run "$p" "$path" >/dev/null; done
  fi
  for p in "${programs[@]}"; do : >"$results/$p"; done
  for round in $(seq "$runs"); do
    for p in "${programs[@]}"; do
      [ "$mode" = cold ] && drop
      run "$p" "$path" >>"$results/$p"
    done
    echo "  $label $mode: round $round of $runs" >&2
  done
  load_after=$(cut -d' ' -f1 /proc/loadavg)
  local row="| $label | $mode |" best=""
  declare -A m
  for p in "${programs[@]}"; do
    m[$p]=$(cut -d' ' -f1 "$results/$p" | median)
    row+=" ${m[$p]} |"
  done
  best=$(printf '%s\n' "${m[bare8]}" "${m[bare32]}" "${m[bare64]}" | sort -g | head -n 1)
  row+=$(awk -v s="${m[scan]}" -v b="$best" 'BEGIN { printf " %.2f |", s / b }')
  if [ -n "$before" ]; then
    row+=$(awk -v s="${m[before]}" -v b="$best" 'BEGIN { printf " %.2f |", s / b }')
  fi
  row+=" $(cut -d' ' -f2 "$results/scan" | median) | $load_before → $load_after |"
  echo "$row"
}

header="| tree | cache | scan (s) |"
rule="|---|---|---|"
[ -n "$before" ] && { header+=" before (s) |"; rule+="---|"; }
header+=" bare 8 (s) | bare 32 (s) | bare 64 (s) | scan / best bare |"
rule+="---|---|---|---|"
[ -n "$before" ] && { header+=" before / best bare |"; rule+="---|"; }
header+=" workers (scan) | load average |"
rule+="---|---|"

trees=("generated:$tree")
[ "$with_usr" = 1 ] && trees+=("/usr:/usr")
rows=()
for entry in "${trees[@]}"; do
  label=${entry%%:*}; path=${entry#*:}
  [ "$with_cold" = 1 ] && rows+=("$(series "$label" "$path" cold)")
  [ "$with_warm" = 1 ] && rows+=("$(series "$label" "$path" warm)")
done

{
  echo
  echo "Machine: $(nproc) processors, $(uname -sr); $(date -u '+%Y-%m-%d %H:%M') UTC." \
       "Median of $runs interleaved runs; the time each program prints."
  echo
  echo "$header"
  echo "$rule"
  printf '%s\n' "${rows[@]}"
} | tee -a "${report:-/dev/null}"
