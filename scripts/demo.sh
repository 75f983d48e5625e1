#!/usr/bin/env bash
# Starts a virtual VMB board on COM3 of a demo folder of its own, beside a copy of the
# terminal, so the user's own settings and ports stay untouched; ending the terminal
# ends the board.
set -euo pipefail
build="${1:-build}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
demo="$root/demo"
mkdir -p "$demo/ports"
cp -f "$build/bin/Pelmora" "$demo/Pelmora"

# A newer firmware for the board to update to; every demo starts on the old one, so the
# update always shows in the version the board reports.
firmware="$demo/VMB-EnOcean-C_Ver.200801.hex"
"$build/bin/boardsim" --model VMB --fw-version 200801 --write-firmware "$firmware"

# The line and the flash take the time a real board's do, so an update can be watched.
args=(--model VMB --fw-version 200718 --line-speed 115200 --flash-timing
      --link "$demo/ports/COM3" --ready-file "$demo/board.ready"
      --state "$demo/board.state" --transcript "$demo/board.log")
# Four transmitters already taught: 0x0412AB01 drives output 1, ... 0x0412AB04 output 4.
[ -f "$demo/board.state" ] || args+=(--register 1=0x0412AB01 --register 2=0x0412AB02
                                     --register 3=0x0412AB03 --register 4=0x0412AB04)
rm -f "$demo/board.ready"
if [ -t 0 ]; then
    "$build/bin/boardsim" "${args[@]}" <&0 &
else
    "$build/bin/boardsim" "${args[@]}" --no-stdin &
fi
board=$!
trap 'kill "$board" 2>/dev/null || true; wait "$board" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -f "$demo/board.ready" ] && break; sleep 0.05; done
[ -f "$demo/board.ready" ] || { echo "the virtual board did not come up" >&2; exit 1; }

cat <<MSG
Virtual VMB board on $demo/ports/COM3 (transcript: $demo/board.log).
Press 接続 in the terminal. Type board commands here, for example:
  click 0x0412AB01     press and release the transmitter of output 1
  teach 0x0412AB10     teach a new transmitter while 登録中 is on
  hangup / plug        pull the cable and put it back
  help                 all commands
To update the board's firmware (Ver.200718) to $(basename "$firmware"):
File > ファームウェアの更新 (Firmware Update), File, choose it, Download, Start.
MSG
"$demo/Pelmora"
