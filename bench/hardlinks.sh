#!/usr/bin/env bash
# hardlinks.sh: scans of trees whose files have two names each, against the
# same names as separate files, du and gdu (when installed).
#
#   bench/hardlinks.sh BUILD_DIR [WORK_DIR] [ROUNDS] [FILES]
#
# BUILD_DIR is a Release build with the targets tarnwick-cli, scan_tree and
# make_links. Makes, once, under WORK_DIR (default /tmp/tarnwick-links) the
# four layouts of make_links with FILES files (default 100,000, so twice as
# many names), each linked and plain. Every round runs every command once,
# in turn (runs interleaved, caches warm after the first round), timing the
# wall clock, the CPU time (user + system, from wait4) and the peak resident
# memory (from /usr/bin/time); prints the medians per command,
# the load average before and after, and the ratios of each linked tree to
# its plain one (medians).
#   together, apart, crossed, deep: `tarnwick scan DIR --size-mode MODE`,
#         three modes (crossed: the files in a/, their second names in b/,
#         each folder of b/ holding names of files from every folder of a/);
#   deep collapsed: `scan_tree DIR 0 1` (the command-line tool sets no depth
#         limit; depth 1 collapses the folders that hold the names).
# PEERS=0 leaves du and gdu out.
set -euo pipefail
build=${1:?usage: hardlinks.sh BUILD_DIR [WORK_DIR] [ROUNDS] [FILES]}
work=${2:-/tmp/tarnwick-links}
rounds=${3:-5}
files=${4:-100000}
cli=$build/Sources/tarnwick-cli/tarnwick-cli
scan=$build/bench/scan_tree
make=$build/bench/make_links
mkdir -p "$work"
for layout in together apart crossed deep; do
    [ -d "$work/$layout-links" ] || "$make" "$work/$layout-links" "$layout" "$files"
    [ -d "$work/$layout-plain" ] || "$make" "$work/$layout-plain" "$layout" "$files" --plain
done

commands=()
for layout in together apart crossed deep; do
    for kind in links plain; do
        for mode in apparent allocated reclaimable; do
            commands+=("$cli scan $work/$layout-$kind --size-mode $mode")
        done
    done
    [ "${PEERS:-1}" = 0 ] && continue
    for kind in links plain; do
        commands+=("du -s $work/$layout-$kind" "du -s --apparent-size $work/$layout-$kind")
        if command -v gdu >/dev/null; then
            commands+=("gdu -n -p -s $work/$layout-$kind" "gdu -n -p -s -a $work/$layout-$kind")
        fi
    done
done
for kind in links plain; do commands+=("$scan $work/deep-$kind 0 1"); done
[ "${PEERS:-1}" = 0 ] && echo "du and gdu left out (PEERS=0)"
command -v gdu >/dev/null || echo "gdu is not installed: left out"

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$rounds" "${commands[@]}" <<'EOF'
# Runs every command once per round, in turn; wall time by the clock, CPU
# time (user + system, to the microsecond) from wait4, and peak memory as
# /usr/bin/time reads it. Not wait4's: a child forked from this script
# keeps the script's own resident size (about 14 MiB) as its peak through
# the exec, which hid every peak below it; /usr/bin/time is small.
import os, re, statistics, subprocess, sys, tempfile, time
rounds, commands = int(sys.argv[1]), sys.argv[2:]
times, cpu, memory = {}, {}, {}
peak = tempfile.NamedTemporaryFile(mode="r")
for _ in range(rounds):
    for c in commands:
        start = time.perf_counter()
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name] + c.split(),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        if status != 0:
            sys.exit(f"failed ({status}): {c}")
        times.setdefault(c, []).append(wall)
        cpu.setdefault(c, []).append(usage.ru_utime + usage.ru_stime)
        peak.seek(0)
        memory.setdefault(c, []).append(int(peak.read().split()[-1]))
with open("/proc/loadavg") as f:
    print("load after:", " ".join(f.read().split()[:3]))
def name(c):
    return " ".join(word.split("/")[-1] for word in c.split())
m = statistics.median
print("| command | median s | min s | max s | median CPU s | median peak MiB |")
print("|---|---|---|---|---|---|")
for c in commands:
    t = times[c]
    print(f"| `{name(c)}` | {m(t):.3f} | {min(t):.3f} | {max(t):.3f} | "
          f"{m(cpu[c]):.3f} | {m(memory[c]) / 1024:.1f} |")
print()
print("| linked over plain (medians) | wall | CPU | peak memory |")
print("|---|---|---|---|")
for c in commands:
    if not re.search(r"-links( |$)", c) or c.startswith(("du ", "gdu ")):
        continue
    p = re.sub(r"-links( |$)", r"-plain\1", c)
    if p in times:
        print(f"| `{name(c)}` | {m(times[c]) / m(times[p]):.2f}× | "
              f"{m(cpu[c]) / m(cpu[p]):.2f}× | {m(memory[c]) / m(memory[p]):.2f}× |")
EOF
