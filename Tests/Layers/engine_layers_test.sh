#!/usr/bin/env bash
# Fails when a file of the engine includes one from a folder above its own.
# The engine's folders, from the bottom up: Support; Platform; Scan; Layout
# and System; Search and Store; Reclaim. A folder may include its own headers
# and those of the folders below it; a folder's internal/ headers are its
# own sources' alone.
# Usage: engine_layers_test.sh <engine-source-dir>
set -euo pipefail
engine=${1:?usage: engine_layers_test.sh <engine-source-dir>}
cd "$engine"

files=$(find . -type f \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort)
if [ -z "$files" ]; then
  echo "no engine sources found under $engine"
  exit 1
fi

# One pass over every file: grep names each include line with its file and
# line number; awk compares the layers of the two folders.
# (grep answers 1 when no file includes anything; that is no failure.)
printf '%s\n' "$files" | tr '\n' '\0' |
  { xargs -0 grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"TarnwickCore/' /dev/null || true; } |
  awk -v files="$files" '
    function level(folder) {
      if (folder == "Support") return 0
      if (folder == "Platform") return 1
      if (folder == "Scan") return 2
      if (folder == "Layout" || folder == "System") return 3
      if (folder == "Search" || folder == "Store") return 4
      if (folder == "Reclaim") return 5
      return -1
    }
    BEGIN {
      status = 0
      count = split(files, list, "\n")
      for (i = 1; i <= count; ++i) {
        split(list[i], parts, "/")
        if (level(parts[1]) < 0) {
          print list[i] ": the folder " parts[1] " has no place among the engine'"'"'s layers"
          status = 1
        }
      }
    }
    {
      file = $0; sub(/:.*/, "", file)
      rest = substr($0, length(file) + 2)
      number = rest; sub(/:.*/, "", number)
      target = rest; sub(/^[^"]*"TarnwickCore\//, "", target); sub(/".*/, "", target)
      split(file, own, "/"); split(target, theirs, "/")
      if (level(own[1]) < 0) next
      if (level(theirs[1]) < 0) {
        print file ":" number ": includes " target ", which is in no layer"
        status = 1
      } else if (level(theirs[1]) > level(own[1])) {
        print file ":" number ": includes " target " from a folder above " own[1]
        status = 1
      } else if (theirs[2] == "internal" && theirs[1] != own[1]) {
        print file ":" number ": includes " target ", private to " theirs[1]
        status = 1
      }
    }
    END { exit status }'
