#!/usr/bin/env bash
# The passenger display beside Form1 at 96, 120, 144 and 192 DPI under Wine, each on a screen
# where Form1 and a display at its own size do not both fit side by side: the window test that
# checks the display lies beside Form1, inside the work area and never over it, run at each DPI
# (the registry's LogPixels) on an Xvfb of that screen's size, in a prefix of its own.
#
# usage: display_dpi.sh PREFIX WIN32_TESTS_EXE
set -u
here=$(dirname "$(realpath "$0")")
# shellcheck source=wine-env.sh
. "$here/wine-env.sh"
[ $# -eq 2 ] || { echo "usage: $0 PREFIX WIN32_TESTS_EXE" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "SKIP: needs Xvfb"; exit 77; }
wine_env "$1"
exe=$2
test_name=Win32WindowTest.ThePassengerDisplayIsScaledLikeForm1AndLiesBesideItOnItsScreen
failures=0

wine_prefix_ensure || exit 1

xvfb_pid=
stop_xvfb() {
  [ -n "$xvfb_pid" ] || return 0
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
}
trap 'wine_server_stop; stop_xvfb' EXIT

# case DPI SCREEN
case_at() {
  local dpi=$1 screen=$2 out status number
  wine_server_stop
  stop_xvfb
  local fd_file=$WINE_LOG_DIR/dpi-xvfb.display
  rm -f "$fd_file"
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$fd_file" </dev/null \
    >>"$WINE_LOG_DIR/dpi-xvfb.log" 2>&1 &
  xvfb_pid=$!
  for ((tries = 0; tries < 600; tries++)); do
    [ -s "$fd_file" ] && break
    sleep 0.05
  done
  number=$(head -n 1 "$fd_file" 2>/dev/null)
  [ -n "$number" ] || { echo "FAIL $dpi DPI: Xvfb did not start"; failures=$((failures + 1)); return; }
  export DISPLAY=:$number
  wine_server_start 30 || { failures=$((failures + 1)); return; }
  # Read when a process of the prefix first asks for the DPI: set with the server up, before
  # the test starts.
  wine_run 60 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    >/dev/null 2>&1
  out=$(wine_run 120 "$exe" --gtest_filter="$test_name" 2>&1 | tr -d '\r')
  status=$?
  if [ "$status" -ne 0 ] || ! grep -q "^DPI $dpi, " <<<"$out" ||
    ! grep -q '^\[  PASSED  \] 1 test' <<<"$out"; then
    echo "FAIL $dpi DPI on $screen (status $status):"
    printf '%s\n' "$out"
    failures=$((failures + 1))
  else
    echo "ok $dpi DPI on $screen: $(grep "^DPI $dpi, " <<<"$out")"
  fi
}

case_at 96 1024x768
case_at 120 1366x768
case_at 144 1024x768
case_at 192 1920x1080
((failures == 0))
