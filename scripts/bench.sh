#!/usr/bin/env bash
# Runs every benchmark of the programs against a build folder and prints one table: each
# figure beside its target, "met" or "NOT met", and a last line "N of M met". The same
# rows go to <build>/bench.json (name, value, unit, target, met) to compare two runs, and
# the table to <build>/bench-results.txt.
#
#   scripts/bench.sh [BUILD]        (make bench)
#
# Cases that paint run twice: offscreen, and on an X server (Xvfb, QPA xcb) when there is
# one, since offscreen never sees a round trip to the X server. The exit status is
# non-zero only when a benchmark could not run or could not check its own result.
# Shorter runs: BENCH_IDLE_SECONDS (20), BENCH_TRAFFIC_SECONDS (10), BENCH_MESSAGES
# (1000000), BENCH_BURST_MESSAGES (20000), BENCH_STARTUP_RUNS (10), BENCH_SCAN_RUNS (5),
# BENCH_LISTING_RUNS (20), BENCH_HEX_MB (50, the HEX file of the update's memory case),
# BENCH_FLASH_BOARDS (16) and BENCH_FLASH_KIB (128) for the command-line updater;
# BENCH_ONLY=regex runs only the cases whose name matches.
# For finding what costs (run bench_terminal by hand): BENCH_MIX=out|outport|text (one
# kind of message), BENCH_PANE=hidden (log not shown), BENCH_TRAFFIC_MILLIRATE (messages
# per 1000 s, e.g. 10000 under valgrind), BENCH_SMAPS=FILE (the memory case writes its
# mappings there as they stand at the start figure).
set -u

BUILD=${1:-build}
BIN="$BUILD/bin"
OUT="$BUILD/bench-results.txt"
JSON="$BUILD/bench.json"
LOGS="$BUILD/bench-logs"

if [ ! -x "$BIN/bench_terminal" ]; then
    echo "bench.sh: $BIN/bench_terminal is missing; build first (make build BUILD=$BUILD," \
        "with PELMORA_BENCH on)" >&2
    exit 2
fi
mkdir -p "$LOGS"

have_x=0
if command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1; then
    have_x=1
fi

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
failed=()

# run NAME QPA COMMAND...: one case on one platform (offscreen or xcb). Its report lines
# go to the table, rows of an xcb run marked as such; its chatter goes to a log. A case
# whose program is not built (yet) gives one row saying so and counts neither way, so a
# new case is one more line here before or after its program exists.
run() {
    local name=$1 qpa=$2
    shift 2
    [ -n "${BENCH_ONLY:-}" ] && ! [[ $name =~ $BENCH_ONLY ]] && return 0
    local tag="" exe=$1
    [ "$exe" = env ] && exe=$(printf '%s\n' "$@" | grep -m1 '^/\|^\.\|/' )
    if [ ! -x "$exe" ]; then
        printf 'RESULT\t%s\t%s\tnot built\t-\tinfo\n' "$name" "$(basename "$exe")" >>"$rows"
        return 0
    fi
    local cmd=("$@")
    if [ "$qpa" = xcb ]; then
        if [ $have_x = 0 ]; then
            printf 'NOTE\t%s [xcb]\tno Xvfb/xvfb-run: not run on an X server\n' "$name" >>"$rows"
            return 0
        fi
        tag=" [xcb]"
        cmd=(xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$@")
    fi
    local log="$LOGS/$name${tag:+-xcb}"
    local start=$SECONDS
    echo "running $name$tag ..." >&2
    QT_QPA_PLATFORM=$qpa "${cmd[@]}" >"$log.out" 2>"$log.log"
    local rc=$?
    grep -E $'^(RESULT|NOTE)\t' "$log.out" |
        awk -F'\t' -v OFS='\t' -v tag="$tag" '{ $2 = $2 tag; print }' >>"$rows"
    if [ $rc -ne 0 ]; then
        failed+=("$name$tag")
        printf 'RESULT\t%s\tbenchmark did not complete (exit %d, see %s)\t-\t-\tNOT met\n' \
            "$name$tag" "$rc" "$log.log" >>"$rows"
        tail -n 5 "$log.log" >&2
    fi
    echo "  done in $((SECONDS - start)) s" >&2
}

# Both platforms, for the cases that paint.
run_painting() {
    local name=$1
    shift
    run "$name" offscreen "$@"
    run "$name" xcb "$@"
}

T="$BIN/bench_terminal"
run_painting idle "$T" idle
# Plain text lines as any serial terminal shows them, then the same load made of board
# reports, which also move lamps and the grid.
run_painting traffic env BENCH_MIX=text "$T" traffic
run_painting traffic-reports "$T" traffic
run_painting burst env BENCH_MIX=text "$T" burst
run_painting burst-reports "$T" burst
run_painting memory "$T" memory
run_painting startup "$T" startup
run scan offscreen "$T" scan
run stall offscreen "$T" stall
run listing offscreen "$BIN/bench_comsetup"
# The firmware update: against the virtual board's floor, the time per line, the memory.
run update offscreen "$BIN/bench_download" floor
run line offscreen "$BIN/bench_download" reaction
run download-memory offscreen "$BIN/bench_download" memory
run_painting menu-startup "$T" menu-startup
# The command-line flash of 16 boards, side by side.
run flash offscreen "$BIN/bench_flash"

{
    echo "Benchmarks, $(date '+%Y-%m-%d %H:%M'), $(uname -srm), nproc $(nproc)"
    echo "build: $BUILD ($(grep -m1 '^CMAKE_BUILD_TYPE' "$BUILD/CMakeCache.txt" 2>/dev/null | cut -d= -f2))," \
        "offscreen unless marked [xcb] (Xvfb)"
    echo
    awk -F'\t' '
        $1 == "RESULT" { n++; b[n] = $2; f[n] = $3; v[n] = $4; t[n] = $5
                         s[n] = ($6 == "info" ? "" : $6 == "ok" ? "met" : $6 == "OVER TARGET" ? "NOT met" : $6)
                         if (s[n] != "") { m++; if (s[n] == "met") met++ }
                         for (i = 2; i <= 5; i++) if (length($i) > w[i]) w[i] = length($i) }
        $1 == "NOTE"   { k++; note[k] = $2 ": " $3 }
        END {
            if (w[2] < 9) w[2] = 9; if (w[3] < 6) w[3] = 6; if (w[4] < 6) w[4] = 6; if (w[5] < 6) w[5] = 6
            fmt = "%-" w[2] "s  %-" w[3] "s  %-" w[4] "s  %-" w[5] "s  %s\n"
            printf fmt, "Benchmark", "Figure", "Result", "Target", "Status"
            line = sprintf(fmt, "", "", "", "", ""); gsub(/./, "-", line); print substr(line, 1, length(line) - 1) "-------"
            for (i = 1; i <= n; i++) printf fmt, (b[i] == b[i - 1] ? "" : b[i]), f[i], v[i], t[i], s[i]
            if (k) { print ""; print "Notes:"; for (i = 1; i <= k; i++) print "  " note[i] }
            print ""
            printf "%d of %d met\n", met, m
        }' "$rows"
} | tee "$OUT"

# The JSON: the value is the number the result starts with, the unit the word after it.
awk -F'\t' '
    function esc(s) { gsub(/\\/, "\\\\", s); gsub(/"/, "\\\"", s); gsub(/\t/, " ", s); return s }
    $1 == "RESULT" {
        value = "null"; unit = ""
        if (match($4, /^-?[0-9]+(\.[0-9]+)?/)) {
            value = substr($4, 1, RLENGTH); rest = substr($4, RLENGTH + 1)
            sub(/^ /, "", rest); if (match(rest, /^[^ (,]+/)) unit = substr(rest, 1, RLENGTH)
        }
        met = ($6 == "met" || $6 == "ok") ? "true" : ($6 == "NOT met" || $6 == "OVER TARGET") ? "false" : "null"
        printf "%s\n  {\"name\": \"%s\", \"value\": %s, \"unit\": \"%s\", \"target\": \"%s\", \"met\": %s, \"result\": \"%s\"}", \
            (n++ ? "," : "["), esc($2 ": " $3), value, esc(unit), esc($5), met, esc($4)
    }
    END { print (n ? "\n]" : "[]") }' "$rows" >"$JSON"

echo
echo "written to $OUT and $JSON"
if [ ${#failed[@]} -gt 0 ]; then
    echo "bench.sh: could not run: ${failed[*]}" >&2
    exit 1
fi
exit 0
