#!/usr/bin/env bash
# Compares Tarnwick's duplicate search with jdupes, rmlint and fdupes on
# generated trees, warm cache, and checks that every tool finds the same
# groups.
#
#   bench/dup-compare.sh [--runs N] [--trees large|small|both]
#                        [--tree DIR] [--small-tree DIR] [--beside-build]
#
# Installs the tools (bench/packages.txt), builds dup_bench in Release
# (build/release) and generates each tree under /var/tmp unless it exists
# (see bench/dup_bench.cpp):
#   large: 20,816 files, about 3.2 GB: duplicate groups, equal-size different
#          files and files equal in their first 64 KiB only;
#   small: 39,000 files of 2 to 16 KiB in 100 folders: 10,000 groups of three
#          copies, 2,000 equal-size pairs of different content, 5,000 unique
#          files.
# A tree is kept beside its truth file (DIR.truth, the true groups); a folder
# without one is refused, never deleted. Each tree is read once so that it is
# in the page cache; then every tool runs once as a warm-up and RUNS times,
# the tools taking turns run by run, so that a change in the machine's load
# falls on all of them alike. Tarnwick's time covers the scan and the search.
# Each tool's groups are compared with the truth.
#
# --beside-build runs a Release build of the project with -j3 on the same
# processors while the tools are timed (a throwaway build folder, no compiler
# cache), so that the figures are taken under a known load.
#
# Each tree's table (wall time min / median / max, processor time median, the
# load average before and after) replaces only its own section of
# bench/DUPLICATES-RESULTS.md.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. "$top/bench/beside_build.sh"
. bench/results.sh

runs=5
trees=both
large=${TARNWICK_DUP_TREE:-/var/tmp/tarnwick-dup-tree}
small=${TARNWICK_DUP_SMALL_TREE:-/var/tmp/tarnwick-dup-small-tree}
beside=0
usage() {
  echo "usage: bench/dup-compare.sh [--runs N] [--trees large|small|both] [--tree DIR] [--small-tree DIR] [--beside-build]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --trees) trees=$2; shift 2 ;;
    --tree) large=$2; shift 2 ;;
    --small-tree) small=$2; shift 2 ;;
    --beside-build) beside=1; shift ;;
    *) usage ;;
  esac
done
case "$trees" in large|small|both) ;; *) usage ;; esac

scripts/install-deps.sh packages.txt bench/packages.txt
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target dup_bench -j 4 >/dev/null
dupbench=build/release/bench/dup_bench
results=bench/DUPLICATES-RESULTS.md

work=$(mktemp -d)
trap 'stop_beside_build; rm -rf "$work"' EXIT

# prepare DIR OPTION: generates the tree unless it exists; refuses a tree
# that lacks its truth file.
prepare() {
  local dir=$1 option=$2
  if [ -e "$dir" ]; then
    if [ ! -f "$dir.truth" ]; then
      echo "dup-compare: $dir exists without its truth file $dir.truth; remove it or pass another folder" >&2
      exit 1
    fi
    return
  fi
  echo "Generating the duplicate tree in $dir ..."
  "$dupbench" "$option" "$dir" "$dir.truth"
}

# Groups separated by blank lines, one path per line -> one line per group,
# paths sorted and joined by a tab, lines sorted (the form of dup_bench).
normalize() {
  awk 'BEGIN { g = 1 } /^$/ { g++; next } { print g "\t" $0 }' |
    LC_ALL=C sort -t "$(printf '\t')" -k1,1n -k2 |
    awk -F '\t' '{ p = $0; sub(/^[^\t]*\t/, "", p) }
      $1 != last { if (NR > 1) print line; line = p; last = $1; next }
      { line = line "\t" p }
      END { if (NR > 0) print line }'
}

# min median max of the numbers on standard input
spread() {
  sort -g | awk '{ a[NR] = $1 } END {
    m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
    printf "%.2f %.2f %.2f\n", a[1], m, a[NR] }'
}
median() { sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

tools=(tarnwick tarnwick1 jdupes rmlint fdupes)
# set_command TOOL TREE: the tool's command line into `cmd`
set_command() {
  local tool=$1 tree=$2
  case "$tool" in
    tarnwick) cmd=("$dupbench" "$tree" --groups "$work/tarnwick.groups") ;;
    tarnwick1) cmd=("$dupbench" "$tree" --threads 1 --groups "$work/tarnwick1.groups") ;;
    jdupes) cmd=(jdupes -r -q "$tree") ;;
    rmlint) cmd=(rmlint -T df -o fdupes "$tree") ;;
    fdupes) cmd=(fdupes -r -q "$tree") ;;
  esac
}

bench_tree() {
  local label=$1 tree=$2
  local truth=$tree.truth
  # Warm the page cache.
  find "$tree" -type f -print0 | xargs -0 cat >/dev/null

  if [ "$beside" = 1 ]; then
    start_beside_build "$top" "$work/build-j3"
  fi

  local load_before tool run
  load_before=$(load)
  local cmd=()
  for tool in "${tools[@]}"; do
    set_command "$tool" "$tree"
    "${cmd[@]}" >"$work/$tool.out" 2>/dev/null || true
    : >"$work/$tool.times"
  done
  for run in $(seq "$runs"); do
    for tool in "${tools[@]}"; do
      set_command "$tool" "$tree"
      /usr/bin/time -f '%e %U %S' -o "$work/time" "${cmd[@]}" >"$work/$tool.out" 2>/dev/null || true
      tail -n 1 "$work/time" >>"$work/$tool.times"
    done
  done
  local load_after
  load_after=$(load)
  local build_note="none of ours"
  if [ "$beside" = 1 ]; then
    if beside_build_running; then build_note="a -j3 Release build of the project (no compiler cache), running throughout"
    else build_note="a -j3 Release build of the project (no compiler cache), which FAILED before the runs ended"; fi
    stop_beside_build
  fi

  declare -A wall cpu same
  for tool in "${tools[@]}"; do
    wall[$tool]=$(awk '{ print $1 }' "$work/$tool.times" | spread)
    cpu[$tool]=$(awk '{ print $2 + $3 }' "$work/$tool.times" | median)
  done
  cp "$work/tarnwick.out" "$work/tarnwick.log"
  LC_ALL=C sort "$work/tarnwick.groups" >"$work/tarnwick.norm"
  LC_ALL=C sort "$work/tarnwick1.groups" >"$work/tarnwick1.norm"
  for tool in jdupes rmlint fdupes; do
    normalize <"$work/$tool.out" | LC_ALL=C sort >"$work/$tool.norm"
  done
  LC_ALL=C sort "$truth" >"$work/truth.norm"
  for tool in "${tools[@]}"; do
    if cmp -s "$work/$tool.norm" "$work/truth.norm"; then same[$tool]=yes; else same[$tool]=NO; fi
  done

  local files bytes groups tw_med jd_med fastest
  files=$(find "$tree" -type f | wc -l)
  bytes=$(du -sb "$tree" | cut -f1)
  groups=$(wc -l <"$truth")
  tw_med=$(echo "${wall[tarnwick]}" | cut -d' ' -f2)
  jd_med=$(echo "${wall[jdupes]}" | cut -d' ' -f2)
  fastest=$(for tool in jdupes rmlint fdupes; do echo "${wall[$tool]}" | cut -d' ' -f2; done | sort -g | head -n 1)
  row() { # TOOL LABEL COMMAND
    local w=(${wall[$1]})
    echo "| $2 | $3 | ${w[0]} | ${w[1]} | ${w[2]} | ${cpu[$1]} | ${same[$1]} |"
  }
  {
    echo "## $label"
    echo
    echo "Generated by bench/dup-compare.sh on $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors;"
    echo "load average $load_before before the runs and $load_after after them; beside the runs: $build_note."
    echo "Warm cache; one warm-up run each, then $runs runs with the tools taking turns run by run."
    echo
    echo "Tree: $tree, $files files, $bytes bytes, $groups true duplicate groups."
    echo
    echo "| tool | command | wall min (s) | wall median (s) | wall max (s) | processor time median (s) | groups equal to the truth |"
    echo "|---|---|---|---|---|---|---|"
    row tarnwick Tarnwick "dup_bench (scan + search, $(nproc) hashing threads)"
    row tarnwick1 "Tarnwick, one thread" "dup_bench --threads 1"
    row jdupes "jdupes $(jdupes --version | head -n 1 | cut -d' ' -f2)" "jdupes -r -q"
    row rmlint "rmlint $(rmlint --version 2>&1 | head -n 1 | cut -d' ' -f2)" "rmlint -T df -o fdupes"
    row fdupes "fdupes $(fdupes --version | cut -d' ' -f2)" "fdupes -r -q"
    echo
    awk -v a="$tw_med" -v j="$jd_med" -v f="$fastest" 'BEGIN {
      printf "Tarnwick / jdupes (medians): %.2f. Tarnwick / the fastest other tool (%s s): %.2f.\n", (j > 0 ? a / j : 0), f, (f > 0 ? a / f : 0) }'
    echo
    echo "Tarnwick's own figures (last run): $(tail -n 1 "$work/tarnwick.log")"
  } | tee "$work/section"
  replace_section "$results" dup-compare.sh "$label" "Duplicate search: Tarnwick against jdupes, rmlint and fdupes" <"$work/section"
}

suffix=
[ "$beside" = 1 ] && suffix=", beside a -j3 build"
if [ "$trees" != small ]; then
  prepare "$large" --generate
  bench_tree "Large files tree$suffix" "$large"
fi
if [ "$trees" != large ]; then
  prepare "$small" --generate-small
  bench_tree "Small files tree$suffix" "$small"
fi
echo "Saved to $results"
