#!/usr/bin/env bash
# clang-tidy (.clang-tidy) over every source of the tree that BUILD's compile commands
# name, Qt's generated files left out; prints the findings and their count per check.
#   scripts/tidy.sh [BUILD]        (make tidy)
set -u
BUILD=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
out="$BUILD/tidy.txt"
files=$(git -C "$here" ls-files '*.cpp' | sed "s|^|$here/|")
# gcc's own flags that clang does not know would stop every file.
run-clang-tidy -quiet -p "$BUILD" -j "${JOBS:-6}" \
    -extra-arg=-Wno-unknown-warning-option -extra-arg=-Wno-unused-command-line-argument \
    $files 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' >"$out"
grep -E '^/.*(warning|error):' "$out" | sort -u >"$out.findings"
cat "$out.findings"
echo
echo "findings per check:"
grep -oE '\[[a-z0-9.,-]+\]$' "$out.findings" | sort | uniq -c | sort -rn
echo "$(wc -l <"$out.findings") findings (full output in $out)"
