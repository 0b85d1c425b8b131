#!/usr/bin/env bash
# Checks the rule of internal/ folders: a header in D/internal/ is included
# only by files below D (the unit, or the library for a library-wide
# internal/ folder), and by the tests and benchmarks of D's library
# (tests/<lib>/, bench/<lib>/). Includes are written from the top of the
# tree, so "internal/x.h" on its own is refused too.
#   scripts/check-internal-includes.sh    exit 1 lists the offending lines
set -eu
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cc' '*.h' 2>/dev/null ||
  find . -name '*.cc' -o -name '*.h' | sed 's|^\./||')
[ ${#files[@]} -gt 0 ] || exit 0
# grep prints FILE:LINE:TEXT for every include that names an internal/ folder.
bad=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*/)?internal/' -- "${files[@]}" |
  awk -F: '{
    file = $1
    text = substr($0, length($1) + length($2) + 3)
    match(text, /"[^"]*"/)
    header = substr(text, RSTART + 1, RLENGTH - 2)
    owner = header
    if (!sub(/\/internal\/.*/, "", owner)) { print file ":" $2 ": " header " (include it from the top of the tree)"; next }
    if (index(file, owner "/") == 1) next
    n = split(owner, part, "/")
    library = part[1] == "toolkit" && n >= 2 ? part[2] : part[1]
    if (index(file, "tests/" library "/") == 1 || index(file, "bench/" library "/") == 1) next
    print file ":" $2 ": " header " is internal to " owner "/"
  }' || true)
if [ -n "$bad" ]; then
  echo "$bad" >&2
  echo "check-internal-includes: headers of internal/ folders included from outside their unit" >&2
  exit 1
fi
echo "check-internal-includes: ${#files[@]} files follow the internal/ rule"
