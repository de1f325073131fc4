#!/usr/bin/env bash
# The sample-voice maker cut short, and made again.
#
# usage: voice_maker.sh MAKER LAUNCHER CASE
#   MAKER     scripts/make-sample-voices
#   LAUNCHER  the build tree's route-announcer-demo, which makes the voices on first use
#   CASE      int, term, hup: the maker gets the signal while it speaks the third voice;
#             launcher: the demo gets SIGTERM then, with its status 0;
#             partial: the demo, given a folder an older maker left with two
#             voices and no stamp, makes the set again before its route.
# Then the maker runs again and makes every file the route names (partial: finds them made),
# from the table the build writes (ROUTE_PLAYS). The third voice is held by an
# espeak-ng on PATH that waits until it is ended, so the signal comes mid-set
# whatever the machine's speed; the limits guard against hangs only.
set -u
maker=$1
launcher=$2
case_name=$3
readonly kLimit=60

work=$(mktemp -d "${TMPDIR:-/tmp}/voice-maker-$case_name.XXXXXX")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/session.sh
. "$here/session.sh"
# shellcheck source=tests/support/route_table.sh
. "$here/../support/route_table.sh"
fail() {
  echo "FAIL (voice maker $case_name): $*"
  echo "--- output"
  cat "$work/out" 2>/dev/null
  ls -la "$work/voices" 2>/dev/null
  exit 1
}
command -v espeak-ng >/dev/null && command -v lame >/dev/null || { echo "SKIP: needs espeak-ng and lame"; exit 77; }

# The espeak-ng that holds the third voice: it says where it waits, and waits.
mkdir -p "$work/bin"
cat >"$work/bin/espeak-ng" <<STANDIN
#!/usr/bin/env bash
count=\$(( \$(cat "$work/calls" 2>/dev/null || echo 0) + 1 ))
echo "\$count" >"$work/calls"
if [ "\$count" -eq 3 ]; then
  echo \$\$ >"$work/held"
  exec sleep 1000
fi
exec $(command -v espeak-ng) "\$@"
STANDIN
chmod +x "$work/bin/espeak-ng"
voices=$work/voices
# Each file the route names, from the table the build writes (ctest names it in ROUTE_PLAYS).
table=${ROUTE_PLAYS:?should name the table of the route plays that the build writes}
mapfile -t names < <(route_files "$table")
count=${#names[@]}
((count >= 3)) || fail "no route of three files or more in $table"

case $case_name in
  int | term | hup | launcher)
    if [ "$case_name" = launcher ]; then
      command=(bash "$launcher")
      export DEMO_SOUNDS=$voices QT_QPA_PLATFORM=offscreen HOME=$work XDG_RUNTIME_DIR=$work
      unset DISPLAY WAYLAND_DISPLAY COM3_DEVICE
      signal=TERM
      expected=0
    else
      command=("$maker" "$voices")
      signal=${case_name^^}
      expected=$((128 + $(kill -l "$signal")))
    fi
    PATH=$work/bin:$PATH setsid env --default-signal=INT "${command[@]}" </dev/null >"$work/out" 2>&1 &
    sid=$!
    deadline=$((SECONDS + kLimit))
    until [ -s "$work/held" ]; do
      ((SECONDS < deadline)) && kill -0 "$sid" 2>/dev/null || fail "the third voice was never begun"
      sleep 0.02
    done
    held=$(cat "$work/held")
    kill -"$signal" "$sid"
    deadline=$((SECONDS + kLimit))
    while kill -0 "$sid" 2>/dev/null; do
      ((SECONDS < deadline)) || fail "it did not end within $kLimit s of SIG$signal"
      sleep 0.05
    done
    wait "$sid"
    status=$?
    [ "$status" -eq "$expected" ] || fail "status $status, wanted $expected"
    kill -0 "$held" 2>/dev/null && fail "the voice being made was left running"
    left=$(ps -o pid=,args= -s "$sid")
    [ -z "$left" ] || fail "left behind: $left"
    sid=
    [ ! -e "$voices" ] || fail "a set cut short was left in place: $(ls -A "$voices" | tr '\n' ' ')"
    ;;
  partial)
    mkdir -p "$voices"
    cp /dev/null "$voices/${names[0]}"
    echo x >"$voices/${names[1]}"
    # No screen: the program ends at once, once the voices are made.
    DEMO_SOUNDS=$voices DEMO_DISPLAY=99 QT_QPA_PLATFORM=offscreen HOME=$work XDG_RUNTIME_DIR=$work \
      DISPLAY='' WAYLAND_DISPLAY='' COM3_DEVICE='' setsid bash "$launcher" </dev/null >"$work/out" 2>&1
    grep -qx "make-sample-voices: made $count sample voices in $voices" "$work/out" ||
      fail "the demo did not make the set again"
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
leftovers=$(find "$work" -maxdepth 1 -name '.sample-voices*')
[ -z "$leftovers" ] || fail "left its work behind: $leftovers"

if [ "$case_name" != partial ]; then
  "$maker" "$voices" >"$work/out" 2>&1 || fail "the maker ran again with status $?"
  grep -qx "make-sample-voices: made $count sample voices in $voices" "$work/out" || fail "not made again"
fi
for name in "${names[@]}"; do
  [ -s "$voices/$name" ] || fail "$name was not made again"
done
[ -s "$voices/.made-by" ] || fail "no stamp"
[ "$(find "$voices" -name '*.mp3' | wc -l)" -eq "$count" ] || fail "not $count voices"
"$maker" "$voices" >"$work/out" 2>&1
grep -qx "make-sample-voices: $count voices already in $voices, nothing to do" "$work/out" ||
  fail "made once more"
echo "voice maker $case_name: nothing half made left, then all $count made"
