#!/usr/bin/env bash
# Times tarnwick-app's start-up to the first painted main window, warm: the
# model and the window with its whole content (sidebar, banners, workspace,
# toolbar, breadcrumb) built as the entry builds them.
#
#   bench/app_startup.sh [--runs N] [--build DIR]
#
# Each run gets a fresh private session bus and temporary HOME and XDG
# folders, once offscreen and once on an Xvfb screen; the first run of each
# warms the caches and is not counted. Prints every warm run and their median
# in milliseconds, per platform.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=11
build="$top/build/release"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: bench/app_startup.sh [--runs N] [--build DIR]" >&2; exit 2 ;;
  esac
done
[ -d "$build" ] || cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target app_startup >/dev/null
program="$build/bench/app_startup"

work=$(mktemp -d)
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
display=":$(cat "$work/display")"

for platform in offscreen xcb; do
  times=()
  for i in $(seq 0 "$runs"); do
    home="$work/$platform$i"
    mkdir -p "$home"
    chmod 700 "$home"
    ms=$(env -u WAYLAND_DISPLAY DISPLAY="$display" QT_QPA_PLATFORM="$platform" HOME="$home" \
         XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
         XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home" \
         dbus-run-session -- "$program" 2>/dev/null) || { echo "app_startup failed on $platform" >&2; exit 1; }
    [ "$i" -eq 0 ] && continue
    times+=("$ms")
  done
  printf '%s warm runs (ms): %s\n' "$platform" "${times[*]}"
  printf '%s\n' "${times[@]}" | sort -n | awk -v p="$platform" '{v[NR]=$1} END {m = (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2; printf "%s median: %.1f ms (start of process to first paint)\n", p, m}'
done
