#!/usr/bin/env bash
# The Windows program on a port that does not exist: one box that names the
# port and lists the ports the prefix has, its copy on standard error, status 2.
#
# usage: missing_port.sh PROGRAM   (PROGRAM: the generated route-announcer.sh)
set -u
program=$1
readonly kSkip=77
readonly kLimit=60
command -v Xvfb >/dev/null && command -v xdotool >/dev/null ||
  { echo "SKIP: needs Xvfb and xdotool"; exit $kSkip; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wine-missing-port.XXXXXX")
xvfb_pid=
program_pid=
cleanup() {
  local pid
  for pid in "$program_pid" "$xvfb_pid"; do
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

Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in {1..200}; do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || fail "Xvfb gave no display"
export DISPLAY=:$(head -n 1 "$work/display")

COM3_DEVICE=COM250 "$program" >"$work/program.out" 2>&1 </dev/null &
program_pid=$!
deadline=$((SECONDS + kLimit))
until id=$(xdotool search --onlyvisible --name '^route-announcer$' 2>/dev/null | head -n 1) &&
  [ -n "$id" ]; do
  ((SECONDS < deadline)) || fail "no message box titled route-announcer"
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended without a box"
  sleep 0.1
done
# A key that comes before the box takes input is lost: press until it goes.
while xdotool search --onlyvisible --name '^route-announcer$' 2>/dev/null | grep -qx "$id"; do
  ((SECONDS < deadline)) || fail "the box did not go away on Return"
  xdotool windowfocus --sync "$id" key Return 2>/dev/null
  sleep 0.5
done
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
echo "ok (missing_port): exit status 2"
