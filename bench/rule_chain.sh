#!/usr/bin/env bash
# The cleanup rules over deep chains against the scan's own time, warm cache.
#
#   bench/rule_chain.sh [--runs N]
#
# Builds Tarnwick in Release (build/release), makes chains of 20,000, 50,000
# and 100,000 folders (bench/make_chain) unless they exist, and runs
# bench/rule_chain on each: the median wall time of N scans and of N rule
# evaluations (the three presets, a location-and-age rule and a location-and-
# size rule over the whole tree), then of N evaluations with the chain's
# deepest folder moved to the Trash (a non-empty removed set). Both must grow
# linearly and stay within the scan's own time. TARNWICK_RULE_CHAIN=path runs another build of rule_chain (an older
# one, to compare with), TARNWICK_RULE_CHAIN_REPORT another report file. The
# table is printed and saved to bench/RULE-CHAIN-RESULTS.md.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

runs=3
chains=${TARNWICK_CHAIN_DIR:-/var/tmp}
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/rule_chain.sh [--runs N]" >&2; exit 2 ;;
  esac
done

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j 3 --target rule_chain make_chain >/dev/null
bench=${TARNWICK_RULE_CHAIN:-build/release/bench/rule_chain}

report=${TARNWICK_RULE_CHAIN_REPORT:-bench/RULE-CHAIN-RESULTS.md}
{
  echo "# Cleanup rules over deep chains"
  echo
  echo "Machine: $(nproc) processors, $(uname -sr); $(date -u +%Y-%m-%d); load average" \
       "$(cut -d' ' -f1-3 /proc/loadavg) at the start. Warm cache; median of $runs runs."
  echo "Program: $bench."
  echo
  echo "| levels | scan (s) | rules (s) | rules / scan | rules after a move (s) |"
  echo "|---|---|---|---|---|"
} >"$report"
for levels in 20000 50000 100000; do
  chain="$chains/tarnwick-chain-$levels"
  [ -d "$chain" ] || build/release/bench/make_chain "$chain" "$levels"
  line=$("$bench" "$chain" "$runs")
  echo "$levels: $line"
  awk -v l="$levels" -v line="$line" 'BEGIN {
    split(line, f, " +"); printf "| %d | %.3f | %.3f | %.2f | %.3f |\n", l, f[2], f[5], f[8], f[14] }' >>"$report"
done
echo
cat "$report"
echo "Saved to $report"
