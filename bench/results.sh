# Sourced by the bench scripts. A results file holds the tables a script
# writes, each between two markers, and notes written by hand around them;
# a run replaces only its own tables and leaves every other line as it was.

# replace_section FILE OWNER NAME TITLE: standard input becomes the section
# NAME written by OWNER (a script's name) in FILE, between its markers; a
# section not yet in FILE goes at its end, and a missing FILE starts with the
# heading TITLE.
replace_section() {
  local file=$1 owner=$2 name=$3 title=$4 body next
  body=$(cat)
  [ -f "$file" ] || printf '# %s\n' "$title" >"$file"
  local begin="<!-- $owner: $name -->" end="<!-- /$owner: $name -->"
  next=$(mktemp)
  if grep -qxF "$begin" "$file"; then
    BODY="$body" awk -v b="$begin" -v e="$end" '
      $0 == b { print; print ENVIRON["BODY"]; skip = 1; next }
      $0 == e { skip = 0 }
      !skip { print }' "$file" >"$next"
  else
    { cat "$file"; printf '\n%s\n%s\n%s\n' "$begin" "$body" "$end"; } >"$next"
  fi
  cat "$next" >"$file"
  rm -f "$next"
}
