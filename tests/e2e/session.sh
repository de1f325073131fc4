# shellcheck shell=bash
# For the cases that run what they test in a session of its own, in a folder
# of their own. Source this file once `work` names that folder, and set `sid`
# to the session's id (its leader's pid) once it is started: on exit, every
# process still in the session is killed by its pid, so that a failed case
# leaves nothing either, what the case started is waited for, and `work` is
# removed.

sid=
session_cleanup() {
  # Only the shell itself: a child killed before it has become the program it starts runs
  # this trap too.
  [ "$BASHPID" = "$$" ] || return
  local pid
  if [ -n "$sid" ]; then
    for pid in $(ps -o pid= -s "$sid" 2>/dev/null); do
      kill -KILL "$pid" 2>/dev/null
    done
  fi
  wait 2>/dev/null
  rm -rf "$work"
}
trap session_cleanup EXIT
