#!/usr/bin/env bash
# The demo launcher (scripts/run-demo, and route-announcer-demo as the build
# makes it for its tree: one launcher) against the real programs, judged by
# its exit status and the processes it leaves.
#
# usage: launcher.sh LAUNCHER BUILD_DIR CASE
#   LAUNCHER  scripts/run-demo (given BUILD_DIR) or BUILD_DIR/route-announcer-demo
#   CASE      no_screen: DEMO_DISPLAY names a screen that is not there, so the
#             program ends with status 2 before it opens the line;
#             no_x_server: DISPLAY names an X display where nothing listens;
#             term, int, hup: the signal while the guidance plays (for 100 s),
#             which ends both programs at once: status 128 + the signal's number.
# Each runs in a session of its own, so that what it leaves behind is found.
# The limits guard against hangs only; nothing is timed.
set -u
launcher=$1
build=$2
case_name=$3
readonly kLimit=60

work=$(mktemp -d "${TMPDIR:-/tmp}/launcher-$case_name.XXXXXX")
sid=
cleanup() {
  local pid
  # Whatever the session still holds, by pid, so a failed case leaves nothing either.
  if [ -n "$sid" ]; then
    for pid in $(ps -o pid= -s "$sid" 2>/dev/null); do
      kill -KILL "$pid" 2>/dev/null
    done
  fi
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL (launcher $case_name): $*"
  echo "--- output"
  cat "$work/out" 2>/dev/null
  echo "--- errors"
  cat "$work/err" 2>/dev/null
  echo "--- processes"
  [ -n "$sid" ] && ps -o pid=,stat=,args= -s "$sid"
  exit 1
}

# Prints what runs in the session: "COMMAND" lines, sorted.
session_commands() {
  ps -o comm= -s "$sid" 2>/dev/null | sort
}

export HOME=$work/home XDG_RUNTIME_DIR=$work DEMO_SOUNDS=
unset DEMO_DISPLAY DEMO_SPEED WAYLAND_DISPLAY COM3_DEVICE XDG_DATA_HOME
mkdir -p "$HOME"
expected_status=
signal=
case $case_name in
  no_screen)
    unset DISPLAY
    export QT_QPA_PLATFORM=offscreen DEMO_DISPLAY=99
    expected_status=2
    ;;
  no_x_server)
    # A display number with neither a socket nor a lock file: no X server there.
    for n in {240..299}; do
      [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    export DISPLAY=:$n
    unset QT_QPA_PLATFORM
    expected_status=2
    ;;
  term | int | hup)
    unset DISPLAY
    # A file plays 100 s: the route is far from over when the signal comes.
    export QT_QPA_PLATFORM=offscreen DEMO_SPEED=0.01
    signal=${case_name^^}
    expected_status=$((128 + $(kill -l "$signal")))
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac

# A command started in the background by a script ignores SIGINT, and a shell
# cannot trap what it was started ignoring; from a terminal it is not ignored.
setsid env --default-signal=INT bash "$launcher" "$build" </dev/null >"$work/out" 2>"$work/err" &
sid=$!

if [ -n "$signal" ]; then
  deadline=$((SECONDS + kLimit))
  until grep -q ' → PLAY annai\.mp3$' "$work/out"; do
    ((SECONDS < deadline)) && kill -0 "$sid" 2>/dev/null || fail "the guidance was never sent"
    sleep 0.05
  done
  running=$(session_commands | grep -x -e route-announcer -e sva7-sim | tr '\n' ' ')
  [ "$running" = "route-announcer sva7-sim " ] || fail "before the signal, running: $running"
  kill -"$signal" "$sid"
fi

deadline=$((SECONDS + kLimit))
while kill -0 "$sid" 2>/dev/null; do
  ((SECONDS < deadline)) || fail "the launcher did not end within $kLimit s"
  sleep 0.05
done
wait "$sid"
status=$?
[ "$status" -eq "$expected_status" ] || fail "status $status, wanted $expected_status"
left=$(ps -o pid=,args= -s "$sid")
[ -z "$left" ] || fail "left behind: $left"

if [ -n "$signal" ]; then
  # Both were ended long before the guidance was over.
  grep -q '\* stop 1 of 10' "$work/out" && fail "the route went on after the signal"
  grep -qE ' \* (line closed|stopped by Terminated)$' "$work/out" || fail "the simulator was not ended"
else
  # The program ended before it opened the line; the simulator, which would
  # have waited for ever for it, was ended at once.
  grep -q ' \* line opened$' "$work/out" && fail "the program opened the line"
  grep -q ' \* stopped by Terminated$' "$work/out" || fail "the simulator was not ended"
  grep -qx "[a-z-]*: route-announcer ended with status $expected_status" "$work/out" ||
    fail "no line giving the program's status"
fi
echo "launcher $case_name: status $status, nothing left behind"
