#!/usr/bin/env bash
# Fails when a file of the engine includes one from a folder above its own.
# The engine's folders, from the bottom up: Support; Platform; Scan (with
# internal/, which holds Scan's private headers); Layout and System; Search
# and Store; Reclaim. A folder may include its own headers and those of the
# folders below it.
# Usage: engine_layers_test.sh <engine-source-dir>
set -euo pipefail
engine=${1:?usage: engine_layers_test.sh <engine-source-dir>}

level() {
  case $1 in
    Support) echo 0 ;;
    Platform) echo 1 ;;
    Scan | internal) echo 2 ;;
    Layout | System) echo 3 ;;
    Search | Store) echo 4 ;;
    Reclaim) echo 5 ;;
    *) echo unknown ;;
  esac
}

status=0
checked=0
while IFS= read -r -d '' file; do
  relative=${file#"$engine"/}
  folder=${relative%%/*}
  own=$(level "$folder")
  if [ "$own" = unknown ]; then
    echo "$relative: the folder $folder has no place among the engine's layers"
    status=1
    continue
  fi
  checked=$((checked + 1))
  while IFS= read -r line; do
    number=${line%%:*}
    target=${line#*:}
    target=${target#*\"TarnwickCore/}
    target=${target%%\"*}
    other=${target%%/*}
    theirs=$(level "$other")
    if [ "$theirs" = unknown ]; then
      echo "$relative:$number: includes $target, which is in no layer"
      status=1
    elif [ "$theirs" -gt "$own" ]; then
      echo "$relative:$number: includes $target from a folder above $folder"
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"TarnwickCore/' "$file" || true)
done < <(find "$engine" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

if [ "$checked" -eq 0 ]; then
  echo "no engine sources found under $engine"
  exit 1
fi
exit $status
