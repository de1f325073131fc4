#!/usr/bin/env bash
# Runs route-announcer once through its route.
#
# usage: tools/run-demo.sh [BUILD_DIR]     (or BUILD_DIR=..., default build/)
#
# With COM3_DEVICE set, the program talks to the real board on that device.
# Otherwise sva7-sim plays the board and rides the route by itself (sensor 2
# after every third stop), and its transcript of the line is shown as it goes.
# It plays the board's sound files from DEMO_SOUNDS (default BUILD_DIR/sample-voices,
# when it is there; empty: none) through the sound server, silently without one.
# The passenger display opens beside the window: DEMO_DISPLAY=SCREEN puts it
# full screen on that screen (a number from 1 or a name), DEMO_DISPLAY=off
# leaves it out. The windows are offscreen when there is no display. Ends after
# the tenth stop with route-announcer's exit status.
set -u

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD_DIR:-$here/../build}}
program=$build/app/route-announcer
sim=$build/tools/sva7-sim

[ -x "$program" ] || { echo "run-demo: no $program (build first)" >&2; exit 2; }
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi

case ${DEMO_DISPLAY:-} in
  "") display_args=(--passenger-display) ;;
  off) display_args=() ;;
  *) display_args=("--passenger-display=$DEMO_DISPLAY") ;;
esac

if [ -n "${COM3_DEVICE:-}" ]; then
  echo "run-demo: the board on $COM3_DEVICE"
  exec "$program" "${display_args[@]}"
fi

[ -x "$sim" ] || { echo "run-demo: no $sim (build first)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/sva7-demo.XXXXXX")
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Half a second per file: quick, and still slow enough to follow. Sound files
# play at their own speed.
sounds=${DEMO_SOUNDS-$build/sample-voices}
sound_args=()
if [ -n "$sounds" ] && [ -d "$sounds" ]; then
  sound_args=(--sounds "$sounds")
  echo "run-demo: the board's sound files from $sounds"
fi
mkfifo "$work/out"
"$sim" --auto --speed "${DEMO_SPEED:-2}" "${sound_args[@]}" --link "$work/COM3" <"/dev/null" >"$work/out" &
sim_pid=$!
exec 3<"$work/out"
IFS= read -r first <&3 || { echo "run-demo: sva7-sim did not start" >&2; exit 1; }
device=${first#COM3_DEVICE=}
# The transcript goes on to the terminal while the program runs.
cat <&3 &
exec 3<&-

echo "run-demo: simulated board on $device"
COM3_DEVICE=$device "$program" "${display_args[@]}"
status=$?
# sva7-sim ends by itself when the program closes the line.
wait "$sim_pid"
sim_pid=
wait
echo "run-demo: route-announcer ended with status $status"
exit "$status"
