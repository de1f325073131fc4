#!/usr/bin/env bash
# Runs the menu entry's "Demo with the simulator" action from an installed tree
# as the desktop would (its Exec line, the tree's bin first on PATH, a home of
# its own) and checks that it ends with status 0 and leaves no process behind.
#
# usage: check_demo.sh PREFIX_DIR CASE
#   PREFIX_DIR  the installed tree's prefix (holding bin/ and share/), e.g.
#               an unpacked package's usr/
#   CASE        route: offscreen, silent and fast, to the end of the route;
#               close: under Xvfb at the menu's own pace, with the sample voices
#               made as the menu launch makes them, the window closed at stop 2
#               (skipped, status 77, without Xvfb, xdotool, xdpyinfo or python3);
#               heard: offscreen, to the end of the route, with the sample voices the
#               tree carries played through a private PulseAudio with a null sink,
#               and espeak-ng and lame out of reach: every file of every play
#               from the tree's voices, heard to its end (skipped without pulseaudio)
set -uo pipefail
prefix=$(cd "$1" && pwd)
case_name=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/x_display.sh
. "$here/../tests/support/x_display.sh"
# shellcheck source=tests/support/route_table.sh
. "$here/../tests/support/route_table.sh"
readonly kSkip=77 kRouteLimit=60 kCloseLimit=90

work=$(mktemp -d)
demo_pid=
sim_pid=
pulse_pid=
cleanup() {
  # Whatever the demo left, so that a failed case leaves nothing either (the
  # simulator has a session of its own).
  [ -n "$demo_pid" ] && pkill -KILL -s "$demo_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill -KILL "$sim_pid" 2>/dev/null
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid"
  x_display_stop
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL (demo $case_name): $*"
  echo "--- demo output"
  cat "$work/out" "$work/err" 2>/dev/null
  exit 1
}
# The route, from the table the tree carries.
table=$prefix/share/route-announcer/route_plays.txt
stops=$(route_stop_count "$table") || fail "no table of the route's plays at $table"
guidance=$(route_list "$table" guidance)

desktop=$prefix/share/applications/route-announcer.desktop
exec_line=$(awk '/^\[/ { in_demo = ($0 == "[Desktop Action demo]") }
                 in_demo && /^Exec=/ { sub(/^Exec=/, ""); print; exit }' "$desktop")
[ -n "$exec_line" ] || fail "no Exec in the demo action of $desktop"
read -ra command <<<"$exec_line"

export PATH=$prefix/bin:$PATH HOME=$work/home XDG_RUNTIME_DIR=$work
unset XDG_DATA_HOME DEMO_SOUNDS DEMO_SPEED WAYLAND_DISPLAY
mkdir -p "$HOME"
case $case_name in
  route)
    unset DISPLAY
    export QT_QPA_PLATFORM=offscreen DEMO_SOUNDS= DEMO_SPEED=20
    limit=$kRouteLimit
    ;;
  heard)
    command -v pulseaudio >/dev/null || { echo "SKIP: needs pulseaudio"; exit $kSkip; }
    unset DISPLAY
    export QT_QPA_PLATFORM=offscreen DEMO_SPEED=20
    # The files play at their own pace: about 35 s.
    limit=$kCloseLimit
    # No voice maker: only what the tree carries is played.
    mkdir -p "$work/bin"
    for tool in espeak-ng lame; do
      printf '#!/bin/sh\necho "%s: not here" >&2\nexit 127\n' "$tool" >"$work/bin/$tool"
      chmod +x "$work/bin/$tool"
    done
    export PATH=$work/bin:$PATH
    # A sound server of this case's own, which plays in real time into nothing.
    pulse=$work/pulse
    mkdir -p "$pulse"
    HOME=$pulse XDG_RUNTIME_DIR=$pulse XDG_CONFIG_HOME=$pulse pulseaudio -n --daemonize=no \
      --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes -L module-null-sink \
      -L "module-native-protocol-unix socket=$pulse/native auth-anonymous=1" \
      </dev/null >"$work/pulse.log" 2>&1 &
    pulse_pid=$!
    deadline=$((SECONDS + 30))
    until [ -S "$pulse/native" ]; do
      ((SECONDS < deadline)) && kill -0 "$pulse_pid" 2>/dev/null ||
        fail "pulseaudio did not start: $(cat "$work/pulse.log")"
      sleep 0.05
    done
    export PULSE_SERVER=unix:$pulse/native
    ;;
  close)
    for tool in Xvfb xdotool xdpyinfo python3; do
      command -v "$tool" >/dev/null || { echo "SKIP: needs $tool"; exit $kSkip; }
    done
    x_display_start "$work" 30 2>"$work/display.err" || fail "$(cat "$work/display.err")"
    export QT_QPA_PLATFORM=xcb
    limit=$kCloseLimit
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac

# In a session of its own, so that whatever it starts can be found afterwards.
setsid "${command[@]}" </dev/null >"$work/out" 2>"$work/err" &
demo_pid=$!

# Waits up to $1 seconds for the fixed text $2 in the demo's output.
wait_for_output() {
  local deadline=$((SECONDS + $1))
  until grep -qF -- "$2" "$work/out"; do
    ((SECONDS < deadline)) && kill -0 "$demo_pid" 2>/dev/null || fail "no \"$2\" in the output"
    sleep 0.05
  done
}

if [ "$case_name" = close ]; then
  wait_for_output "$kCloseLimit" "* stop 2 of $stops"
  program=$(pgrep -s "$demo_pid" -x route-announcer) || fail "no route-announcer in the demo's session"
  window=$(xdotool search --onlyvisible --pid "$program" 2>/dev/null | head -n 1)
  [ -n "$window" ] || fail "route-announcer shows no window"
  python3 "$here/../tests/e2e/close_window.py" "$window" || fail "could not ask the window to close"
fi

deadline=$((SECONDS + limit))
while kill -0 "$demo_pid" 2>/dev/null; do
  ((SECONDS < deadline)) || fail "the demo did not end within $limit s"
  [ -n "$sim_pid" ] || sim_pid=$(pgrep -x -P "$demo_pid" sva7-sim)
  sleep 0.05
done
wait "$demo_pid"
status=$?
[ "$status" -eq 0 ] || fail "the demo ended with status $status"
left=$(ps -o pid=,args= -s "$demo_pid")
demo_pid_left=$demo_pid
demo_pid=
[ -z "$left" ] || { demo_pid=$demo_pid_left; fail "left behind: $left"; }
if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then fail "left the simulator behind"; fi
sim_pid=

grep -qF "* line closed" "$work/out" || fail "the simulator did not see the line closed"
[ ! -e "$HOME/.local/share/route-announcer" ] || fail "the demo made a copy in $HOME/.local/share"
voices=$prefix/share/route-announcer/sample-voices
if [ "$case_name" != close ]; then
  grep -qF "* stop $stops of $stops" "$work/out" || fail "the route did not reach stop $stops"
fi
if [ "$case_name" = close ] && [ -s "$voices/$guidance" ]; then
  grep -qF "* sounds from $voices" "$work/out" || fail "the simulator does not play the sample voices"
  # No sound server here (a runtime folder of its own): said once, on stderr, as it starts.
  if grep -qF "* sounds from $voices to nowhere (null): no sound server" "$work/out"; then
    said=$(grep -c "^route-announcer-demo: the route is shown but not heard: no sound server" "$work/err")
    [ "$said" -eq 1 ] || fail "the missing sound server was said $said times on stderr"
  fi
fi
if [ "$case_name" = heard ]; then
  grep -qF "* sounds from $voices" "$work/out" || fail "the simulator does not play $voices"
  grep -q "no sound server\|sound server went away\|cannot be played" "$work/out" "$work/err" &&
    fail "not all of it was heard"
  # Each play's files, heard to their end: one line for each PLAY, every file of the route
  # among them.
  plays=$(grep -c ' → PLAY ' "$work/out")
  heard=$(grep -c ' \* audio played to its end after ' "$work/out")
  [ "$plays" -gt "$stops" ] && [ "$heard" -eq "$plays" ] || fail "$heard plays heard to their end of $plays"
  files=$(sed -n 's/.* → PLAY //p' "$work/out" | tr ',' '\n' | sort -u | wc -l)
  named=$(route_files "$table" | wc -l)
  [ "$files" -eq "$named" ] || fail "$files of the $named files played"
fi
echo "demo $case_name: status 0, nothing left behind"
