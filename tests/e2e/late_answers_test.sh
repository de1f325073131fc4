#!/usr/bin/env bash
# late_answers.awk on made-up transcripts: a PLAY sent again after a late
# answer is let through, every other extra PLAY stays in.
#
# usage: late_answers_test.sh
set -u
here=$(cd "$(dirname "$0")" && pwd)
failures=0
told_file=$(mktemp)
trap 'rm -f "$told_file"' EXIT

# $1: the case; $2: the transcript; $3: the commands that must be left, one a line;
# $4: how many PLAYs must be told as sent again.
check() {
  local left told
  left=$(printf '%s\n' "$2" | awk -f "$here/late_answers.awk" 2>"$told_file" |
    sed -n 's/^ *[0-9]*\.[0-9]* → //p')
  told=$(grep -c '^late_answers: ' "$told_file")
  if [ "$left" != "$3" ] || [ "$told" -ne "$4" ]; then
    echo "FAIL ($1): left"$'\n'"$left"$'\n'"told $told, wanted"$'\n'"$3"$'\n'"told $4"
    failures=$((failures + 1))
  else
    echo "ok ($1)"
  fi
}

start='   0.000 * board ready on /dev/pts/9 (/tmp/x/COM3), waiting
   0.066 * line opened
   0.067 → SENSORMODE 0
   0.067 ← OK
   0.096 → SENSORMODE 1
   0.096 ← OK'
wanted=$'SENSORMODE 0\nSENSORMODE 1\nPLAY annai.mp3\nPLAY 1bandesu.mp3'

# The simulator read the PLAY and answered 612 ms later: the program's retry is let through.
check late_accept "$start
   0.116 → PLAY annai.mp3
   0.116 * guidance
   0.728 ← +
   0.728 * playing 1 file, 0.250 s
   0.729 → PLAY annai.mp3
   0.729 * guidance
   0.729 ← +
   0.979 ← OK
   1.029 ← sensor 1 on
   1.040 → PLAY 1bandesu.mp3
   1.040 ← +" "$wanted" 1

# The answer came after the retry was read.
check late_after_retry "$start
   0.116 → PLAY annai.mp3
   0.616 → PLAY annai.mp3
   0.700 ← +
   0.701 ← +
   0.950 ← OK
   1.029 ← sensor 1 on
   1.040 → PLAY 1bandesu.mp3
   1.040 ← +" "$wanted" 1

# A late refusal: the retry that follows is let through too.
check late_refusal "$start
   0.116 → PLAY annai.mp3
   0.900 ← ERROR 7
   0.901 → PLAY annai.mp3
   0.901 ← +
   1.151 ← OK
   1.200 ← sensor 1 on
   1.210 → PLAY 1bandesu.mp3
   1.210 ← +" "$wanted" 1

# The answer came at once, yet the program sent the PLAY again: it stays in.
extra_prompt="$start
   0.116 → PLAY annai.mp3
   0.116 ← +
   0.616 → PLAY annai.mp3
   0.616 ← +
   0.866 ← OK
   0.900 ← sensor 1 on
   0.910 → PLAY 1bandesu.mp3
   0.910 ← +"
check extra_prompt "$extra_prompt" \
  $'SENSORMODE 0\nSENSORMODE 1\nPLAY annai.mp3\nPLAY annai.mp3\nPLAY 1bandesu.mp3' 0

# 499 ms is within the program's wait: the PLAY sent again stays in.
check late_499 "$start
   0.116 → PLAY annai.mp3
   0.615 ← +
   0.616 → PLAY annai.mp3
   0.616 ← +
   0.866 ← OK
   0.900 ← sensor 1 on
   0.910 → PLAY 1bandesu.mp3
   0.910 ← +" $'SENSORMODE 0\nSENSORMODE 1\nPLAY annai.mp3\nPLAY annai.mp3\nPLAY 1bandesu.mp3' 0

# Two PLAYs read together, both answered at once: nothing shows a late answer.
check read_together "$start
   0.716 → PLAY annai.mp3
   0.716 → PLAY annai.mp3
   0.716 ← +
   0.716 ← +
   0.966 ← OK
   1.000 ← sensor 1 on
   1.010 → PLAY 1bandesu.mp3
   1.010 ← +" $'SENSORMODE 0\nSENSORMODE 1\nPLAY annai.mp3\nPLAY annai.mp3\nPLAY 1bandesu.mp3' 0

# A late answer with no repeat after it: nothing to let through, nothing dropped.
check late_no_repeat "$start
   0.116 → PLAY annai.mp3
   0.800 ← +
   1.050 ← OK
   1.100 ← sensor 1 on
   1.110 → PLAY 1bandesu.mp3
   1.110 ← +" "$wanted" 0

# A PLAY of another list after a late answer is no retry: it stays in.
check late_other_list "$start
   0.116 → PLAY annai.mp3
   0.800 ← +
   0.801 → PLAY 2bandesu.mp3
   1.050 ← OK
   1.100 ← sensor 1 on
   1.110 → PLAY 1bandesu.mp3
   1.110 ← +" $'SENSORMODE 0\nSENSORMODE 1\nPLAY annai.mp3\nPLAY 2bandesu.mp3\nPLAY 1bandesu.mp3' 0

# Only the repeat of the late one goes: a refusal answered at once before it keeps its own.
check refused_then_late "$start
   0.116 → PLAY annai.mp3
   0.116 ← ERROR 7
   0.137 → PLAY annai.mp3
   0.700 ← +
   0.701 → PLAY annai.mp3
   0.701 ← +
   0.951 ← OK
   1.000 ← sensor 1 on
   1.010 → PLAY 1bandesu.mp3
   1.010 ← +" $'SENSORMODE 0\nSENSORMODE 1\nPLAY annai.mp3\nPLAY annai.mp3\nPLAY 1bandesu.mp3' 1

# Stamps of CLOCK_MONOTONIC (--monotonic-times), as the Python cases have them.
monotonic="  98765.067 → SENSORMODE 0
  98765.067 ← OK
  98765.096 → SENSORMODE 1
  98765.096 ← OK
  98765.116 → PLAY annai.mp3
  98766.001 ← +
  98766.002 → PLAY annai.mp3
  98766.002 ← +
  98766.300 ← OK
  98766.400 ← sensor 1 on
  98766.410 → PLAY 1bandesu.mp3
  98766.410 ← +"
check monotonic "$monotonic" "$wanted" 1

# The Python cases' reading of it (tests/support/sva7_run.py).
if command -v python3 >/dev/null; then
  printf '%s\n' "$monotonic" >"$told_file.transcript"
  judged=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import sva7_run
commands, told = sva7_run.judge_late_answers(sys.argv[2])
print("\n".join(commands)); print(told.count("sent again"))' "$here/../support" "$told_file.transcript")
  rm -f "$told_file.transcript"
  if [ "$judged" != "$wanted"$'\n'1 ]; then
    echo "FAIL (sva7_run): $judged"
    failures=$((failures + 1))
  else
    echo "ok (sva7_run)"
  fi
fi

[ "$failures" -eq 0 ] || exit 1
echo "late_answers: all cases as expected"
