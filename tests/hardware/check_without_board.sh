#!/usr/bin/env bash
# The hardware check as a user without a display runs it, with no real board:
#   check_without_board.sh BOARD_HANDSHAKE SVA7_SIM
# - SVA7_BOARD_DEVICE naming a device that is not there: status 1, and the advice names
#   SVA7_BOARD_DEVICE, the variable the user set, never COM3_DEVICE;
# - SVA7_BOARD_DEVICE naming sva7-sim's link, with neither DISPLAY, WAYLAND_DISPLAY nor
#   QT_QPA_PLATFORM set: the handshake and one play pass, status 0.
set -uo pipefail
check=$1
sim=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/hardware-check.XXXXXX")
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM COM3_DEVICE

SVA7_BOARD_DEVICE=$work/no-such-adapter "$check" >"$work/missing.out" 2>&1 </dev/null
status=$?
cat "$work/missing.out"
[ "$status" -eq 1 ] || fail "a missing device ended with status $status, not 1"
grep -q "SVA7_BOARD_DEVICE names \"$work/no-such-adapter\", which does not exist" \
  "$work/missing.out" || fail "the advice does not say SVA7_BOARD_DEVICE names a missing device"
! grep -q COM3_DEVICE "$work/missing.out" || fail "the advice names COM3_DEVICE"

"$sim" --link "$work/COM3" --play-ms 50 --transcript "$work/transcript" >"$work/sim.out" 2>&1 \
  </dev/null &
sim_pid=$!
for _ in {1..200}; do
  [ -L "$work/COM3" ] && break
  sleep 0.05
done
[ -L "$work/COM3" ] || fail "sva7-sim made no link: $(cat "$work/sim.out")"
SVA7_BOARD_DEVICE=$work/COM3 timeout 60 "$check" >"$work/board.out" 2>&1 </dev/null
status=$?
cat "$work/board.out"
[ "$status" -eq 0 ] || fail "against sva7-sim, without a display: status $status"
grep -q "the board accepted PLAY annai.mp3 and reported its end" "$work/board.out" ||
  fail "the check did not report the play"
echo "the hardware check names SVA7_BOARD_DEVICE and runs without a display"
