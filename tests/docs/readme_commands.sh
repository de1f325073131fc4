#!/usr/bin/env bash
# Runs the commands of the READMEs (README.md, README.ja.md, ...) and docs/*.md
# that need neither a board nor root, as a reader would, from the top of a
# copy of the checkout whose build/
# holds this build's programs:
# - each line of a block fenced as "sh try" must end with status 0 within
#   two minutes; scripts/run-demo must also show "stop 5 of N" (N the route's
#   stops, from the table the build writes) and end with "status 0", as the
#   README says;
# - the block fenced as "sh try-two-terminals" (one in all the documents) runs
#   its first line as terminal 1, on a pseudo-terminal whose keyboard presses 1
#   every 0.3 s, and its second as terminal 2, once terminal 1 has printed its
#   COM3_DEVICE line and made that link; terminal 2 must end with status 0
#   after the route's last stop.
# A line that several documents share (a translation's) runs once; each README
# has every "sh try" line of README.md.
# scripts/run is not run: it installs and builds again, which scripts/test has
# just done; its last step, scripts/run-demo, is a "sh try" line of its own.
#
# usage: readme_commands.sh SOURCE_DIR BUILD_DIR
set -uo pipefail

source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/readme-commands.XXXXXX")
feeder_pid=
terminal1_pid=
cleanup() {
  [ -n "$feeder_pid" ] && kill "$feeder_pid" 2>/dev/null
  [ -n "$terminal1_pid" ] && kill "$terminal1_pid" 2>/dev/null && wait "$terminal1_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "readme_commands: $*" >&2
  exit 1
}
# shellcheck source=tests/support/route_table.sh
. "$source_dir/tests/support/route_table.sh"
stops=$(route_stop_count "$build_dir/app/route_plays.txt") ||
  fail "no table of the route's plays in $build_dir/app"

# The reader's checkout: copies of the scripts and documents as they are, and this build as
# build/. Copies, not links: a script that finds build/ beside its own folder would reach through
# a link to the source's build/, whatever build this test belongs to.
repo=$work/repo
mkdir -p "$repo/build" "$work/home" "$work/run"
chmod 700 "$work/run"
for entry in scripts packaging docs "$source_dir"/README*.md; do cp -R "$source_dir/${entry##*/}" "$repo/${entry##*/}"; done
# Every part of the build but the sample voices, which the README's lines make in the copy.
for entry in "$build_dir"/*; do
  [ "$(basename "$entry")" = sample-voices ] || ln -s "$entry" "$repo/build/"
done
# Nothing in the copy leads back into the source's tree.
escape=$(find "$repo" -path "$repo/build" -prune -o -type l -print)
[ -z "$escape" ] || fail "links in the copy of the checkout: $escape"
export HOME=$work/home XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen
unset COM3_DEVICE SVA7_BOARD_DEVICE DISPLAY WAYLAND_DISPLAY DEMO_SOUNDS DEMO_SPEED DEMO_DISPLAY

# Blocks as kind<TAB>line, their indentation (a block inside a list item) taken off.
blocks=$work/blocks
awk '
  FNR == 1 { kind = "" }
  match($0, /^ *```/) {
    fence = substr($0, RSTART + RLENGTH); sub(/ +$/, "", fence)
    if (kind != "") { kind = ""; next }
    if (fence == "sh try" || fence == "sh try-two-terminals") { kind = substr(fence, 4); indent = RLENGTH - 3 }
    else { kind = "-" }
    next
  }
  kind != "" && kind != "-" && $0 !~ /^ *$/ { print FILENAME "\t" kind "\t" substr($0, indent + 1) }
' "$source_dir"/README*.md "$source_dir"/docs/*.md >"$work/lines"
cut -f2- "$work/lines" | awk '!seen[$0]++' >"$blocks"
english=$(awk -F'\t' -v f="$source_dir/README.md" '$1 == f && $2 == "try" { print $3 }' "$work/lines")
for readme in "$source_dir"/README*.md; do
  translated=$(awk -F'\t' -v f="$readme" '$1 == f && $2 == "try" { print $3 }' "$work/lines")
  while IFS= read -r line; do
    grep -qxF -- "$line" <<<"$translated" || fail "${readme##*/} has no \"sh try\" line: $line"
  done <<<"$english"
done

tries=$(grep -c '^try	' "$blocks")
terminals=$(grep -c '^try-two-terminals	' "$blocks")
[ "$tries" -ge 4 ] || fail "the documents have $tries \"sh try\" lines; they had at least 4"
[ "$terminals" -eq 2 ] || fail "the documents' \"sh try-two-terminals\" lines are $terminals, not 2"
awk '/^```sh try$/ { block = 1; next } /^```/ { block = 0 } block && /^scripts\/run-demo/ { found = 1 }
  END { exit !found }' "$source_dir/README.md" ||
  fail "README.md has no \"sh try\" line that runs scripts/run-demo"

n=0
while IFS=$'\t' read -r kind line; do
  [ "$kind" = try ] || continue
  n=$((n + 1))
  echo "== $line"
  (cd "$repo" && timeout 120 bash -c "$line") </dev/null >"$work/out.$n" 2>&1
  status=$?
  cat "$work/out.$n"
  [ "$status" -eq 0 ] || fail "status $status from the README's line: $line"
  if [[ $line == scripts/run-demo* ]]; then
    grep -qF "stop 5 of $stops" "$work/out.$n" || fail "scripts/run-demo did not say \"stop 5 of $stops\""
    tail -n 1 "$work/out.$n" | grep -q 'status 0$' || fail "scripts/run-demo did not end with \"status 0\""
  fi
done <"$blocks"

terminal1=$(sed -n 's/^try-two-terminals\t//p' "$blocks" | sed -n 1p)
terminal2=$(sed -n 's/^try-two-terminals\t//p' "$blocks" | sed -n 2p)
echo "== terminal 1: $terminal1"
echo "== terminal 2: $terminal2"
# Terminal 1's keyboard: sensor 1 pressed every 0.3 s, held 200 ms by the simulator.
mkfifo "$work/keys"
(while sleep 0.3; do printf 1; done) >"$work/keys" &
feeder_pid=$!
(cd "$repo" && exec script -qefc "$terminal1" /dev/null) <"$work/keys" >"$work/terminal1" 2>&1 &
terminal1_pid=$!
# The link as terminal 1 printed it, taken in the checkout when relative.
link=
for _ in $(seq 200); do
  link=$(sed -n 's/^COM3_DEVICE=//p' "$work/terminal1" | tr -d '\r' | head -n 1)
  [[ -z $link || $link == /* ]] || link=$repo/$link
  [ -n "$link" ] && [ -e "$link" ] && break
  sleep 0.05
done
if [ -z "$link" ] || [ ! -e "$link" ]; then
  cat "$work/terminal1"
  fail "terminal 1 made no link"
fi
(cd "$repo" && timeout 120 bash -c "$terminal2") </dev/null >"$work/terminal2" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  cat "$work/terminal1" "$work/terminal2"
  fail "status $status from terminal 2: $terminal2"
fi
# sva7-sim ends when the program closes the line, and script with it.
wait "$terminal1_pid"
terminal1_pid=
cat "$work/terminal1" "$work/terminal2"
grep -qF "stop $stops of $stops" "$work/terminal1" ||
  fail "terminal 1's transcript has no \"stop $stops of $stops\""
echo "readme_commands: $n lines and the two terminals ran as the documents say"
