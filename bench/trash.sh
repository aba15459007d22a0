#!/usr/bin/env bash
# Moving many items to the Trash: Tarnwick's Trash service (bench/trash_bench,
# one request for all items, as the application hands a batch over) against
# `gio trash` (GLib's command, from Debian's libglib2.0-bin), on the same file
# system, at 2,000 and 20,000 one-byte files, on a quiet disk and while
# another program keeps writing to the same disk (dd of buffered data).
#
# Tarnwick makes every .trashinfo durable before its item moves (one syncfs per
# request); gio syncs nothing. Prints the wall time and the time per item.
#
#   bench/trash.sh [--build DIR] [--dir DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build/rel
base=${TARNWICK_TRASH_BENCH_DIR:-/var/tmp/tarnwick-trash-bench}
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --dir) base=$2; shift 2 ;;
    *) echo "usage: bench/trash.sh [--build DIR] [--dir DIR]" >&2; exit 2 ;;
  esac
done
command -v gio >/dev/null || { echo "trash.sh: gio is missing (Debian package libglib2.0-bin)" >&2; exit 1; }
bench=$build/bench/trash_bench
[ -x "$bench" ] || { echo "trash.sh: build $bench first (Release)" >&2; exit 1; }

rm -rf "$base"
mkdir -p "$base/home"
export HOME=$base/home XDG_DATA_HOME=$base/home/.local/share
writer_pid=

make_items() {
  rm -rf "$base/items" "$XDG_DATA_HOME/Trash"
  mkdir -p "$base/items"
  (cd "$base/items" && seq -f "item %06g.bin" 1 "$1" | while read -r name; do printf x > "$name"; done)
  sync
}
start_writer() {
  # Buffered writes of 64 MiB files, one after the other, until stopped.
  (while :; do dd if=/dev/zero of="$base/writer.bin" bs=1M count=64 status=none; done) &
  writer_pid=$!
  sleep 2
}
stop_writer() {
  [ -n "$writer_pid" ] && kill "$writer_pid" 2>/dev/null && wait "$writer_pid" 2>/dev/null || true
  writer_pid=
  rm -f "$base/writer.bin"
}
trap stop_writer EXIT
seconds() { date +%s.%N; }
per_item() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.3f s (%.1f us per item)", t, t * 1e6 / n }'; }

printf '| files | disk | Tarnwick | gio trash (syncs nothing) | ratio |\n|---:|---|---:|---:|---:|\n'
for count in 2000 20000; do
  for disk in quiet writing; do
    make_items "$count"
    [ "$disk" = writing ] && start_writer
    t0=$(seconds); "$bench" "$base/items" >/dev/null; t1=$(seconds)
    stop_writer
    tarnwick=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
    make_items "$count"
    [ "$disk" = writing ] && start_writer
    t0=$(seconds); (cd "$base/items" && find . -mindepth 1 -maxdepth 1 -print0 | xargs -0 gio trash); t1=$(seconds)
    stop_writer
    gio_time=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
    ratio=$(awk -v a="$tarnwick" -v b="$gio_time" 'BEGIN { printf "%.2f", a / b }')
    printf '| %s | %s | %s | %s | %s |\n' "$count" "$disk" "$(per_item "$tarnwick" "$count")" \
      "$(per_item "$gio_time" "$count")" "$ratio"
  done
done
rm -rf "$base"
