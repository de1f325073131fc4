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
#             SIGNAL-TARGET (SIGNAL term, int or hup; TARGET launcher, program
#             or group, the launcher's process group as a terminal's Ctrl+C or
#             hangup reaches it): a stop, in each phase of the route in turn
#             (the simulator just started, the guidance, stop 3, the stop
#             requested by sensor 2), which ends the program, then the
#             simulator, and the demo with status 0 and nothing on stderr.
# Each runs in a session of its own, so that what it leaves behind is found
# (the simulator, in a session of its own, by its pid). The limits guard
# against hangs only; nothing is timed.
set -u
launcher=$1
build=$2
case_name=$3
readonly kLimit=60

work=$(mktemp -d "${TMPDIR:-/tmp}/launcher-$case_name.XXXXXX")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/session.sh
. "$here/session.sh"
# shellcheck source=tests/support/route_table.sh
. "$here/../support/route_table.sh"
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
sim=
# Starts the launcher in a session of its own: sid.
start_launcher() {
  : >"$work/out"
  : >"$work/err"
  # A command started in the background by a script ignores SIGINT, and a shell
  # cannot trap what it was started ignoring; from a terminal it is not ignored.
  setsid env --default-signal=INT bash "$launcher" "$build" </dev/null >"$work/out" 2>"$work/err" &
  sid=$!
  sim=
}
# Waits for the launcher's end: status.
wait_end() {
  local deadline=$((SECONDS + kLimit))
  while kill -0 "$sid" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "the launcher did not end within $kLimit s"
    sleep 0.05
  done
  wait "$sid"
  status=$?
  local left
  left=$(ps -o pid=,args= -s "$sid")
  [ -z "$left" ] || fail "left behind: $left"
  if [ -n "$sim" ] && kill -0 "$sim" 2>/dev/null; then
    fail "left the simulator behind: $(ps -o pid=,args= -p "$sim")"
  fi
}

case $case_name in
  no_screen | no_x_server)
    if [ "$case_name" = no_screen ]; then
      unset DISPLAY
      export QT_QPA_PLATFORM=offscreen DEMO_DISPLAY=99
    else
      # A display number with neither a socket nor a lock file: no X server there.
      for n in {240..299}; do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
      done
      export DISPLAY=:$n
      unset QT_QPA_PLATFORM
    fi
    start_launcher
    wait_end
    [ "$status" -eq 2 ] || fail "status $status, wanted 2"
    # The program ended before it opened the line; the simulator, which would
    # have waited for ever for it, was ended at once.
    grep -q ' \* line opened$' "$work/out" && fail "the program opened the line"
    grep -q ' \* stopped by Terminated$' "$work/out" || fail "the simulator was not ended"
    grep -qx "[a-z-]*: route-announcer ended with status 2" "$work/out" ||
      fail "no line giving the program's status"
    echo "launcher $case_name: status $status, nothing left behind"
    exit 0
    ;;
  term-* | int-* | hup-*) ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac

signal=${case_name%%-*}
signal=${signal^^}
target=${case_name#*-}
case $target in launcher | program | group) ;; *) echo "unknown target $target" >&2; exit 2 ;; esac
unset DISPLAY
# A quarter of a second per file: stop 3 comes a second or two in.
export QT_QPA_PLATFORM=offscreen DEMO_SPEED=4

# The route, from the table the build writes (ctest names it in ROUTE_PLAYS).
table=${ROUTE_PLAYS:?should name the table of the route plays that the build writes}
stops=$(route_stop_count "$table") || fail "no table of the route's plays at $table"
# The phases, each "NAME<TAB>what the transcript shows when it has come" (none: the simulator
# has started).
phases=$(printf '%s\t%s\n' start '' guidance " → PLAY $(route_list "$table" guidance)" \
  stop3 " * stop 3 of $stops" requested ' * stop requested (sensor 2)')
while IFS=$'\t' read -r phase mark; do
  start_launcher
  deadline=$((SECONDS + kLimit))
  # The simulator and the program, as they come.
  program=
  until [ -n "$sim" ] && { [ -z "$mark" ] || grep -qF -- "$mark" "$work/out"; } &&
        { [ "$target" != program ] || [ -n "$program" ]; }; do
    ((SECONDS < deadline)) && kill -0 "$sid" 2>/dev/null || fail "$phase: never came to the phase"
    [ -n "$sim" ] || sim=$(pgrep -x -P "$sid" sva7-sim)
    [ -n "$program" ] || program=$(pgrep -x -s "$sid" route-announcer)
    sleep 0.02
  done
  case $target in
    launcher) kill -"$signal" "$sid" ;;
    program) kill -"$signal" "$program" ;;
    group) kill -"$signal" -- -"$sid" ;;
  esac
  wait_end
  [ "$status" -eq 0 ] || fail "$phase: status $status, wanted 0"
  [ ! -s "$work/err" ] || fail "$phase: something was reported"
  grep -qF "* stop $stops of $stops" "$work/out" && fail "$phase: the route went on after the signal"
  # The program was ended first: once it had the line, the simulator saw it closed.
  if grep -q ' \* line opened$' "$work/out"; then
    grep -q ' \* line closed$' "$work/out" || fail "$phase: the simulator did not see the line closed"
    grep -qx "[a-z-]*: route-announcer ended with status 0" "$work/out" ||
      fail "$phase: no line giving the program's status"
  fi
  echo "launcher $case_name, $phase: status 0, nothing reported or left behind"
done <<<"$phases"
