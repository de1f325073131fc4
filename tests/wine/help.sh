#!/usr/bin/env bash
# The Windows program's --help under Wine says what holds on Windows: port 3 is COM3 unless
# COM3_DEVICE names another port, and the passenger display's SCREEN is a number.
#
# usage: help.sh WINE_RUN PREFIX EXE
set -u
wine_run=$1
prefix=$2
exe=$3
failures=0
# The cases read the English texts, whatever the language of the one who runs them.
export LC_ALL=C.UTF-8

# check NAME COM3_DEVICE EXPECTED_NOW_LINE
check() {
  local out
  out=$(env -u DISPLAY COM3_DEVICE="$2" WINE_RUN_TIMEOUT=60 "$wine_run" --prefix "$prefix" "$exe" \
    --help 2>&1 | tr -d '\r')
  local status=${PIPESTATUS[0]}
  local bad='' line
  [ "$status" -eq 0 ] || bad+=" status $status;"
  for line in \
    "audience the stop and what is being announced; with =SCREEN (a screen's" \
    "number, from 1) it is full screen there. F11 switches full screen." \
    "is set (a port name: COM7, \\\\.\\COM12), else COM3." \
    "Port 3 is now: $3"; do
    grep -qxF -- "$line" <<<"$out" || bad+=" no line \"$line\";"
  done
  grep -qF /dev/ <<<"$out" && bad+=" a Linux device;"
  if [ -n "$bad" ]; then
    echo "FAIL $1:$bad"
    printf '%s\n' "$out"
    failures=$((failures + 1))
  else
    echo "ok $1"
  fi
}

check default "" '"COM3"'
check another_port COM7 '"COM7"'
((failures == 0))
