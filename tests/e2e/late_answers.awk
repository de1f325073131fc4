# The designed retry after a late answer, as sva7-sim's transcript shows it.
#
# usage: awk -f late_answers.awk TRANSCRIPT
#
# Prints the transcript without the PLAYs that the program rightly sent again
# because the board's answer came late, and says on standard error which.
#
# The program waits 500 ms for a PLAY's answer (a line holding "+" or "ERROR ")
# and then sends the PLAY again. When sva7-sim itself goes unscheduled, its
# answer can come later than that, and the PLAY that follows is the program
# doing as designed, not a fault. A PLAY is taken as such a retry only when it
# repeats the command just before it, and the transcript has that command's
# answer (the board's first answer line after it) stamped 500 ms or more after
# the command: the simulator stamps a command when it reads it, no earlier than
# the program sent it, so the program had waited its whole 500 ms. Any other
# extra PLAY stays in, and fails the comparison of the commands sent.

BEGIN { kLimitMs = 500 }

{
  line[NR] = $0
  if (!match($0, /^ *[0-9]+\.[0-9]+ /)) next
  stamp = $1
  rest = substr($0, RLENGTH + 1)
  # Milliseconds, exactly: the stamps have three decimals.
  split(stamp, part, ".")
  ms[NR] = part[1] * 1000 + substr(part[2] "000", 1, 3)
  if (sub(/^→ /, "", rest)) {
    commands[++count] = NR
    text[NR] = rest
  } else if (sub(/^← /, "", rest)) {
    if (index(rest, "+") || index(rest, "ERROR ")) answer[NR] = 1
  }
}

END {
  for (i = 1; i < count; i++) {
    sent = commands[i]
    again = commands[i + 1]
    if (text[sent] !~ /^PLAY / || text[again] != text[sent]) continue
    for (n = sent + 1; n <= NR && !(n in answer); n++) {}
    if (n > NR) continue
    late = ms[n] - ms[sent]
    if (late >= kLimitMs) {
      dropped[again] = 1
      printf "late_answers: \"%s\" sent again: its answer came %d ms after it\n", text[sent], late >"/dev/stderr"
    }
  }
  for (n = 1; n <= NR; n++) {
    if (!(n in dropped)) print line[n]
  }
}
