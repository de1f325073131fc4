#!/usr/bin/env bash
# One end-to-end case: the real route-announcer against sva7-sim over a
# pseudo-terminal, judged by the simulator's transcript and the exit status.
#
# usage: e2e.sh PROGRAM SIM CASE
# Cases that need a message box or a real window close run under their own
# Xvfb (no window manager) and are skipped (status 77) without Xvfb/xdotool.
# CASE_headless runs a case with a box offscreen, where no one can dismiss it:
# the box counts as dismissed at once, and its title is on standard error.
# KEEP=1 keeps the work folder for a look afterwards.
set -u

program=$1
sim=$2
case_name=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/x_display.sh
. "$here/../support/x_display.sh"

readonly kSkip=77
readonly kStartupTitle='ＳＶＡ７起動失敗'
readonly kAppTitle='route-announcer'
# Generous limits against hangs only; nothing is measured.
readonly kExitLimit=90
readonly kBoxLimit=30
readonly kDisplayLimit=30

work=$(mktemp -d "${TMPDIR:-/tmp}/e2e-$case_name.XXXXXX")
chmod 700 "$work"
sim_pid=
program_pid=
stale_lock=
reader_pid=
mounted=
frozen=

cleanup() {
  # Only the shell itself: a child killed before it has become the program it starts runs
  # this trap too.
  [ "$BASHPID" = "$$" ] || return
  local pid
  for pid in "$program_pid" "$sim_pid" "$x_display_pid" "$reader_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  [ -n "$frozen" ] && fsfreeze -u "$frozen"
  [ -n "$mounted" ] && umount "$mounted"
  [ -n "$stale_lock" ] && rm -f "$stale_lock"
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($case_name): $*"
  echo "--- transcript"
  cat "$work/transcript" 2>/dev/null
  echo "--- program output"
  cat "$work/program.out" 2>/dev/null
  echo "--- simulator output"
  cat "$work/sim.out" 2>/dev/null
  echo "--- steps"
  cat "$work/steps" 2>/dev/null
  exit 1
}

# --- What the program must send ---------------------------------------------

# Each stop's file list, from the route's table that the build writes (ctest names it in
# ROUTE_PLAYS): its "stop N" lines.
readonly kRoutePlays=${ROUTE_PLAYS:?should name the table of the route plays that the build writes}
stop_list() {
  awk -F'\t' -v when="stop $1" '$1 == when { print $2 }' "$kRoutePlays"
}
kStopCount=$(grep -c '^stop [0-9]*'$'\t' "$kRoutePlays")
readonly kStopCount

# The whole route as sva7-sim --auto rides it: sensor 2 after every 3rd stop.
# $1: how often the guidance is sent (refusals repeat it); $2: every how many
# stops sensor 2 comes (0 never).
route_commands() {
  local guidance=${1:-1} every=${2:-3} i n
  echo "SENSORMODE 0"
  echo "SENSORMODE 1"
  for ((i = 0; i < guidance; i++)); do echo "PLAY annai.mp3"; done
  for ((n = 1; n <= kStopCount; n++)); do
    echo "PLAY $(stop_list "$n")"
    ((every > 0 && n % every == 0)) && echo "PLAY tomari.mp3"
  done
}

repeat_line() {
  local i
  for ((i = 0; i < $1; i++)); do echo "$2"; done
}

# --- The cases --------------------------------------------------------------

readonly fast=(--ms-per-file 250 --auto-delay 50)
sim_options=()
needs_x=no
box=             # title of the message box to dismiss
action=none      # none | box | term | close | box-then-term
expected_status=0
expected_commands=
expected_report= # text that standard error holds exactly once
board_failure=no # a box of the board's: its copy on standard error names the port
trace=           # ROUTE_ANNOUNCER_TRACE for the program
before_program=  # run once the board's link is there, before the program
stop_signal=TERM # what the term actions send
rss_limit_kb=    # peak resident memory allowed to each process, if set
exit_limit=$kExitLimit
end_note="line closed"
one_press_per_play=no # each play after the guidance follows exactly one press
moves_on_again=no     # some play follows no press of its own, none more than one
lock_released=no      # the port's lock file, there while the route runs, is gone at the end
program_prefix=()     # what the program is started through

headless=no
if [[ $case_name == *_headless ]]; then
  headless=yes
  case_name=${case_name%_headless}
fi

case "$case_name" in
  route)
    sim_options=(--auto "${fast[@]}")
    expected_commands=$(route_commands)
    ;;
  route_traced)
    # The program's trace of the line matches the simulator's transcript.
    sim_options=(--auto "${fast[@]}")
    expected_commands=$(route_commands)
    trace=$work/trace
    ;;
  trace_unwritable)
    # Said once on standard error; the route goes on.
    sim_options=(--auto "${fast[@]}")
    expected_commands=$(route_commands)
    trace=$work/no-such-folder/trace
    expected_report="cannot write the trace \"$trace\""
    ;;
  trace_pipe_unread)
    # The Windows program: its trace goes to a named pipe whose reader reads
    # nothing while the program runs. The route goes on at full speed and the
    # program ends with its status while the trace's writing process is still
    # there; that process gives up within its patience and ends, and the pipe
    # then holds whole entries only; standard error counts what it lacks.
    [ -n "${E2E_PIPE_HOLDER:-}" ] || { echo "SKIP: for the Windows program (E2E_PIPE_HOLDER)"; exit $kSkip; }
    # A flood, so that the trace is far more than the pipe holds.
    sim_options=(--auto "${fast[@]}" --flood-lines 50)
    expected_commands=$(route_commands)
    trace='\\.\pipe\route-announcer-e2e-'$$
    windows_work="Z:${work//\//\\}"
    # shellcheck disable=SC2086 # the holder's command: the Wine runner, its prefix, the exe
    $E2E_PIPE_HOLDER "$trace" "$windows_work\\holder.ready" "$windows_work\\holder.go" \
      >"$work/trace.copy" 2>"$work/holder.err" &
    reader_pid=$!
    # A guard against a reader that never starts, not a measure.
    reader_deadline=$((SECONDS + 60))
    until [ -e "$work/holder.ready" ]; do
      ((SECONDS < reader_deadline)) && kill -0 "$reader_pid" 2>/dev/null ||
        fail "the pipe's reader did not start: $(cat "$work/holder.err")"
      sleep 0.05
    done
    expected_report="the trace \"$trace\" is not finished within 1.000 s: its writing process goes on for at most 10 s, then says how it ended"
    ;;
  trace_fifo_unread | trace_symlink | trace_dev_full | trace_directory)
    # None of them holds up the route or is written through: one line on
    # standard error says why the trace stopped.
    sim_options=(--auto "${fast[@]}")
    expected_commands=$(route_commands)
    case $case_name in
      trace_fifo_unread)
        trace=$work/trace.fifo
        mkfifo "$trace"
        reason="it is a FIFO that no one reads"
        ;;
      trace_symlink)
        trace=$work/trace.link
        echo keep >"$work/trace.target"
        ln -s "$work/trace.target" "$trace"
        reason="it is a symbolic link, which is not followed"
        ;;
      trace_dev_full)
        [ -w /dev/full ] || { echo "SKIP: needs /dev/full"; exit $kSkip; }
        trace=/dev/full
        reason="it is a character device, not a file or a FIFO"
        ;;
      trace_directory)
        trace=$work
        reason="Is a directory"
        ;;
    esac
    expected_report="cannot write the trace \"$trace\" ($reason); going on without it"
    ;;
  trace_board_line)
    # The trace pointed at the board's own pseudo-terminal would go down the
    # line as commands: it is refused as a terminal, and the route runs.
    sim_options=(--auto "${fast[@]}")
    expected_commands=$(route_commands)
    before_program=trace_to_the_board
    ;;
  trace_limit)
    # ROUTE_ANNOUNCER_TRACE_LIMIT: the trace stops short of it with a line
    # that says so; the route runs.
    sim_options=(--auto "${fast[@]}")
    expected_commands=$(route_commands)
    trace=$work/trace.limited
    export ROUTE_ANNOUNCER_TRACE_LIMIT=2K
    ;;
  trace_fifo_flood)
    # A burst of short lines from the board as fast as the pty takes them,
    # traced into a FIFO that `cat` reads into a file: the trace goes on to
    # the end, every entry whole. How many lines 50 ms of a pty carry, and
    # how fast cat drains them, depend on the machine: what the trace could
    # not keep up with is dropped whole and counted in the trace.
    sim_options=(--auto "${fast[@]}" --flood-lines 50)
    expected_commands=$(route_commands)
    trace=$work/trace.fifo
    mkfifo "$trace"
    # Open before the program looks for a reader; then read as cat does.
    exec 5<>"$trace"
    cat <"$trace" >"$work/trace.copy" 5>&- &
    reader_pid=$!
    ;;
  terminal_in_use)
    # A link left behind leads to a terminal that a user's shell now has:
    # the program refuses it, naming the shell, and writes nothing to it; the
    # simulator's pseudo-terminal, which no session has, is then accepted.
    command -v python3 >/dev/null || { echo "SKIP: needs python3"; exit $kSkip; }
    sim_options=(--auto "${fast[@]}")
    expected_commands=$(route_commands)
    before_program=refused_as_a_session_terminal
    ;;
  reader_on_line)
    # cat on the board's line would take the board's answers: the program
    # names it and sends nothing; once cat is gone, the route runs.
    sim_options=(--auto "${fast[@]}")
    expected_commands=$(route_commands)
    before_program=refused_for_a_reader
    ;;
  trace_reader_never_reads)
    # The reader opens the FIFO, fills the pipe and never reads: nothing
    # waits for it, the route goes on at full speed, every command once, and
    # at the end the program says in one line that the trace could not be
    # written to its end. The trace's writing process gives up within its
    # patience and says what it could not write.
    command -v python3 >/dev/null || { echo "SKIP: needs python3"; exit $kSkip; }
    sim_options=(--auto "${fast[@]}")
    expected_commands=$(route_commands)
    trace=$work/trace.fifo
    mkfifo "$trace"
    python3 -c 'import os, sys, time
reader = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)
filler = os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
try:
    while True:
        os.write(filler, b"x" * 4096)
except BlockingIOError:
    pass
os.close(filler)
open(sys.argv[2], "w").close()
time.sleep(600)' "$trace" "$work/reader.ready" &
    reader_pid=$!
    # A guard against a reader that never starts, not a measure: python3 can
    # take seconds to start on a loaded machine.
    reader_deadline=$((SECONDS + 60))
    until [ -e "$work/reader.ready" ]; do
      ((SECONDS < reader_deadline)) && kill -0 "$reader_pid" 2>/dev/null ||
        fail "the FIFO's reader did not start"
      sleep 0.05
    done
    expected_report="the trace \"$trace\" is not finished within 1.000 s: its writing process goes on for at most 10 s, then says how it ended"
    ;;
  trace_fifo_slow | trace_courier_stopped)
    # The FIFO's reader takes a few bytes now and then (slow), or the
    # trace's writing process is stopped (SIGSTOP) until the program has
    # ended: the route goes on at full speed, and the trace holds whole
    # entries only and ends with a line that says how it ended, or standard
    # error gives what it lacks, and the writing process ends within its patience.
    command -v python3 >/dev/null || { echo "SKIP: needs python3"; exit $kSkip; }
    sim_options=(--auto "${fast[@]}")
    expected_commands=$(route_commands)
    trace=$work/trace.fifo
    mkfifo "$trace"
    exec 5<>"$trace"
    if [ "$case_name" = trace_fifo_slow ]; then
      # A flood from the board, and a FIFO of one page read 16 bytes every
      # 0.1 s: far less than the trace within the patience.
      sim_options+=(--flood-lines 50)
      python3 -c 'import fcntl, os, sys, time
fifo = os.open(sys.argv[1], os.O_RDONLY)
fcntl.fcntl(fifo, 1031, 4096)  # F_SETPIPE_SZ, while the FIFO is still empty
open(sys.argv[3], "w").close()
with open(sys.argv[2], "wb") as out:
    while True:
        data = os.read(fifo, 16)
        if not data:
            break
        out.write(data)
        out.flush()
        time.sleep(0.1)' "$trace" "$work/trace.copy" "$work/reader.ready" 5>&- &
      reader_pid=$!
      # A guard against a reader that never starts, not a measure.
      reader_deadline=$((SECONDS + 60))
      until [ -e "$work/reader.ready" ]; do
        ((SECONDS < reader_deadline)) && kill -0 "$reader_pid" 2>/dev/null ||
          fail "the FIFO's reader did not start"
        sleep 0.05
      done
    else
      cat <"$trace" >"$work/trace.copy" 5>&- &
      action=stop-courier
    fi
    reader_pid=$!
    expected_report="the trace \"$trace\" is not finished within 1.000 s: its writing process goes on for at most 10 s, then says how it ended"
    ;;
  trace_frozen_at_start | trace_full_tmpfs)
    # The trace's file system is frozen before the program starts (a hung
    # NFS home), or is a tmpfs of 64 KiB that a flood fills: the route runs
    # all the same, at once; the frozen one is said not to start, the full
    # one ends with a whole line that says where and why it stopped.
    [ "$(id -u)" -eq 0 ] && command -v fsfreeze >/dev/null && command -v mkfs.ext4 >/dev/null ||
      { echo "SKIP: needs root, fsfreeze and mkfs.ext4"; exit $kSkip; }
    sim_options=(--auto "${fast[@]}")
    expected_commands=$(route_commands)
    mkdir "$work/fs"
    if [ "$case_name" = trace_frozen_at_start ]; then
      truncate -s 16M "$work/fs.img"
      mkfs.ext4 -q "$work/fs.img"
      mount -o loop "$work/fs.img" "$work/fs" || fail "cannot mount an ext4 image"
      frozen=$work/fs
      fsfreeze -f "$work/fs" || fail "cannot freeze $work/fs"
      expected_report="cannot write the trace \"$work/fs/trace\" (its file system did not answer within 2.000 s, so the trace did not start); going on without it"
    else
      sim_options+=(--flood-lines 50)
      mount -t tmpfs -o size=64k tmpfs "$work/fs" || fail "cannot mount a tmpfs"
      if [ -n "${E2E_REPORTED_DEVICE:-}" ]; then
        # The Windows program under Wine: the file on drive Z:, the full disk in Wine's words.
        disk_full="Disk full (error 112)"
        shown="Z:${work//\//\\}\\fs\\trace"
      else
        disk_full="No space left on device"
        shown=$work/fs/trace
      fi
      expected_report="cannot write the trace \"$shown\" ($disk_full); going on without it"
    fi
    mounted=$work/fs
    trace=$work/fs/trace
    ;;
  long_link)
    # A link of about 300 bytes to the board: the device is opened by the
    # name the link resolves to, so the serial port's lock file, named after
    # it, stays short.
    sim_options=(--auto "${fast[@]}")
    expected_commands=$(route_commands)
    before_program=make_long_link
    ;;
  stale_lock)
    # A run as root that died left the serial port's lock file behind. A user
    # is refused with a report that names the file, its owner and its dead
    # process, and gives the command that removes it; once removed as it
    # says, the route runs.
    [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null ||
      { echo "SKIP: needs root and setpriv to plant another user's lock file"; exit $kSkip; }
    sim_options=(--auto "${fast[@]}")
    expected_commands=$(route_commands)
    before_program=refused_by_stale_lock
    ;;
  refused_then_accepted)
    sim_options=(--auto "${fast[@]}" --refuse 2:7)
    expected_commands=$(route_commands 3)
    ;;
  garbage | split | merge)
    sim_options=(--auto "${fast[@]}" "--$case_name")
    expected_commands=$(route_commands)
    ;;
  garbage_split_merge)
    sim_options=(--auto "${fast[@]}" --garbage --split --merge)
    expected_commands=$(route_commands)
    ;;
  flood)
    # While the program waits for sensor 1: 20 s of short lines (a stray "+"
    # among them) as fast as the pty takes them, far above the line rate, then
    # 64 MiB without a line feed. The press comes once the flood is out. The
    # program keeps a bounded amount of it, and so does the simulator.
    sim_options=(--auto "${fast[@]}" --flood-lines 20000 --flood 67108864)
    expected_commands=$(route_commands)
    rss_limit_kb=61440
    # The program reads what the pty holds once a pass: about 2.5 MB a second.
    exit_limit=240
    ;;
  quick_end | end_with_accept | play_0ms)
    # Playback ends 0 to 5 ms after the "+" in a write of its own, or in the
    # same write, or at once. The press that started a stop is let go at its
    # command, while Timer1's last sample may still read it as pressed: only a
    # sample taken since the command moves the route on, one press a stop.
    # quick_end: the passenger presses as the "+" goes out, in its write, so
    # the end comes while the sensor display of the "+" is being handled.
    case $case_name in
      quick_end)
        sim_options=(--auto --auto-hold command --ms-per-file 250 --auto-delay 0
          --press-while-playing --merge --play-ms 0-5)
        ;;
      end_with_accept) sim_options=(--auto --auto-hold command "${fast[@]}" --end-with-accept) ;;
      *) sim_options=(--auto --auto-hold command --play-ms 0 --auto-delay 300) ;;
    esac
    expected_commands=$(route_commands)
    one_press_per_play=yes
    ;;
  press_held_through_quick_end)
    # A passenger's press of 150 ms, and plays that end at once. The program
    # acts on a sample taken after the play's "+": a press still on then (its
    # release reported after the "+") moves the route on again without a new
    # press, the sensor's level being what counts; one press can ride several
    # stops. A press let go before the "+" is not taken again.
    sim_options=(--auto --auto-hold 150 --play-ms 0 --auto-delay 300 --request-every 0)
    expected_commands=$(route_commands 1 0)
    moves_on_again=yes
    ;;
  chatter_waiting)
    # Lines at the line rate while the program waits 2 s for each sensor.
    sim_options=(--auto --ms-per-file 250 --auto-delay 2000 --chatter waiting)
    expected_commands=$(route_commands)
    ;;
  chatter_acking)
    sim_options=(--auto "${fast[@]}" --chatter acking)
    expected_commands=$(route_commands)
    ;;
  chatter_playing | paced_chatter)
    # Any line after the "+" ends playback for the program, so a chattering
    # board has it wait for the sensor at once; the sensor let go at the
    # command does not move the route on, one press a stop. paced_chatter:
    # chatter while waiting and playing on a line paced as a real one, at a
    # quarter of what the line carries: a simulator held up by a loaded
    # machine sends the chatter it missed at once, and on a paced line every
    # answer queues behind that; a quarter drains it fast. Acking chatter,
    # whose "+" comes 250 ms late, has its own case: on a paced line a loaded
    # machine could push that "+" past the 500 ms limit.
    if [ "$case_name" = chatter_playing ]; then
      sim_options=(--auto --auto-hold command --ms-per-file 500 --auto-delay 50 --chatter playing)
    else
      sim_options=(--auto --auto-hold command --ms-per-file 250 --auto-delay 1000 --pace
        --chatter waiting,playing --chatter-rate 240)
    fi
    expected_commands=$(route_commands)
    one_press_per_play=yes
    ;;
  noise)
    sim_options=(--auto "${fast[@]}" --noise --chunking random)
    expected_commands=$(route_commands)
    ;;
  hangup_while_playing | hangup_while_waiting)
    # Dropped once the guidance is accepted, or once it has played: one box
    # that names the device, nothing more sent, status 3.
    if [ "$case_name" = hangup_while_playing ]; then
      sim_options=(--hangup-after 3)
    else
      sim_options=("${fast[@]}" --hangup-after-playback 1)
    fi
    needs_x=yes action=box box=$kAppTitle expected_status=3
    expected_commands=$(printf 'SENSORMODE 0\nSENSORMODE 1\nPLAY annai.mp3')
    expected_report="was lost"
    end_note="board hung up"
    ;;
  six_refusals)
    sim_options=(--refuse 6)
    needs_x=yes action=box box=$kAppTitle expected_status=1
    board_failure=yes
    expected_commands=$(printf 'SENSORMODE 0\nSENSORMODE 1\n'; repeat_line 6 "PLAY annai.mp3")
    ;;
  silent)
    sim_options=(--silent)
    needs_x=yes action=box box=$kStartupTitle expected_status=1
    expected_commands="SENSORMODE 0"
    board_failure=yes
    ;;
  first_answer_only)
    sim_options=(--answer-first-only)
    needs_x=yes action=box box=$kStartupTitle expected_status=1
    board_failure=yes
    expected_commands=$(printf 'SENSORMODE 0\nSENSORMODE 1')
    ;;
  device_lost)
    # As hangup_while_playing, the box closed from its title bar.
    sim_options=(--hangup-after 3)
    needs_x=yes action=close-at-box box=$kAppTitle expected_status=3
    expected_commands=$(printf 'SENSORMODE 0\nSENSORMODE 1\nPLAY annai.mp3')
    expected_report="was lost"
    end_note="board hung up"
    ;;
  term_at_failure_box | int_at_failure_box | close_failure_box | close_main_at_failure_box)
    # The failure's own status, not that of a stop request or a close.
    # close_main: the main window's close while the box is up.
    sim_options=(--silent)
    needs_x=yes box=$kStartupTitle expected_status=1
    case $case_name in
      term_at_failure_box) action=term-at-box ;;
      int_at_failure_box) action=term-at-box stop_signal=INT ;;
      close_failure_box) action=close-at-box ;;
      *) action=close-main-at-box ;;
    esac
    expected_commands="SENSORMODE 0"
    ;;
  term_at_line_lost_box)
    sim_options=(--hangup-after 3)
    needs_x=yes action=term-at-box box=$kAppTitle expected_status=3
    expected_commands=$(printf 'SENSORMODE 0\nSENSORMODE 1\nPLAY annai.mp3')
    end_note="board hung up"
    ;;
  second_program)
    # A second program on another link to the same board is refused, naming
    # the first one; nothing of it reaches the line. Then the first is stopped.
    # The guidance plays for a minute: the second program is refused long before it ends.
    sim_options=(--auto --ms-per-file 60000 --auto-delay 50)
    action=second-then-term
    expected_commands=$(route_commands | head -n 3)
    ;;
  sigterm_while_playing | sighup_while_playing | sigquit_while_playing | window_closed_while_playing)
    # While the guidance plays. It plays ten minutes, so the stop request is
    # seen during playback however long a loaded machine takes to send it:
    # nothing more may go out. SIGHUP (the terminal went away) and SIGQUIT
    # are stop requests like SIGTERM: the port is closed, status 0. SIGQUIT
    # would otherwise dump core (status 131) and leave the port's lock file.
    sim_options=(--auto --ms-per-file 600000 --auto-delay 50)
    case $case_name in
      window_closed_while_playing) needs_x=yes action=close ;;
      sighup_while_playing) action=term stop_signal=HUP ;;
      sigquit_while_playing)
        action=term stop_signal=QUIT lock_released=yes
        # Started in the background by a script, it would inherit SIGQUIT
        # ignored; from a terminal it does not.
        program_prefix=(env --default-signal=QUIT)
        ;;
      *) action=term ;;
    esac
    expected_commands=$(route_commands | head -n 3)
    ;;
  *)
    echo "unknown case $case_name"
    exit 2
    ;;
esac

if [ "$headless" = yes ]; then
  [ -n "$box" ] || { echo "case $case_name has no box to run headless"; exit 2; }
  needs_x=no action=none
fi

# --- Helpers ----------------------------------------------------------------

# The commands in the transcript $1 (default: the one being written).
commands_sent() {
  sed -n 's/^ *[0-9]*\.[0-9]* → //p' "${1:-$work/transcript}"
}

# Waits up to $1 seconds for the command $2 in the transcript.
wait_for_command() {
  local deadline=$((SECONDS + $1))
  until commands_sent | grep -qxF -- "$2"; do
    ((SECONDS < deadline)) || fail "no \"$2\" within $1 s"
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended before \"$2\""
    sleep 0.05
  done
}

# Prints the id of a visible window titled exactly $1, waiting up to $2 s while the program runs.
wait_for_window() {
  x_window_wait "$1" "$2" "$program_pid"
}

# Presses Return in the box titled $1 until it goes away.
dismiss_box() {
  local id
  id=$(wait_for_window "$1" "$kBoxLimit") || fail "no message box titled \"$1\""
  x_box_dismiss "$id" "$kBoxLimit" || fail "the box \"$1\" did not go away on Return"
}

# Asks the program's window to close, as its close button does.
close_window() {
  local window
  window=$(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | head -n 1)
  # A program started through a wrapper (the Windows one under Wine) has a pid of its own.
  [ -n "$window" ] || window=$(xdotool search --onlyvisible --name '^Form1 of Tavrel$' 2>/dev/null | head -n 1)
  [ -n "$window" ] || fail "no window of the program"
  echo "closing window $window \"$(xdotool getwindowname "$window")\" at $(date +%T.%N)" >>"$work/steps"
  python3 "$here/close_window.py" "$window" || fail "could not ask the window to close"
}

# Asks the box titled $1 to close, as its title bar's close button does.
close_box() {
  local id
  id=$(wait_for_window "$1" "$kBoxLimit") || fail "no message box titled \"$1\""
  python3 "$here/close_window.py" "$id" || fail "could not ask the box to close"
}

make_long_link() {
  local long=$work i
  for i in 1 2 3; do
    long=$long/$(printf 'folder-%02d-%080d' "$i" 0)
  done
  mkdir -p "$long"
  ln -s "$device" "$long/COM3"
  device=$long/COM3
  ((${#device} >= 280)) || fail "the long link is only ${#device} bytes"
}

# The serial port's lock file as Qt names it: in the first readable folder of
# its list that holds it or can be written to.
qt_lock_file() {
  local name folder
  name=$(readlink -f "$1")
  name=${name#/dev/}
  name=LCK..${name//\//_}
  for folder in /var/lock /etc/locks /var/spool/locks /var/spool/uucp /tmp /var/tmp \
    /var/lock/lockdev /run/lock; do
    if [ -r "$folder" ] && { [ -e "$folder/$name" ] || [ -w "$folder" ]; }; then
      echo "$folder/$name"
      return 0
    fi
  done
  return 1
}

refused_by_stale_lock() {
  local real lock dead user_status remove
  real=$(readlink -f "$device")
  # As the user sees it: the lock's folder is the one a user may write to.
  lock=$(setpriv --reuid=65534 --regid=65534 --clear-groups bash -c "$(declare -f qt_lock_file); qt_lock_file $real") ||
    { echo "SKIP: no lock folder for the serial port"; exit $kSkip; }
  case $lock in /var/lock/* | /run/lock/*) ;; *) echo "SKIP: no /run/lock"; exit $kSkip ;; esac
  sh -c 'exit 0' &
  dead=$!
  wait "$dead"
  printf '%s\nroute-announcer\n%s\n' "$dead" "$(hostname)" >"$lock" || fail "cannot write $lock"
  stale_lock=$lock
  touch -d '1 hour ago' "$lock"
  chmod o+rw "$real"
  XDG_RUNTIME_DIR= COM3_DEVICE=$real timeout 30 setpriv --reuid=65534 --regid=65534 --clear-groups \
    "$program" >"$work/user.out" 2>&1 </dev/null
  user_status=$?
  [ "$user_status" -eq 2 ] || fail "the user's program ended with $user_status, wanted 2: $(cat "$work/user.out")"
  grep -qF "\"$real\" is refused by the lock file \"$lock\", which belongs to root and names process $dead, which no longer runs" "$work/user.out" ||
    fail "the report does not name the stale lock: $(cat "$work/user.out")"
  remove=$(grep -x "  sudo rm $lock" "$work/user.out") || fail "no command that removes $lock: $(cat "$work/user.out")"
  eval "${remove#  sudo }"
  [ -e "$lock" ] && fail "the command did not remove $lock"
  stale_lock=
}

trace_to_the_board() {
  trace=$(readlink -f "$device")
  expected_report="cannot write the trace \"$trace\" (it is a terminal, not a file or a FIFO); going on without it"
}

# A pseudo-terminal that a child session has for its controlling terminal,
# as a shell has; the link that leads to it is the port.
refused_as_a_session_terminal() {
  local session_pid tty user_status
  python3 -c 'import fcntl, os, pty, sys, termios, time
master, slave = pty.openpty()
name = os.ttyname(slave)
child = os.fork()
if child == 0:
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    os.close(master)
    time.sleep(600)
    os._exit(0)
os.close(slave)
with open(sys.argv[1] + ".new", "w") as out:
    out.write("%d %s\n" % (child, name))
os.rename(sys.argv[1] + ".new", sys.argv[1])
heard = open(sys.argv[2], "wb", buffering=0)
try:
    while True:
        data = os.read(master, 4096)
        if not data:
            break
        heard.write(data)
except OSError:
    pass' "$work/session" "$work/session.heard" &
  reader_pid=$!
  local deadline=$((SECONDS + 60))
  until [ -e "$work/session" ]; do
    ((SECONDS < deadline)) && kill -0 "$reader_pid" 2>/dev/null || fail "the session did not start"
    sleep 0.05
  done
  read -r session_pid tty <"$work/session"
  ln -s "$tty" "$work/COM3-left-behind"
  COM3_DEVICE=$work/COM3-left-behind QT_QPA_PLATFORM=offscreen timeout 30 "$program" \
    >"$work/user.out" 2>&1 </dev/null
  user_status=$?
  kill "$session_pid" 2>/dev/null
  [ "$user_status" -eq 2 ] || fail "the program ended with $user_status on a session's terminal, wanted 2: $(cat "$work/user.out")"
  grep -qF "Cannot open serial port COM3: \"$work/COM3-left-behind\" is the terminal of process $session_pid (python3)" "$work/user.out" ||
    fail "the report does not name the session: $(cat "$work/user.out")"
  [ ! -s "$work/session.heard" ] || fail "the terminal was written to: $(od -c "$work/session.heard" | head -n 5)"
}

# The trace's writing process: the one other than its reader that has the
# trace open. Waits up to $1 seconds for it.
trace_courier() {
  local deadline=$((SECONDS + $1)) fd pid
  for (( ; ; )); do
    for fd in $(find /proc/[0-9]*/fd -maxdepth 1 -lname "$trace" 2>/dev/null); do
      # Not the reader, nor one that has only the FIFO's descriptor 5 this
      # script holds (the script, its children, their forks).
      [ "${fd##*/}" = 5 ] && continue
      pid=${fd#/proc/}
      pid=${pid%%/*}
      [ "$pid" != "$reader_pid" ] && { echo "$pid"; return 0; }
    done
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# The user's own cat on the board's line, as a debugging step leaves it.
refused_for_a_reader() {
  local user_status cat_pid line deadline=$((SECONDS + 60))
  line=$(readlink -f "$device")
  cat "$device" >"$work/cat.heard" 2>&1 &
  cat_pid=$!
  reader_pid=$cat_pid
  until for fd in /proc/"$cat_pid"/fd/*; do [ "$(readlink "$fd")" = "$line" ] && break; done 2>/dev/null; do
    ((SECONDS < deadline)) && kill -0 "$cat_pid" 2>/dev/null || fail "cat did not open the line"
    sleep 0.05
  done
  COM3_DEVICE=$device QT_QPA_PLATFORM=offscreen timeout 30 "$program" >"$work/user.out" 2>&1 </dev/null
  user_status=$?
  kill "$cat_pid" 2>/dev/null
  wait "$cat_pid" 2>/dev/null
  reader_pid=
  [ "$user_status" -eq 2 ] || fail "the program ended with $user_status beside cat, wanted 2: $(cat "$work/user.out")"
  grep -qxF "Cannot open serial port COM3: \"$device\" is in use by process $cat_pid (cat)." "$work/user.out" ||
    fail "the report does not name cat: $(cat "$work/user.out")"
  [ -z "$(commands_sent)" ] || fail "sent beside cat: $(commands_sent)"
  [ ! -s "$work/cat.heard" ] || fail "cat heard: $(od -c "$work/cat.heard" | head -n 5)"
}

# Waits up to $1 seconds for the program to end; sets status.
wait_program() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$program_pid" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "the program did not end within $1 s"
    sleep 0.1
  done
  wait "$program_pid"
  status=$?
  program_pid=
}

# --- Run --------------------------------------------------------------------

export XDG_RUNTIME_DIR=$work
unset WAYLAND_DISPLAY
if [ "$needs_x" = yes ]; then
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v xdpyinfo >/dev/null ||
    { echo "SKIP: needs Xvfb, xdotool and xdpyinfo"; exit $kSkip; }
  if [[ $action == *close ]] && ! command -v python3 >/dev/null; then
    echo "SKIP: needs python3"
    exit $kSkip
  fi
  x_display_start "$work" "$kDisplayLimit" 2>"$work/display.err" || fail "$(cat "$work/display.err")"
  export QT_QPA_PLATFORM=xcb
else
  unset DISPLAY
  export QT_QPA_PLATFORM=offscreen
fi

"$sim" "${sim_options[@]}" --link "$work/COM3" --transcript "$work/transcript" \
  >"$work/sim.out" 2>&1 </dev/null &
sim_pid=$!
for _ in {1..100}; do
  grep -q '^COM3_DEVICE=' "$work/sim.out" 2>/dev/null && break
  sleep 0.05
done
device=$(sed -n 's/^COM3_DEVICE=//p' "$work/sim.out" | head -n 1)
[ -n "$device" ] || fail "the simulator printed no COM3_DEVICE line"
[ -L "$device" ] || fail "$device is not a link"

[ -n "$before_program" ] && "$before_program"

if [ -n "$trace" ]; then
  export ROUTE_ANNOUNCER_TRACE=$trace
else
  unset ROUTE_ANNOUNCER_TRACE
fi
COM3_DEVICE=$device "${program_prefix[@]}" "$program" >"$work/program.out" 2>&1 </dev/null &
program_pid=$!

# Peak resident memory (VmHWM) of $1, noted into $2 while it runs.
watch_peak() {
  while kill -0 "$1" 2>/dev/null; do
    awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null >"$2.new" &&
      [ -s "$2.new" ] && mv "$2.new" "$2"
    sleep 0.2
  done
}
if [ -n "$rss_limit_kb" ]; then
  watch_peak "$program_pid" "$work/program.peak" &
  watch_peak "$sim_pid" "$work/sim.peak" &
fi

last_command=$(tail -n 1 <<<"$expected_commands")
case "$action" in
  box) dismiss_box "$box" ;;
  term-at-box)
    wait_for_window "$box" "$kBoxLimit" >/dev/null || fail "no message box titled \"$box\""
    kill -"$stop_signal" "$program_pid"
    ;;
  close-at-box) close_box "$box" ;;
  close-main-at-box)
    # The box is modal, so the toolkit refuses the main window's close: the
    # box stays up and the failure keeps its status once it is dismissed.
    wait_for_window "$box" "$kBoxLimit" >/dev/null || fail "no message box titled \"$box\""
    close_box "Form1 of Tavrel"
    dismiss_box "$box"
    ;;
  second-then-term)
    wait_for_command 60 "$last_command"
    ln -s "$(readlink "$device")" "$work/COM3-again"
    COM3_DEVICE=$work/COM3-again QT_QPA_PLATFORM=offscreen timeout 30 "$program" \
      >"$work/second.out" 2>&1 </dev/null
    second_status=$?
    [ "$second_status" -eq 2 ] || fail "the second program ended with $second_status, wanted 2: $(cat "$work/second.out")"
    grep -qF "\"$work/COM3-again\" is in use by process $program_pid (" "$work/second.out" ||
      fail "the second program does not name the first: $(cat "$work/second.out")"
    kill -0 "$program_pid" 2>/dev/null || fail "the first program ended"
    kill -TERM "$program_pid"
    ;;
  term)
    wait_for_command 60 "$last_command"
    if [ "$lock_released" = yes ]; then
      # As root the lock folder is always written; a user's may not be.
      lock=$(qt_lock_file "$device") && [ -e "$lock" ] || {
        [ "$(id -u)" -eq 0 ] && fail "no lock file for $device while the route runs"
        echo "SKIP: the serial port has no lock file here (not root)"
        exit $kSkip
      }
      locked_by=$(head -n 1 "$lock" | tr -d ' ')
      [ "$locked_by" = "$program_pid" ] || fail "the lock file $lock names $locked_by, not the program"
    fi
    kill -"$stop_signal" "$program_pid"
    ;;
  close)
    wait_for_command 60 "$last_command"
    close_window
    ;;
  stop-courier)
    courier=$(trace_courier 30) || fail "no process writes the trace"
    kill -STOP "$courier"
    echo "stopped $courier: $(tr '\0' ' ' <"/proc/$courier/cmdline")" >>"$work/steps"
    ;;
esac

if [ "$headless" = yes ]; then
  # Nothing to wait for: the box is dismissed as soon as it is shown.
  wait_program "$kBoxLimit"
else
  wait_program "$exit_limit"
fi
[ "$status" -eq "$expected_status" ] || fail "exit status $status, wanted $expected_status"
if [ -n "$box" ]; then
  grep -qxF -- "$box" "$work/program.out" || fail "no box \"$box\" on standard error"
fi
if [ -n "$expected_report" ]; then
  [ "$(grep -cF -- "$expected_report" "$work/program.out")" -eq 1 ] ||
    fail "\"$expected_report\" is not on standard error once"
  if [ "$expected_report" = "was lost" ]; then
    # E2E_REPORTED_DEVICE: the name a program that reaches the pty by another
    # name reports it by (COM3 for the Windows program under Wine).
    named=${E2E_REPORTED_DEVICE:-$device}
    grep -qF -- "(\"$named\")" "$work/program.out" || fail "the report does not name $named"
  fi
fi
# The board's box leaves unsaid which device and settings the board was
# looked for on; its copy on standard error says it, once. A lost line's has
# its own words for the device.
port_line="route-announcer: COM3 is \"${E2E_REPORTED_DEVICE:-$device}\" at 38400,n,8,1"
if [ "$board_failure" = yes ]; then
  [ "$(grep -cxF -- "$port_line" "$work/program.out")" -eq 1 ] ||
    fail "the board's failure does not name the port once: $(cat "$work/program.out")"
elif [ "$expected_report" = "was lost" ]; then
  grep -qF -- "$port_line" "$work/program.out" && fail "a lost line's report names the port again"
fi

if [ "$case_name" = trace_limit ]; then
  size=$(stat -c %s "$trace")
  ((size <= 2048 && size > 1024)) || fail "the limited trace has $size bytes"
  tail -n 1 "$trace" | grep -qE '^ *[0-9]+\.[0-9]{3} \* the trace stops here: it reached its size limit of 2048 bytes \(ROUTE_ANNOUNCER_TRACE_LIMIT\)$' ||
    fail "the limited trace does not end with its limit: $(tail -n 2 "$trace")"
  bad=$(sed '$d' "$trace" | grep -vE '^ *[0-9]+\.[0-9]{3} [→←*] ')
  [ -z "$bad" ] || fail "the limited trace has lines that are no entries: $bad"
fi
# Once the simulator has gone, a case running beside this one may get the
# same pseudo-terminal and lock it: only a lock naming this program is left.
if [ "$lock_released" = yes ] && [ "$(head -n 1 "$lock" 2>/dev/null | tr -d ' ')" = "$locked_by" ]; then
  fail "the lock file $lock is left behind"
fi
if [ "$case_name" = trace_symlink ]; then
  [ "$(cat "$work/trace.target")" = keep ] || fail "the link's target was written to"
fi

# The simulator ends by itself once the line is closed.
for _ in {1..100}; do
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$sim_pid" 2>/dev/null && fail "the simulator is still running"
wait "$sim_pid" || fail "the simulator failed"
sim_pid=

# A PLAY the program rightly sent again, because sva7-sim's own answer came
# late (it went unscheduled), is let through; any other extra command is not.
awk -f "$here/late_answers.awk" "$work/transcript" >"$work/transcript.judged" 2>"$work/retries"
cat "$work/retries" >>"$work/steps"
actual=$(commands_sent "$work/transcript.judged")
[ "$actual" = "$expected_commands" ] ||
  fail "commands differ:$(diff <(echo "$expected_commands") <(echo "$actual") | sed 's/^/\n  /')"
grep -q " \* $end_note\$" "$work/transcript" || fail "no \"$end_note\" in the transcript"

# Each entry's time is no earlier than the one before it.
backwards=$(awk '/^ *[0-9]+\.[0-9][0-9][0-9] /{ t = $1 + 0; if (t < last) { print prev " / " $0; exit }
  last = t; prev = $0 }' "$work/transcript")
[ -z "$backwards" ] || fail "the transcript goes back in time: $backwards"
# Every stop's play is named in plain words right after it.
for ((n = 1; n <= kStopCount; n++)); do
  unnamed=$(grep -A1 -F -x -- "$(printf '%s' "→ PLAY $(stop_list "$n")")" <(sed 's/^ *[0-9]*\.[0-9]* //' "$work/transcript.judged") |
    grep -v -e '^→' -e '^--$' | grep -v -F -x -- "* stop $n of $kStopCount")
  [ -z "$unnamed" ] || fail "stop $n's play is followed by: $unnamed"
done
# Presses the board reported between one play and the next, for each play after the first.
presses=$(awk '/ ← / { n += gsub(/sensor [12] on/, "") }
  / → PLAY / { if (seen) print n " " substr($0, index($0, "PLAY")); seen = 1; n = 0 }' \
  "$work/transcript.judged")
if [ "$one_press_per_play" = yes ]; then
  wrong=$(grep -v '^1 ' <<<"$presses")
  [ -z "$wrong" ] || fail "plays that did not follow exactly one press (count, play):
$wrong"
fi
if [ "$moves_on_again" = yes ]; then
  wrong=$(grep -v -e '^0 ' -e '^1 ' <<<"$presses")
  [ -z "$wrong" ] || fail "plays that followed more than one press (count, play):
$wrong"
  again=$(grep -c '^0 ' <<<"$presses")
  ((again > 0)) || fail "every play followed a press of its own: no press was held through a quick end"
  # Each play that followed no press came after a "+" at which sensor 1 was
  # still on: the press was let go only after the last play was accepted.
  wrong=$(awk '/ ← / && /sensor 1 on/ { on = 1; pressed = 1 }
    / ← / && /sensor 1 off/ { on = 0 }
    / ← \+$/ { on_at_accept = on }
    / → PLAY / { if (seen && !pressed && !on_at_accept) print substr($0, index($0, "PLAY"))
                 seen = 1; pressed = 0; on_at_accept = 0 }' "$work/transcript")
  [ -z "$wrong" ] || fail "plays that followed no press, sensor 1 let go before the last play's \"+\":
$wrong"
  echo "$again of $kStopCount stops moved on without a press of their own" >>"$work/steps"
fi

if [ "$case_name" = trace_fifo_flood ]; then
  # cat ends once no one has the FIFO open for writing: the program and the
  # simulator have ended, and our own descriptor goes now.
  exec 5>&-
  deadline=$((SECONDS + 30))
  while kill -0 "$reader_pid" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "the FIFO's reader did not end"
    sleep 0.1
  done
  reader_pid=
  copy=$work/trace.copy
  floods=$(grep -c ' ← OK$' "$copy")
  dropped=$(sed -n 's/^ *[0-9]*\.[0-9]\{3\} \* \([0-9]*\) entries dropped: the trace could not keep up$/\1/p' "$copy" |
    awk '{ n += $1 } END { print n + 0 }')
  ((floods + dropped > 1000)) || fail "only $floods lines from the board in the trace, $dropped entries dropped"
  bad=$(grep -vE '^ *[0-9]+\.[0-9]{3} [→←*] ' "$copy" | head -n 3)
  [ -z "$bad" ] || fail "the trace has lines that are no entries: $bad"
  tail -n 2 "$copy" | head -n 1 | grep -qE "\* end, status $status\$" || fail "the trace does not end with the status: $(tail -n 2 "$copy")"
  # The last line counts every entry dropped on the way.
  ending=$(tail -n 1 "$copy")
  if ((dropped == 0)); then
    grep -qE '^ *[0-9]+\.[0-9]{3} \* the trace is complete$' <<<"$ending" || fail "the trace's last line: $ending"
  else
    grep -qE "^ *[0-9]+\.[0-9]{3} \* the trace is incomplete: $dropped entries \([0-9]+ bytes\) dropped: the trace could not keep up\$" <<<"$ending" ||
      fail "the trace's last line does not count the $dropped dropped: $ending"
  fi
  echo "$floods lines of the flood in the trace, $dropped entries dropped" >>"$work/steps"
fi
if [ "$case_name" = trace_reader_never_reads ] || [ "$case_name" = trace_fifo_slow ] ||
  [ "$case_name" = trace_courier_stopped ]; then
  [ "$case_name" = trace_courier_stopped ] && kill -CONT "$courier"
  # The writing process ends within its patience (10 s), whatever the
  # reader does: no one is left with the FIFO open for writing.
  exec 5>&-
  deadline=$((SECONDS + 60))
  while courier=$(trace_courier 0); do
    ((SECONDS < deadline)) || fail "the trace's writing process $courier did not end: $(head -n 3 "/proc/$courier/status")"
    sleep 0.1
  done
  lacks=$(sed -n 's/^route-announcer: the trace ".*" ends early: \([0-9]*\) entr[a-z]* ([0-9]* bytes) and its last line not written: its reader took no more within 10 s of the program.s end$/\1/p' "$work/program.out")
  if [ "$case_name" != trace_reader_never_reads ]; then
    deadline=$((SECONDS + 30))
    while kill -0 "$reader_pid" 2>/dev/null; do
      ((SECONDS < deadline)) || fail "the FIFO's reader did not end"
      sleep 0.1
    done
    reader_pid=
    copy=$work/trace.copy
    bad=$(grep -vE '^ *[0-9]+\.[0-9]{3} [→←*] ' "$copy" | head -n 3)
    [ -z "$bad" ] || fail "the trace has lines that are no entries: $bad"
    [ -z "$(tail -c 1 "$copy")" ] || fail "the trace ends inside an entry: $(tail -c 80 "$copy")"
    ending=$(tail -n 1 "$copy")
    entries=$(grep -vcE '^ *[0-9]+\.[0-9]{3} \* the trace (is|stops)' "$copy")
    if [ "$case_name" = trace_courier_stopped ]; then
      # Stopped, the writing process held all that came; continued, it wrote it all.
      grep -qE '^ *[0-9]+\.[0-9]{3} \* the trace is complete$' <<<"$ending" || fail "the trace's last line: $ending"
      tail -n 2 "$copy" | head -n 1 | grep -qE "\* end, status $status\$" || fail "the trace does not end with the status"
    elif n=$(sed -n 's/^ *[0-9]*\.[0-9]\{3\} \* the trace is incomplete: \([0-9]*\) entr.*took no more within 10 s of the program.s end$/\1/p' <<<"$ending") && [ -n "$n" ]; then
      lacks=$n
    fi
    if [ "$case_name" = trace_fifo_slow ]; then
      [ -n "$lacks" ] || fail "neither the trace's last line nor standard error says what it lacks: $ending"
      ((lacks > 0)) || fail "the slow reader's trace lacks nothing"
      # The entries in the file and those it lacks make the whole trace: as
      # many as the simulator's transcript has lines from the line, and the
      # program's own remarks.
      traffic=$(grep -cE '^ *[0-9]+\.[0-9]{3} [→←] ' "$work/transcript")
      ((entries + lacks >= traffic)) || fail "$entries entries in the trace and $lacks lacking, of $traffic on the line"
    fi
    echo "$entries entries in the trace${lacks:+, $lacks lacking}" >>"$work/steps"
  else
    [ -n "$lacks" ] && ((lacks > 0)) || fail "standard error does not say what the trace lacks: $(cat "$work/program.out")"
  fi
fi
if [ "$case_name" = trace_pipe_unread ]; then
  : >"$work/holder.go"
  deadline=$((SECONDS + 90))
  while kill -0 "$reader_pid" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "the pipe's reader did not end: $(cat "$work/holder.err")"
    sleep 0.1
  done
  wait "$reader_pid" || fail "the pipe's reader failed: $(cat "$work/holder.err")"
  reader_pid=
  # When the program had ended, its trace's writing process was still there
  # (the pipe had taken a few entries of the trace), and it ended then.
  said=$(tr -d '\r' <"$work/holder.err")
  grep -qx "pipe_holder: 1 running" <<<"$said" && grep -qx "pipe_holder: all ended" <<<"$said" ||
    fail "the trace's writing process was not there once the program had ended, or did not end: $said"
  copy=$work/trace.copy
  [ -s "$copy" ] || fail "the pipe took nothing"
  bad=$(grep -vE '^ *[0-9]+\.[0-9]{3} [→←*] ' "$copy" | head -n 3)
  [ -z "$bad" ] || fail "the trace has lines that are no entries: $bad"
  [ -z "$(tail -c 1 "$copy")" ] || fail "the trace ends inside an entry: $(tail -c 80 "$copy")"
  lacks=$(sed -n 's/^route-announcer: the trace ".*" ends early: \([0-9]*\) entr[a-z]* ([0-9]* bytes) and its last line not written: its reader took no more within 10 s of the program.s end$/\1/p' "$work/program.out")
  [ -n "$lacks" ] && ((lacks > 0)) || fail "standard error does not say what the trace lacks: $(cat "$work/program.out")"
  # The entries in the pipe and those it lacks make the whole trace: at least
  # as many as the simulator's transcript has lines from the line.
  entries=$(grep -vcE '^ *[0-9]+\.[0-9]{3} \* the trace (is|stops)' "$copy")
  traffic=$(grep -cE '^ *[0-9]+\.[0-9]{3} [→←] ' "$work/transcript")
  ((entries + lacks >= traffic)) || fail "$entries entries in the pipe and $lacks lacking, of $traffic on the line"
  echo "$entries entries in the pipe, $lacks lacking" >>"$work/steps"
fi
if [ "$case_name" = trace_frozen_at_start ] || [ "$case_name" = trace_full_tmpfs ]; then
  if [ "$case_name" = trace_frozen_at_start ]; then
    fsfreeze -u "$frozen"
    frozen=
    # Thawed, the writing process that waited in the file system leaves the
    # file as it found it: the program had given up on it.
    deadline=$((SECONDS + 30))
    while trace_courier 0 >/dev/null; do
      ((SECONDS < deadline)) || fail "the trace's writing process did not end after the thaw"
      sleep 0.1
    done
    [ ! -s "$trace" ] || fail "the trace was written after it did not start: $(head -n 3 "$trace")"
  else
    bad=$(grep -vE '^ *[0-9]+\.[0-9]{3} [→←*] ' "$trace" | head -n 3)
    [ -z "$bad" ] || fail "the trace has lines that are no entries: $bad"
    [ -z "$(tail -c 1 "$trace")" ] || fail "the full trace ends inside an entry: $(tail -c 80 "$trace")"
    if tail -n 1 "$trace" | grep -qF -- "* the trace stops here: its file took no more ($disk_full); "; then
      tail -n 1 "$trace" | grep -qE '^ *[0-9]+\.[0-9]{3} \* the trace stops here: .*; [0-9]+ entries \([0-9]+ bytes\) dropped$' ||
        fail "the full trace's last line does not count what it lacks: $(tail -n 1 "$trace")"
    elif [ -n "${E2E_REPORTED_DEVICE:-}" ]; then
      # No room is kept ahead on Windows: the last whole entry ends the file,
      # and standard error says what it lacks.
      grep -qE '^route-announcer: the trace ".*" ends early: [0-9]+ entries \([0-9]+ bytes\) and its last line not written: ' "$work/program.out" &&
        grep -qF -- "its last line not written: $disk_full" "$work/program.out" ||
        fail "neither the full trace nor standard error says what it lacks: $(tail -n 1 "$trace"); $(cat "$work/program.out")"
    else
      fail "the full trace does not end with why: $(tail -n 2 "$trace")"
    fi
    echo "$(wc -l <"$trace") lines, $(stat -c %s "$trace") bytes on the full tmpfs" >>"$work/steps"
  fi
fi
if [ -f "$work/trace" ]; then
  traffic() { sed -n 's/^ *[0-9]*\.[0-9]\{3\} \([→←] \)/\1/p' "$1"; }
  [ "$(traffic "$work/trace")" = "$(traffic "$work/transcript")" ] ||
    fail "the trace differs from the transcript:$(diff <(traffic "$work/transcript") <(traffic "$work/trace") | sed 's/^/\n  /')"
  head -n 1 "$work/trace" | grep -qE '^ *[0-9]+\.[0-9]{3} \* route-announcer [0-9]+\.[0-9]+\.[0-9]+$' ||
    fail "the trace does not begin with the version"
  sed -n 2p "$work/trace" | grep -qF -- "* port COM3 is ${E2E_REPORTED_DEVICE:-$device}, 38400,n,8,1" ||
    fail "the trace does not name the device and settings next"
  tail -n 2 "$work/trace" | head -n 1 | grep -qE "\* end, status $status\$" || fail "the trace does not end with the status"
  tail -n 1 "$work/trace" | grep -qE '^ *[0-9]+\.[0-9]{3} \* the trace is complete$' ||
    fail "the trace does not say it is complete: $(tail -n 1 "$work/trace")"
fi

if [ -n "$rss_limit_kb" ]; then
  for who in program sim; do
    peak=$(cat "$work/$who.peak" 2>/dev/null)
    [ -n "$peak" ] || fail "no peak memory of the $who"
    echo "peak RSS of the $who: $peak kB" >>"$work/steps"
    ((peak <= rss_limit_kb)) || [ -n "${E2E_SANITIZED:-}" ] ||
      fail "the $who peaked at $peak kB, more than $rss_limit_kb kB"
  done
  echo "peak RSS: program $(cat "$work/program.peak") kB, simulator $(cat "$work/sim.peak") kB${E2E_SANITIZED:+ (sanitized build: not held to $rss_limit_kb kB)}"
fi
# Said, so that a run that needed it can be found in the log.
cat "$work/retries"
echo "ok ($case_name): exit status $status, $(wc -l <<<"$actual") commands${again:+, $again stops moved on without a press of their own}"
