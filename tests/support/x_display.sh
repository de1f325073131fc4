# shellcheck shell=bash
# An X display of a test's own and the windows on it, for the cases that need a real window or
# a message box (there is no window manager: xdotool gives the focus and sends the keys through
# XTEST). Source this file, then call:
#
#   x_display_start DIR SECONDS   an Xvfb of its own (its display number and log in DIR), which
#                                 answers within SECONDS; exports DISPLAY, sets x_display_pid
#                                 (the caller ends it: x_display_stop, or kill in its cleanup)
#   x_display_stop                ends that Xvfb
#   x_window_wait TITLE SECONDS [PID]
#                                 prints the id of a visible window titled exactly TITLE, waiting
#                                 up to SECONDS; fails sooner once process PID has ended
#   x_box_dismiss ID SECONDS      presses Return in the box ID until it is gone, and fails when
#                                 it is still there after SECONDS
#
# Each function that fails says why on standard error and returns 1; no one waits past its limit.

x_display_pid=

x_display_start() {
  local dir=$1 deadline=$((SECONDS + $2))
  # -displayfd picks a free display, so cases can run side by side. -noreset: by default the
  # server resets when its last client leaves and drops every connection still being set up;
  # the polls below connect and leave again while the program connects, which then fails
  # ("could not connect to display").
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 3>"$dir/display" \
    </dev/null >"$dir/xvfb.log" 2>&1 &
  x_display_pid=$!
  until [ -n "$(head -n 1 "$dir/display" 2>/dev/null)" ]; do
    if ((SECONDS >= deadline)) || ! kill -0 "$x_display_pid" 2>/dev/null; then
      echo "Xvfb gave no display: $(cat "$dir/xvfb.log")" >&2
      return 1
    fi
    sleep 0.05
  done
  DISPLAY=:$(head -n 1 "$dir/display")
  export DISPLAY
  # A program is started only on a display that answers.
  until xdpyinfo >/dev/null 2>&1; do
    if ((SECONDS >= deadline)) || ! kill -0 "$x_display_pid" 2>/dev/null; then
      echo "the display $DISPLAY does not answer: $(cat "$dir/xvfb.log")" >&2
      return 1
    fi
    sleep 0.05
  done
}

x_display_stop() {
  [ -n "$x_display_pid" ] || return 0
  kill "$x_display_pid" 2>/dev/null && wait "$x_display_pid" 2>/dev/null
  x_display_pid=
  return 0
}

x_window_wait() {
  local title=$1 deadline=$((SECONDS + $2)) pid=${3:-} id
  while :; do
    id=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    if ((SECONDS >= deadline)); then
      echo "no window titled \"$title\" within $2 s" >&2
      return 1
    fi
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      echo "no window titled \"$title\": its process ended" >&2
      return 1
    fi
    sleep 0.1
  done
}

# A key that comes before the box takes input is lost, so Return goes again every 2 s until the
# box is gone.
x_box_dismiss() {
  local id=$1 deadline=$((SECONDS + $2)) title polls
  title=$(xdotool getwindowname "$id" 2>/dev/null) || return 0
  while :; do
    xdotool windowfocus --sync "$id" key Return 2>/dev/null
    for ((polls = 0; polls < 20; polls++)); do
      xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | grep -qx "$id" || return 0
      sleep 0.1
    done
    if ((SECONDS >= deadline)); then
      echo "the box \"$title\" did not go away on Return within $2 s" >&2
      return 1
    fi
  done
}
