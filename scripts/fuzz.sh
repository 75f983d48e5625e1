#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a while, several at once, and prints
# what each did: inputs tried, corpus size, and any finding.
#
#   scripts/fuzz.sh [FUZZ_BUILD] [SECONDS]      (make fuzz SECONDS=600)
#
# The corpus of a target grows in FUZZ_BUILD/corpus/<target>, started from the seeds in
# fuzz/corpus/<target>; a crashing input lands in FUZZ_BUILD/findings/<target>/. To keep
# one as a regression row, copy it into fuzz/corpus/<target>/ (CTest replays the seeds).
# FUZZ_JOBS (nproc/2) targets run at the same time; FUZZ_TARGETS picks some by name.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build-fuzz}
SECONDS_EACH=${2:-600}
JOBS=${FUZZ_JOBS:-$(($(nproc) / 2 > 0 ? $(nproc) / 2 : 1))}
targets=(${FUZZ_TARGETS:-$(cd "$BUILD/bin" && ls fuzz_* 2>/dev/null)})
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz.sh: no fuzz targets in $BUILD/bin; build with the fuzz preset first" >&2
    exit 2
fi

one() {
    local t=$1 corpus="$BUILD/corpus/$1" found="$BUILD/findings/$1"
    mkdir -p "$corpus" "$found"
    "$BUILD/bin/$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
        -artifact_prefix="$found/" "$corpus" "$here/fuzz/corpus/$t" \
        >"$BUILD/findings/$t.log" 2>&1
    echo "$?" >"$BUILD/findings/$t.rc"
}
export -f one
export BUILD SECONDS_EACH here
echo "fuzzing ${#targets[@]} targets for ${SECONDS_EACH} s each, $JOBS at a time" >&2
printf '%s\n' "${targets[@]}" | xargs -P "$JOBS" -I{} bash -c 'one {}'

status=0
printf '%-16s %12s %10s %8s  %s\n' target executions exec/s corpus finding
for t in "${targets[@]}"; do
    log="$BUILD/findings/$t.log"
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$')
    size=$(ls "$BUILD/corpus/$t" | wc -l)
    finding=$(ls "$BUILD/findings/$t" 2>/dev/null | head -1)
    if [ "$(cat "$BUILD/findings/$t.rc")" != 0 ] || [ -n "$finding" ]; then
        status=1
        finding="${finding:-exit $(cat "$BUILD/findings/$t.rc")}, see $log"
    fi
    printf '%-16s %12s %10s %8s  %s\n' "$t" "${runs:-?}" "${speed:-?}" "$size" "${finding:-none}"
done
exit $status
