#!/usr/bin/env bash
# hardlinks.sh: scans of trees whose files have two names each, against the
# same names as separate files, du and gdu (when installed).
#
#   bench/hardlinks.sh BUILD_DIR [WORK_DIR] [ROUNDS] [FILES]
#
# BUILD_DIR is a Release build with the targets tarnwick-cli, scan_tree and
# make_links. Makes, once, under WORK_DIR (default /tmp/tarnwick-links) the
# three layouts of make_links with FILES files (default 100,000, so twice as
# many names), each linked and plain. Every round runs every command once,
# in turn (runs interleaved, caches warm after the first round), timing the
# wall clock to the millisecond and the peak resident memory with
# /usr/bin/time; prints the medians per command and the load average before
# and after.
#   together, apart, deep: `tarnwick scan DIR --size-mode MODE`, three modes;
#   deep collapsed: `scan_tree DIR 0 1` (the command-line tool sets no depth
#         limit; depth 1 collapses the folders that hold the names).
set -euo pipefail
build=${1:?usage: hardlinks.sh BUILD_DIR [WORK_DIR] [ROUNDS] [FILES]}
work=${2:-/tmp/tarnwick-links}
rounds=${3:-5}
files=${4:-100000}
cli=$build/Sources/tarnwick-cli/tarnwick-cli
scan=$build/bench/scan_tree
make=$build/bench/make_links
mkdir -p "$work"
for layout in together apart deep; do
    [ -d "$work/$layout-links" ] || "$make" "$work/$layout-links" "$layout" "$files"
    [ -d "$work/$layout-plain" ] || "$make" "$work/$layout-plain" "$layout" "$files" --plain
done

commands=()
for layout in together apart deep; do
    for kind in links plain; do
        for mode in apparent allocated reclaimable; do
            commands+=("$cli scan $work/$layout-$kind --size-mode $mode")
        done
    done
    for kind in links plain; do
        commands+=("du -s $work/$layout-$kind" "du -s --apparent-size $work/$layout-$kind")
        if command -v gdu >/dev/null; then
            commands+=("gdu -n -p -s $work/$layout-$kind" "gdu -n -p -s -a $work/$layout-$kind")
        fi
    done
done
for kind in links plain; do commands+=("$scan $work/deep-$kind 0 1"); done
command -v gdu >/dev/null || echo "gdu is not installed: left out"

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
results=$(mktemp)
for ((round = 0; round < rounds; round++)); do
    for command in "${commands[@]}"; do
        start=$(date +%s%N)
        /usr/bin/time -f "%M" -o "$results.one" $command >/dev/null 2>&1
        end=$(date +%s%N)
        echo "$command|$(((end - start) / 1000000)) $(cat "$results.one")" >>"$results"
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$results" <<'EOF'
import statistics, sys
times, memory, order = {}, {}, []
for line in open(sys.argv[1]):
    command, figures = line.rstrip("\n").rsplit("|", 1)
    milliseconds, kib = figures.split()
    if command not in times:
        order.append(command)
    times.setdefault(command, []).append(float(milliseconds) / 1000)
    memory.setdefault(command, []).append(int(kib))
print("| command | median s | min s | max s | median peak MiB |")
print("|---|---|---|---|---|")
for c in order:
    t = times[c]
    print(f"| `{c.split('/')[-1] if c.startswith('/') else c}` | {statistics.median(t):.3f} | {min(t):.3f} | {max(t):.3f} | {statistics.median(memory[c]) / 1024:.1f} |")
EOF
rm -f "$results" "$results.one"
