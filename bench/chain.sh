#!/usr/bin/env bash
# Deep chains against du, and the ordinary trees against the floor, warm cache.
#
#   bench/chain.sh [--runs N] [--tree DIR] [--skip-chains] [--skip-trees]
#
# Builds Tarnwick in Release (build/release), makes chains of 10,000 and
# 100,000 folders (bench/make_chain) unless they exist, and times the engine
# (bench/scan_tree, default options) and `du -s` on each: median wall time and
# median processor time (user + system) of RUNS runs after one warm-up. The
# scan of a chain must stay within 3x du and grow linearly (100,000 levels at
# most 12x the time of 10,000). Then it times scan_tree and the bare walk
# (bench/bare_walk, the floor) on /usr and on the million-entry tree of
# bench/run.sh, to show that the ordinary scans did not change.
# TARNWICK_SCAN_TREE=path runs another build of scan_tree (an older one, to
# compare with), TARNWICK_CHAIN_REPORT another report file. The tables
# are printed and replace their own section of bench/CHAIN-RESULTS.md (the
# notes around it are kept).
#
# On a busy machine the wall times swing with the load; the processor times
# show the work done.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. bench/results.sh

runs=5
tree=${TARNWICK_BENCH_TREE:-/var/tmp/tarnwick-bench-tree}
chains=${TARNWICK_CHAIN_DIR:-/var/tmp}
with_trees=1
with_chains=1
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --skip-chains) with_chains=0; shift ;;
    --skip-trees) with_trees=0; shift ;;
    *) echo "usage: bench/chain.sh [--runs N] [--tree DIR] [--skip-chains] [--skip-trees]" >&2; exit 2 ;;
  esac
done

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(( $(nproc) < 6 ? $(nproc) : 6 ))" \
  --target scan_tree bare_walk make_tree make_chain >/dev/null
# TARNWICK_SCAN_TREE names another build of scan_tree, to compare with.
scantree=${TARNWICK_SCAN_TREE:-build/release/bench/scan_tree}
barewalk=build/release/bench/bare_walk
workers=$(nproc); [ "$workers" -lt 4 ] && workers=4; [ "$workers" -gt 16 ] && workers=16

median() { sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# measure COMMAND...: one warm-up, then RUNS runs; prints "wall_s cpu_s"
timing=$(mktemp)
section=$(mktemp)
trap 'rm -f "$timing" "$section"' EXIT
measure() {
  "$@" >/dev/null 2>&1 || true
  local walls=() cpus=()
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$timing" -f '%e %U %S' "$@" >/dev/null 2>&1 || true
    read -r wall user system < <(tail -n 1 "$timing")
    walls+=("$wall")
    cpus+=("$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')")
  done
  printf '%s %s\n' "$(printf '%s\n' "${walls[@]}" | median)" "$(printf '%s\n' "${cpus[@]}" | median)"
}

report=${TARNWICK_CHAIN_REPORT:-bench/CHAIN-RESULTS.md}
{
  echo "Machine: $(nproc) processors, $(uname -sr); $(date -u +%Y-%m-%d); load average" \
       "$(cut -d' ' -f1-3 /proc/loadavg) at the start. Warm cache; median of $runs runs after one warm-up."
  echo "Scanner: $scantree."
} >"$section"

if [ "$with_chains" = 1 ]; then
{
  echo
  echo "## Chains"
  echo
  echo "| levels | scan wall (s) | scan cpu (s) | du wall (s) | du cpu (s) | scan / du wall | scan / du cpu |"
  echo "|---|---|---|---|---|---|---|"
} >>"$section"

declare -A scanWall scanCpu
for levels in 10000 100000; do
  chain="$chains/tarnwick-chain-$levels"
  [ -d "$chain" ] || build/release/bench/make_chain "$chain" "$levels"
  read -r sw sc < <(measure "$scantree" "$chain")
  read -r dw dc < <(measure du -s "$chain")
  scanWall[$levels]=$sw; scanCpu[$levels]=$sc
  awk -v l="$levels" -v sw="$sw" -v sc="$sc" -v dw="$dw" -v dc="$dc" 'BEGIN {
    printf "| %d | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", l, sw, sc, dw, dc,
           (dw > 0 ? sw / dw : 0), (dc > 0 ? sc / dc : 0) }' | tee -a "$section"
done
awk -v a="${scanWall[10000]}" -v b="${scanWall[100000]}" -v c="${scanCpu[10000]}" -v d="${scanCpu[100000]}" 'BEGIN {
  printf "\n100,000 levels / 10,000 levels: %.1fx the wall time, %.1fx the processor time (goal: at most 12x).\n",
         (a > 0 ? b / a : 0), (c > 0 ? d / c : 0) }' | tee -a "$section"
fi

if [ "$with_trees" = 1 ]; then
  [ -d "$tree" ] || build/release/bench/make_tree "$tree" 1000000
  {
    echo
    echo "## Ordinary trees against the floor (bare walk on $workers threads)"
    echo
    echo "| tree | scan wall (s) | floor wall (s) | scan / floor |"
    echo "|---|---|---|---|"
  } >>"$section"
  for path in /usr "$tree"; do
    read -r sw _ < <(measure "$scantree" "$path")
    read -r fw _ < <(measure "$barewalk" "$path" "$workers")
    awk -v p="$path" -v sw="$sw" -v fw="$fw" 'BEGIN {
      printf "| %s | %.3f | %.3f | %.2f |\n", p, sw, fw, (fw > 0 ? sw / fw : 0) }' | tee -a "$section"
  done
fi
replace_section "$report" chain.sh "Chains and trees" "Deep chains and the floor" <"$section"
echo
echo "Saved to $report"
