#!/usr/bin/env bash
# Runs a test on an X server of its own: Xvfb chooses a free display and names it on a
# pipe once it accepts clients, so parallel tests neither collide nor wait on a clock.
#
#   on-xvfb.sh COMMAND [ARGS...]
set -euo pipefail

dir=$(mktemp -d)
xvfb=
cleanup() {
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
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
