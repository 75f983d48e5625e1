#!/usr/bin/env bash
# Runs every benchmark of the terminal against a build folder and prints one table of
# figures and targets, also written to <build>/bench-results.txt.
#
#   scripts/bench.sh [BUILD]        (make bench)
#
# A figure beyond its target is reported as OVER TARGET; the exit status is non-zero
# only when a benchmark could not run or could not check its own result.
# Shorter runs: BENCH_IDLE_SECONDS (20), BENCH_TRAFFIC_SECONDS (10), BENCH_MESSAGES
# (1000000), BENCH_BURST_MESSAGES (20000), BENCH_STARTUP_RUNS (10), BENCH_SCAN_RUNS (5),
# BENCH_LISTING_RUNS (20),
# BENCH_HEX_MB (50, the HEX file of the update's memory case), BENCH_FLASH_BOARDS (16) and
# BENCH_FLASH_KIB (128) for the command-line updater.
# For finding what costs (run bench_terminal by hand): BENCH_MIX=out|outport|text (one
# kind of message), BENCH_PANE=hidden (log not shown), BENCH_TRAFFIC_MILLIRATE (messages
# per 1000 s, e.g. 10000 under valgrind).
set -u

BUILD=${1:-build}
BIN="$BUILD/bin"
OUT="$BUILD/bench-results.txt"
LOGS="$BUILD/bench-logs"

for exe in bench_terminal bench_startup bench_download boardsim; do
    if [ ! -x "$BIN/$exe" ]; then
        echo "bench.sh: $BIN/$exe is missing; build first (make build BUILD=$BUILD)" >&2
        exit 2
    fi
done
mkdir -p "$LOGS"

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
failed=()

# run NAME LABEL COMMAND...: the case's report lines go to $rows, its chatter to a log.
run() {
    local name=$1 label=$2
    shift 2
    local out="$LOGS/$name.out" err="$LOGS/$name.log"
    local start=$SECONDS
    echo "running $label ..." >&2
    "$@" >"$out" 2>"$err"
    local rc=$?
    grep -E $'^(RESULT|NOTE)\t' "$out" >>"$rows"
    if [ $rc -ne 0 ]; then
        failed+=("$label")
        printf 'RESULT\t%s\tbenchmark did not complete (exit %d, see %s)\t-\t-\tFAILED\n' \
            "$label" "$rc" "$err" >>"$rows"
        tail -n 5 "$err" >&2
    fi
    echo "  done in $((SECONDS - start)) s" >&2
    return $rc
}

export QT_QPA_PLATFORM=offscreen
run idle "1 idle" "$BIN/bench_terminal" idle
# Plain text lines as any serial terminal shows them, then the same load made of board
# reports, which also move lamps and the grid.
run traffic "2 traffic" env BENCH_MIX=text "$BIN/bench_terminal" traffic
run traffic-reports "2 traffic" "$BIN/bench_terminal" traffic
run burst "3 burst" env BENCH_MIX=text "$BIN/bench_terminal" burst
run burst-reports "3 burst" "$BIN/bench_terminal" burst
run memory "4 memory" "$BIN/bench_terminal" memory

# Start-up on a real X server when there is one to start; offscreen otherwise.
if command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1; then
    if ! run startup "5 startup" xvfb-run -a -s "-screen 0 1280x1024x24" \
        env QT_QPA_PLATFORM=xcb "$BIN/bench_terminal" startup; then
        echo "bench.sh: start-up under Xvfb failed, measuring offscreen" >&2
        unset 'failed[${#failed[@]}-1]'
        sed -i '/^RESULT\t5 startup\tbenchmark did not complete/d' "$rows"
        run startup "5 startup" "$BIN/bench_terminal" startup
    fi
else
    run startup "5 startup" "$BIN/bench_terminal" startup
fi
run scan "6 scan" "$BIN/bench_terminal" scan
run stall "7 stall" "$BIN/bench_terminal" stall
run listing "8 listing" "$BIN/bench_comsetup"
# The firmware update: against the virtual board's floor, the time per line, the memory.
run update "9 update" "$BIN/bench_download" floor
run line "10 line" "$BIN/bench_download" reaction
run download-memory "11 memory" "$BIN/bench_download" memory
# The command-line updater: 16 virtual boards at once against one board's floor.
run flash "12 flash" "$BIN/bench_flash"

{
    echo "Pelmora benchmarks, $(date '+%Y-%m-%d %H:%M'), $(uname -srm), nproc $(nproc)"
    echo "build: $BUILD ($(grep -m1 '^CMAKE_BUILD_TYPE' "$BUILD/CMakeCache.txt" 2>/dev/null | cut -d= -f2))," \
        "GUI cases on QT_QPA_PLATFORM=offscreen unless noted"
    echo
    awk -F'\t' '
        $1 == "RESULT" { n++; b[n] = $2; f[n] = $3; v[n] = $4; t[n] = $5; s[n] = ($6 == "info" ? "" : $6)
                         for (i = 2; i <= 5; i++) if (length($i) > w[i]) w[i] = length($i) }
        $1 == "NOTE"   { m++; note[m] = $2 ": " $3 }
        END {
            if (w[2] < 9) w[2] = 9; if (w[3] < 6) w[3] = 6; if (w[4] < 6) w[4] = 6; if (w[5] < 6) w[5] = 6
            fmt = "%-" w[2] "s  %-" w[3] "s  %-" w[4] "s  %-" w[5] "s  %s\n"
            printf fmt, "Benchmark", "Figure", "Result", "Target", "Status"
            line = sprintf(fmt, "", "", "", "", ""); gsub(/./, "-", line); print substr(line, 1, length(line) - 1) "------"
            for (i = 1; i <= n; i++) printf fmt, (b[i] == b[i - 1] ? "" : b[i]), f[i], v[i], t[i], s[i]
            if (m) { print ""; print "Notes:"; for (i = 1; i <= m; i++) print "  " note[i] }
        }' "$rows"
} | tee "$OUT"

echo
echo "written to $OUT"
if [ ${#failed[@]} -gt 0 ]; then
    echo "bench.sh: could not run: ${failed[*]}" >&2
    exit 1
fi
exit 0
