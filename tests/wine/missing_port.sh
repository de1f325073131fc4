#!/usr/bin/env bash
# The Windows program on a port that does not exist: one box that names the
# port, lists the ports the prefix has and gives one remedy, in Windows terms
# and each of its ways once (Device Manager, setx, the demo's shortcut), its
# copy on standard error, status 2.
#
# usage: missing_port.sh PROGRAM   (PROGRAM: the generated route-announcer.sh)
set -u
program=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/x_display.sh
. "$here/../support/x_display.sh"
readonly kSkip=77
readonly kLimit=60
# The report is read in English, whatever the language of the one who runs it.
export LC_ALL=C.UTF-8
command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v xdpyinfo >/dev/null ||
  { echo "SKIP: needs Xvfb, xdotool and xdpyinfo"; exit $kSkip; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wine-missing-port.XXXXXX")
program_pid=
cleanup() {
  local pid
  for pid in "$program_pid" "$x_display_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL (missing_port): $*"
  cat "$work/program.out" 2>/dev/null
  exit 1
}

x_display_start "$work" 30 2>"$work/display.err" || fail "$(cat "$work/display.err")"

COM3_DEVICE=COM250 "$program" >"$work/program.out" 2>&1 </dev/null &
program_pid=$!
deadline=$((SECONDS + kLimit))
id=$(x_window_wait route-announcer "$kLimit" "$program_pid" 2>"$work/box.err") ||
  fail "no message box: $(cat "$work/box.err")"
x_box_dismiss "$id" $((deadline - SECONDS)) 2>"$work/box.err" || fail "$(cat "$work/box.err")"
while kill -0 "$program_pid" 2>/dev/null; do
  ((SECONDS < deadline)) || fail "the program did not end after the box"
  sleep 0.1
done
wait "$program_pid"
status=$?
program_pid=
[ "$status" -eq 2 ] || fail "exit status $status, wanted 2"
grep -qxF "Cannot open serial port COM3: \"COM250\" does not exist." "$work/program.out" ||
  fail "no report of the missing port"
grep -qE '^(Serial ports on this computer: "COM[0-9]+"|No serial ports were found)' \
  "$work/program.out" || fail "the report lists no ports"
for once in 'setx COM3_DEVICE COM' 'Device Manager' 'Start menu → "Route Announcer demo (no board)"'; do
  [ "$(grep -cF -- "$once" "$work/program.out")" -eq 1 ] || fail "\"$once\" is not in the report once"
done
for never in 'COM3_DEVICE=' '/dev/' 'Connect the board' 'sudo' 'environment.d'; do
  grep -qF -- "$never" "$work/program.out" && fail "the report says \"$never\""
done
echo "ok (missing_port): exit status 2"
