#!/usr/bin/env bash
# sva7-sim's default link: made only where nobody else could swap it for a
# link to another device (its folder the user's own and writable by nobody
# else, every folder above it the user's or root's and not writable by others
# unless sticky), held by one simulator at a time, and removed however the
# simulator ends.
# usage: link_folder.sh SIM
set -euo pipefail
sim=$1
runtime=$(mktemp -d "${TMPDIR:-/tmp}/link-folder.XXXXXX")
first=
cleanup() {
  [ -n "$first" ] && kill "$first" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  cat "$runtime/out" 2>/dev/null || true
  exit 1
}

# Runs the simulator with XDG_RUNTIME_DIR=$1 until it ends (at most 5 s).
run_in() {
  local status=0
  XDG_RUNTIME_DIR=$1 timeout 5 "$sim" </dev/null >"$runtime/out" 2>&1 || status=$?
  return "$status"
}

# Refused, saying $2, with XDG_RUNTIME_DIR=$1.
expect_refusal() {
  if run_in "$1"; then
    fail "made its link under $1"
  fi
  grep -qF -- "$2" "$runtime/out" || fail "under $1: no \"$2\""
  [ ! -L "$1/sva7-sim/COM3" ] || fail "left a link under $1"
}

# Starts the simulator in the background with XDG_RUNTIME_DIR=$1 and waits
# for its link; sets first.
start_in() {
  XDG_RUNTIME_DIR=$1 "$sim" </dev/null >"$runtime/first.out" 2>&1 &
  first=$!
  for _ in $(seq 100); do
    [ -L "$1/sva7-sim/COM3" ] && return 0
    kill -0 "$first" 2>/dev/null || break
    sleep 0.05
  done
  cat "$runtime/first.out"
  fail "no link under $1"
}

stop_first() {
  kill "$first"
  wait "$first" || true
  first=
}

# The folder itself.
mkdir -m 0777 "$runtime/sva7-sim"
chmod 0777 "$runtime/sva7-sim"
expect_refusal "$runtime" "only you can write to"
rm -rf "$runtime/sva7-sim"

start_in "$runtime"
made=$(stat -c %a "$runtime/sva7-sim")
stop_first
[ "$made" = 700 ] || fail "the link's folder is $made, not 700"
[ ! -L "$runtime/sva7-sim/COM3" ] || fail "the link is left after SIGTERM"
# SIGQUIT too, without a core dump. Started from a terminal it is not ignored,
# as a script's background command would have it.
XDG_RUNTIME_DIR=$runtime env --default-signal=QUIT "$sim" </dev/null >"$runtime/first.out" 2>&1 &
first=$!
for _ in $(seq 100); do
  [ -L "$runtime/sva7-sim/COM3" ] && break
  sleep 0.05
done
[ -L "$runtime/sva7-sim/COM3" ] || fail "no link under $runtime: $(cat "$runtime/first.out")"
kill -QUIT "$first"
wait "$first"
quit_status=$?
first=
[ "$quit_status" -eq 0 ] || fail "SIGQUIT ended the simulator with status $quit_status"
[ ! -L "$runtime/sva7-sim/COM3" ] || fail "the link is left after SIGQUIT"

# The folders above it.
mkdir -m 0777 "$runtime/open"
chmod 0777 "$runtime/open"
expect_refusal "$runtime/open" "can be written by others and is not sticky"
mkdir -m 0777 "$runtime/open/deeper"
chmod 0755 "$runtime/open/deeper"
expect_refusal "$runtime/open/deeper" "$runtime/open (above"
mkdir -m 1777 "$runtime/sticky"
chmod 1777 "$runtime/sticky"
start_in "$runtime/sticky"
stop_first
if [ "$(id -u)" -eq 0 ]; then
  # As after sudo -E: XDG_RUNTIME_DIR belongs to another user.
  mkdir -m 0700 "$runtime/theirs"
  chown 65534 "$runtime/theirs"
  expect_refusal "$runtime/theirs" "belongs to user 65534"
else
  echo "(not root: the case of a folder of another user is left out)"
fi

# A second simulator on the default link names the first and leaves its link
# alone; on a link of its own it starts.
start_in "$runtime"
link=$(readlink "$runtime/sva7-sim/COM3")
expect_refusal_keeps_link() {
  if run_in "$runtime"; then
    fail "a second simulator took the default link"
  fi
  grep -qF "another sva7-sim (pid $first) is using $runtime/sva7-sim/COM3" "$runtime/out" ||
    fail "the second simulator does not name the first (pid $first)"
  [ "$(readlink "$runtime/sva7-sim/COM3")" = "$link" ] || fail "the first one's link changed"
  kill -0 "$first" || fail "the first simulator ended"
}
expect_refusal_keeps_link
XDG_RUNTIME_DIR=$runtime timeout 5 "$sim" --link "$runtime/COM3-other" </dev/null \
  >"$runtime/out" 2>&1 &
second=$!
for _ in $(seq 100); do
  [ -L "$runtime/COM3-other" ] && break
  sleep 0.05
done
[ -L "$runtime/COM3-other" ] || fail "no second simulator on --link"
kill "$second"
wait "$second" || true
stop_first

# A failure after the link is made still removes it: with one descriptor too
# few, the signal descriptor is the last thing that cannot be had.
after_link=no
for limit in $(seq 3 12); do
  rm -rf "$runtime/sva7-sim"
  status=0
  (ulimit -n "$limit" && XDG_RUNTIME_DIR=$runtime exec timeout 2 "$sim" </dev/null) \
    >"$runtime/out" 2>&1 || status=$?
  [ ! -L "$runtime/sva7-sim/COM3" ] || fail "link left behind with $limit descriptors (status $status)"
  grep -q "signalfd" "$runtime/out" && after_link=yes
  [ "$status" -eq 124 ] && break  # it ran until the timeout stopped it
done
[ "$after_link" = yes ] || fail "no failure after the link was made (the check needs another limit)"
echo "ok"
