#!/usr/bin/env bash
# Runs a test on an X server of its own: Xvfb chooses a free display and names it on a
# pipe once it accepts clients, so parallel tests neither collide nor wait on a clock.
#
#   on-xvfb.sh [--openbox PATH] COMMAND [ARGS...]
#
# With --openbox that window manager runs on the server too (its settings and caches in
# the temporary folder), and the command starts once it manages the screen; the command
# finds its name in TEST_WM.
set -euo pipefail

wm=
if [ "${1:-}" = --openbox ]; then
    wm=$2
    shift 2
fi
dir=$(mktemp -d)
xvfb=
wmpid=
cleanup() {
    [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null && wait "$wmpid" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
if ! read -r display <"$dir/display"; then
    echo "on-xvfb.sh: Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 2
fi
unset WAYLAND_DISPLAY
if [ -n "$wm" ]; then
    mkfifo "$dir/wm-ready"
    HOME="$dir" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" \
        DISPLAY=":$display" "$wm" --sm-disable \
        --startup "sh -c 'echo ready >\"$dir/wm-ready\"'" >"$dir/wm.log" 2>&1 &
    wmpid=$!
    if ! read -r _ <"$dir/wm-ready"; then
        echo "on-xvfb.sh: $wm did not start:" >&2
        cat "$dir/wm.log" >&2
        exit 2
    fi
    export TEST_WM=$(basename "$wm")
fi
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
