#!/usr/bin/env bash
# Checks the package the way a technician's laptop meets it. Without a package named, it
# first builds one twice (make deb, then again in a fresh folder) and wants the same
# bytes. Then lintian, the desktop entry and AppStream validators, and
# `apt install ./PACKAGE.deb` on a fresh minimal Debian 12 made by
# debootstrap, the installed terminal started offscreen and, under a virtual X server,
# from its menu entry the way a desktop starts it. Needs root and the Debian mirror
# that apt uses here; every chroot step runs in a mount namespace of its own, so nothing
# stays mounted when the script ends, however it ends.
# Usage: packaging/check-deb.sh [PACKAGE.deb [WORK_FOLDER]]
set -euo pipefail
root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
title="KORVEL Pelmora for VMA/VMB-EnOcean"
[ "$(id -u)" -eq 0 ] || { echo "debootstrap and chroot need root" >&2; exit 1; }

step() { printf '\n== %s\n' "$*"; }

if [ $# -eq 0 ]; then
    step "make deb twice: the same commit gives the same bytes"
    [ -z "$(git -C "$root_dir" status --porcelain 2>/dev/null)" ] ||
        echo "note: the work tree has changes that are not committed; the dates are the last commit's"
    rebuild="$root_dir/build/deb-again"
    rm -rf "$rebuild"
    make -C "$root_dir" deb >/dev/null
    make -C "$root_dir" deb DEB_BUILD="$rebuild" >/dev/null
    first="$(ls "$root_dir"/build/deb/*.deb)"
    second="$(ls "$rebuild"/*.deb)"
    if ! cmp "$first" "$second"; then
        diff <(dpkg-deb -c "$first"; dpkg-deb -I "$first" md5sums) \
             <(dpkg-deb -c "$second"; dpkg-deb -I "$second" md5sums) >&2 || true
        exit 1
    fi
    echo "$(basename "$first"): the same $(stat -c %s "$first") bytes twice ($(sha256sum "$first" | cut -c1-16)...)"
    rm -rf "$rebuild"
fi
deb="${1:-$(ls -t "$root_dir"/build/deb/*.deb 2>/dev/null | head -n1 || true)}"
[ -n "$deb" ] && [ -f "$deb" ] || { echo "no package given and none in build/deb: run make deb" >&2; exit 1; }
deb="$(realpath "$deb")"
work="$(realpath -m "${2:-$(dirname "$deb")/check}")"
target="$work/bookworm"

mkdir -p "$work"
step "lintian $(basename "$deb")"
# Lintian warns when it runs as root; as nobody it reads a copy it can reach.
lint="$(mktemp -d)"
trap 'rm -rf "$lint"' EXIT
cp "$deb" "$lint/" && chmod a+r "$lint/$(basename "$deb")" && chown nobody:nogroup "$lint"
if ! setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$lint" TMPDIR="$lint" \
        lintian --info --display-info --pedantic "$lint/$(basename "$deb")" | tee "$work/lintian.txt"; then
    echo "lintian found errors" >&2; exit 1
fi
echo "lintian: $(grep -c '^[EWIPX]:' "$work/lintian.txt" || true) tag(s)"

step "desktop-file-validate"
mkdir -p "$lint/x"
dpkg-deb -x "$deb" "$lint/x"
desktop="$(find "$lint/x/usr/share/applications" -name '*.desktop' | head -n1)"
out="$(desktop-file-validate "$desktop" 2>&1)" || true
[ -z "$out" ] || { echo "$out" >&2; exit 1; }
echo "$(basename "$desktop"): valid"

step "appstreamcli validate"
for m in "$lint"/x/usr/share/metainfo/*.metainfo.xml; do
    appstreamcli validate --no-net --pedantic "$m" || exit 1
done

step "debootstrap a minimal bookworm into $target"
if [ -e "$target" ]; then
    # Earlier runs mounted nothing outside their namespaces; refuse to delete what is.
    if findmnt -rn -o TARGET | grep -q "^$target\(/\|$\)"; then
        echo "something is mounted under $target: unmount it first" >&2; exit 1
    fi
    rm -rf --one-file-system "$target"
fi
debootstrap --variant=minbase bookworm "$target" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
# The same Debian sources apt uses on this machine, so that point-release and security
# updates are there as on a real installation.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    cp /etc/apt/sources.list.d/debian.sources "$target/etc/apt/sources.list.d/"
    rm -f "$target/etc/apt/sources.list"
fi
echo "base system: $(du -sh "$target" | cut -f1)"

# The shell in front keeps the program off PID 1 of the namespace, which gets no signals
# it has not asked for (xvfb-run waits for one); --kill-child takes the whole namespace
# down when the time limit ends unshare.
ns_run() {
    local limit="$1"; shift
    timeout "$limit" unshare --mount --pid --fork --kill-child --mount-proc="$target/proc" \
        chroot "$@"
}
in_root() {
    ns_run 900 "$target" /bin/sh -c '"$@"; exit $?' sh /usr/bin/env -i \
        PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
# A technician's account: an installed program must not need to write beside itself.
as_user() {
    ns_run 120 --userspec=tech:tech "$target" /bin/sh -c '"$@"; exit $?' sh /usr/bin/env -i \
        PATH=/usr/local/bin:/usr/bin:/bin HOME=/home/tech LANG=C.UTF-8 "$@"
}

step "apt install ./$(basename "$deb")"
install -m 644 "$deb" "$target/tmp/"
in_root sh -c "cd /tmp && apt-get update -qq && apt install -y ./$(basename "$deb")" \
    >"$work/apt-install.log" 2>&1 || { tail -n 30 "$work/apt-install.log" >&2; exit 1; }
echo "$(grep -c '^Setting up' "$work/apt-install.log") packages set up"
in_root dpkg -s pelmora | grep -E '^(Status|Version|Depends):'

step "installed files"
exec_line="$(sed -n 's/^Exec=//p' "$target/usr/share/applications/Pelmora.desktop")"
program="${exec_line%% *}"
in_root sh -c "command -v '$program'" | sed 's/^/Exec resolves to: /'
for f in /usr/bin/Pelmora /usr/bin/pelmora /usr/bin/pelmora-boardsim \
         /usr/share/icons/hicolor/scalable/apps/Pelmora.svg /usr/share/man/man1/pelmora.1.gz \
         /usr/share/man/man1/Pelmora.1.gz /usr/share/man/man1/pelmora-boardsim.1.gz \
         /usr/share/metainfo/io.github.korvel.pelmora.metainfo.xml /usr/share/doc/pelmora/copyright; do
    [ -f "$target$f" ] || { echo "missing: $f" >&2; exit 1; }
done
# The install menu belongs on a medium, the virtual board goes by its package's name.
for f in /usr/bin/Lumivane /usr/bin/boardsim /usr/share/man/man1/Lumivane.1.gz; do
    [ ! -e "$target$f" ] || { echo "installed, but does not belong: $f" >&2; exit 1; }
done
for s in 16 22 24 32 48 64 128 256; do
    [ -f "$target/usr/share/icons/hicolor/${s}x${s}/apps/Pelmora.png" ] ||
        { echo "missing: ${s}x${s} icon" >&2; exit 1; }
done
echo "icons and manual pages in place"

step "Pelmora offscreen"
in_root useradd -m tech
rc=0
started=$SECONDS
as_user env QT_QPA_PLATFORM=offscreen timeout --preserve-status 5 "$program" >"$work/offscreen.log" 2>&1 || rc=$?
cat "$work/offscreen.log"
# Still running when timeout sent SIGTERM, which ends it as a close of the window does.
[ $((SECONDS - started)) -ge 5 ] || { echo "Pelmora ended with $rc within 5 s" >&2; exit 1; }
[ "$rc" -eq 0 ] || { echo "Pelmora ended with $rc on SIGTERM" >&2; exit 1; }
settings="$target/home/tech/.config/Pelmora/Pelmora.ini"
[ -f "$settings" ] || { echo "SIGTERM saved no settings in ~/.config/Pelmora/" >&2; exit 1; }
rm -f "$settings" # the menu entry's run below saves them again
echo "Pelmora ran until SIGTERM, then saved its settings and ended with 0"

step "the menu entry under Xvfb"
in_root apt-get install -y -qq --no-install-recommends xvfb xauth x11-utils x11-apps netpbm \
    libglib2.0-bin xdotool >"$work/apt-x.log" 2>&1 || { tail -n 20 "$work/apt-x.log" >&2; exit 1; }
as_user xvfb-run -a -s "-screen 0 800x700x24" sh -c '
    gio launch /usr/share/applications/Pelmora.desktop
    for i in $(seq 150); do
        xwininfo -root -tree | grep -q "$1" && break
        sleep 0.2
    done
    xwininfo -root -tree | grep "$1" || { echo "no window titled $1" >&2; exit 1; }
    sleep 1   # let the first paint land before the picture
    xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > /tmp/menu-entry.png
    # Quit from the File menu, as a user does, so the settings are saved.
    win=$(xdotool search --name "$1" | head -n1)
    xdotool windowfocus --sync "$win" key --delay 200 alt+f q
    # The process is named after the command that started it: pelmora, from the entry.
    for i in $(seq 50); do pgrep -x "[Pp]elmora" >/dev/null || break; sleep 0.2; done
    ! pgrep -x "[Pp]elmora" >/dev/null || { echo "Pelmora did not quit from its menu" >&2; exit 1; }
' sh "$title" >"$work/xvfb.log" 2>&1 || { cat "$work/xvfb.log" >&2; exit 1; }
grep -v '^$' "$work/xvfb.log"
cp "$target/tmp/menu-entry.png" "$work/menu-entry.png"
echo "screenshot: $work/menu-entry.png"
[ -f "$target/home/tech/.config/Pelmora/Pelmora.ini" ] ||
    { echo "no settings saved in ~/.config/Pelmora/" >&2; exit 1; }
echo "settings saved in ~/.config/Pelmora/Pelmora.ini"
as_user Pelmora --version
as_user pelmora -V
as_user pelmora-boardsim --version
as_user pelmora --list-ports || true

step "passed"
