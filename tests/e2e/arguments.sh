#!/usr/bin/env bash
# route-announcer's command line and its check for a display, as a table:
# arguments, environment, exit status, and what standard output and standard
# error must say.
#
# usage: arguments.sh PROGRAM VERSION
set -u

program=$1
version=$2
failures=0
# The cases read the English texts, whatever the language of the one who runs them.
export LC_ALL=C.UTF-8
work=$(mktemp -d "${TMPDIR:-/tmp}/arguments.XXXXXX")
listener=
# The shell itself only: a child killed before it has become the program it starts runs it too.
trap '[ "$BASHPID" != "$$" ] || { [ -n "$listener" ] && kill "$listener" 2>/dev/null; rm -rf "$work"; }' EXIT

# check NAME STATUS OUT_PATTERN ERR_PATTERN [ENV...] -- ARGS...
# The patterns are extended regular expressions over the whole output; an empty
# one means nothing was written there.
check() {
  local name=$1 want=$2 out_re=$3 err_re=$4
  shift 4
  local env_args=()
  while [ "$1" != -- ]; do env_args+=("$1"); shift; done
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen COM3_DEVICE=/nonexistent/tty \
    env "${env_args[@]}" "$program" "$@" >"$work/out" 2>"$work/err" </dev/null
  local status=$?
  local out err
  out=$(cat "$work/out") err=$(cat "$work/err")
  local bad=
  [ "$status" -eq "$want" ] || bad+=" status $status, wanted $want;"
  if [ -z "$out_re" ]; then [ -z "$out" ] || bad+=" unexpected stdout;"
  else [[ $out =~ ^($out_re)$ ]] || bad+=" stdout does not match;"; fi
  if [ -z "$err_re" ]; then [ -z "$err" ] || bad+=" unexpected stderr;"
  else [[ $err =~ ^($err_re)$ ]] || bad+=" stderr does not match;"; fi
  if [ -n "$bad" ]; then
    echo "FAIL $name:$bad"
    echo "--- stdout"; cat "$work/out"; echo "--- stderr"; cat "$work/err"
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}

any='(.|'$'\n'')*'
usage_out="usage: route-announcer $any"
unexpected() { echo "route-announcer: unexpected argument \"$1\""$'\n'"usage: route-announcer $any"; }

check version 0 "route-announcer ${version//./\\.}" '' -- --version
check help 0 "$usage_out" '' -- --help
check short_help 0 "$usage_out" '' -- -h
check unknown 2 '' "$(unexpected x)" -- x
# The device as it will be opened: a bare name is taken in the working
# directory, and /dev's device by that name is offered; bytes that would not
# show, or would break the line, are shown as the reports show them.
here=$(printf '%s' "$PWD" | sed 's/[][\.*^$+?(){}|]/\\&/g')
now() { echo "usage: route-announcer $any"$'\n'"Port 3 is now: $1"$'\n'"$any"; }
# /dev/null and /dev/tty are there, but no serial lines: nothing is suggested.
check help_bare_name 0 "$(now '"'"$here"'/null"')" '' COM3_DEVICE=null -- --help
check help_bare_tty 0 "$(now '"'"$here"'/tty"')" '' COM3_DEVICE=tty -- --help
check help_relative 0 "$(now '"'"$here"'/sub/ttyUSB0"')" '' COM3_DEVICE=sub/ttyUSB0 -- --help
check help_trailing_blank 0 "$(now '"/dev/ttyS0 "')" '' "COM3_DEVICE=/dev/ttyS0 " -- --help
check help_unprintable 0 "$(now '"/tmp/a\\nb\\xFF\\x01"')" '' COM3_DEVICE=$'/tmp/a\nb\xff\x01' -- --help
check help_with_more 2 '' "$(unexpected x)" -- --help x
check version_with_more 2 '' "$(unexpected --help)" -- --version --help
check two_unknown 2 '' "$(unexpected -v)" -- -v --help
check display_with_more 2 '' "$(unexpected x)" -- --passenger-display x
check display_empty_screen 2 '' "$(unexpected --passenger-display=)" -- --passenger-display=
# A screen that is not there: the screens there are, by number and name.
check display_unknown_screen 2 '' \
  "$any"'route-announcer: no screen "9" for the passenger display; the screens are 1( "[^"]*")? [0-9]+x[0-9]+\. Give a number or a name\.' \
  -- --passenger-display=9
# No display and no platform chosen: one line that names all three, status 2.
check no_display 2 '' \
  'route-announcer: no display: [^'$'\n'']*DISPLAY[^'$'\n'']*WAYLAND_DISPLAY[^'$'\n'']*QT_QPA_PLATFORM=offscreen[^'$'\n'']*' \
  -u QT_QPA_PLATFORM --
check empty_platform_is_none 2 '' 'route-announcer: no display: [^'$'\n'']*' QT_QPA_PLATFORM= --
# A display that does not answer: one line of ours, status 2, no abort.
check display_not_answering 2 '' \
  "$any"'route-announcer: the window cannot be shown \(DISPLAY=:65000, [^'$'\n'']*QT_QPA_PLATFORM=offscreen' \
  -u QT_QPA_PLATFORM DISPLAY=:65000 --
# Nothing listens there (a forwarding whose ssh login has ended): found before
# the toolkit starts, so ours is the only line, and it says what to do.
gone='route-announcer: the window cannot be shown \(DISPLAY=%s, WAYLAND_DISPLAY=, QT_QPA_PLATFORM=\): '
gone+='no X server answers there\. Over ssh, log in with ssh -X \(or ssh -Y\) [^'$'\n'']*; '
gone+='without a window use QT_QPA_PLATFORM=offscreen'
# shellcheck disable=SC2059
check display_gone_local 2 '' "$(printf "$gone" :65000)" -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=:65000 --
# A TCP display like ssh's localhost:10.0, on a port held bound but not listening: refused for certain.
held=$(mktemp -u "$work/held.XXXXXX")
python3 -c '
import socket, sys, time
refusing = socket.socket(); refusing.bind(("127.0.0.1", 0))
accepting = socket.socket(); accepting.bind(("127.0.0.1", 0)); accepting.listen(8)
print(refusing.getsockname()[1] - 6000, accepting.getsockname()[1] - 6000, flush=True)
while True:
    connection, _ = accepting.accept()
    connection.close()
' >"$held" &
listener=$!
for _ in {1..200}; do [ -s "$held" ] && break; sleep 0.05; done
read -r refusing accepting <"$held"
check display_gone_tcp 2 '' "$(printf "$gone" "127.0.0.1:$refusing.0")" \
  -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY "DISPLAY=127.0.0.1:$refusing.0" --
# Something answers but is no X server that lets us in: the toolkit's lines,
# then ours, which says what to do too.
check display_refuses_us 2 '' \
  "$any"'route-announcer: the window cannot be shown \(DISPLAY=127\.0\.0\.1:'"$accepting"', [^'$'\n'']*\)\. Over ssh, log in with ssh -X [^'$'\n'']*QT_QPA_PLATFORM=offscreen' \
  -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY "DISPLAY=127.0.0.1:$accepting" --
kill "$listener"
wait "$listener" 2>/dev/null
listener=

((failures == 0))
