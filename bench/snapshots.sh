#!/usr/bin/env bash
# Times the snapshot commands over a folder of many large snapshots.
#
#   bench/snapshots.sh [--tarnwick PATH] [--count N] [--entries N] [--runs N]
#
# Writes COUNT snapshot files (50 by default) of ENTRIES entries each (about
# 2.3 MB per file with the default 11,000) into a temporary XDG_DATA_HOME,
# then runs `tarnwick snapshot list` and `tarnwick snapshot diff previous
# latest` RUNS times each under /usr/bin/time -v and prints the median wall
# time, the median CPU time (user + system) and the largest peak resident
# memory. The Release build
# (build/release) is used unless --tarnwick names another binary.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

tarnwick=""
count=50
entries=11000
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --tarnwick) tarnwick=$2; shift 2 ;;
    --count) count=$2; shift 2 ;;
    --entries) entries=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/snapshots.sh [--tarnwick PATH] [--count N] [--entries N] [--runs N]" >&2
       exit 2 ;;
  esac
done
if [ -z "$tarnwick" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release -j 4 --target tarnwick-cli >/dev/null
  tarnwick=build/release/Sources/tarnwick-cli/tarnwick
fi

data=$(mktemp -d /tmp/tarnwick-snapshot-bench.XXXXXX)
trap 'rm -rf "$data"' EXIT
mkdir -p "$data/Tarnwick/Snapshots"
python3 - "$data/Tarnwick/Snapshots" "$count" "$entries" <<'PY'
import json, sys, uuid, random
folder, count, entries = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(14)
for n in range(count):
    items = [{"allocatedSize": 10**12, "fileCount": 10**6, "isDirectory": True, "path": "",
              "reclaimableSize": 10**12, "size": 10**12}]
    for i in range(1, entries):
        size = random.randrange(10**6, 10**10)
        items.append({"allocatedSize": size + 4096, "fileCount": random.randrange(1, 5000),
                      "isDirectory": i % 3 != 0,
                      "path": "home/user/projects/folder-%04d/item-%06d" % (i % 997, i),
                      "reclaimableSize": size, "size": size - 17})
    ident = str(uuid.UUID(int=random.getrandbits(128), version=4)).upper()
    snapshot = {"createdAt": "2024-03-%02dT12:00:00Z" % (1 + n % 28), "entries": items,
                "id": ident, "minimumSize": 1000000, "rootPath": "/home/user",
                "totalAllocatedSize": 10**12, "totalFiles": 10**6,
                "totalReclaimableSize": 10**12, "totalSize": 10**12}
    with open("%s/%s.json" % (folder, ident), "w") as out:
        out.write(json.dumps(snapshot, indent=2, sort_keys=True) + "\n")
PY
echo "$count snapshots, $(du -sh "$data/Tarnwick/Snapshots" | cut -f1) in all, $(ls -l "$data/Tarnwick/Snapshots" | awk 'NR==2{print $5}') bytes the first"

measure() {
  local label=$1; shift
  local times=() cpus=() peak=0
  for _ in $(seq "$runs"); do
    XDG_DATA_HOME=$data /usr/bin/time -v "$tarnwick" "$@" >/dev/null 2>"$data/time.txt"
    local wall rss cpu
    cpu=$(awk -F': ' '/User time/{u=$2} /System time/{s=$2} END{print u+s}' "$data/time.txt")
    cpus+=("$cpu")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/{print $2}' "$data/time.txt" | awk -F: '{print $(NF-1)*60+$NF}')
    rss=$(awk -F': ' '/Maximum resident set size/{print $2}' "$data/time.txt")
    times+=("$wall")
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  local median cpu
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')
  cpu=$(printf '%s\n' "${cpus[@]}" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')
  printf '%-34s median %6.2f s   CPU %6.2f s   peak %6.1f MB\n' "$label" "$median" "$cpu" \
    "$(echo "$peak / 1024" | bc -l)"
}
measure "snapshot list" snapshot list
measure "snapshot list --json" snapshot list --json
measure "snapshot diff previous latest" snapshot diff previous latest
