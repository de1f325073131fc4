#!/usr/bin/env bash
# The route with its trace on a file system that stalls, beside the same
# route with the file system left alone: the route's time (the program's
# start to its end) and the longest wait from a sensor report to the PLAY it
# brings, from sva7-sim's transcript. The stall is real: an ext4 image
# mounted on a loop device and frozen (fsfreeze) for STALL seconds, one
# second into the route, which is what a hung NFS home or a slow USB stick
# does to a write. A stall longer than the route shows whether the program
# ends on time all the same. Needs root; prints figures only, never a verdict.
#
# usage: bench/trace_stall.sh PROGRAM SIM [RUNS] [STALL]
set -u
program=$1
sim=$2
runs=${3:-3}
stall=${4:-4}
[ "$(id -u)" -eq 0 ] || { echo "needs root (a loop mount and fsfreeze)"; exit 77; }
work=$(mktemp -d /tmp/trace-stall.XXXXXX)
mnt=$work/fs
cleanup() {
  fsfreeze -u "$mnt" 2>/dev/null
  umount "$mnt" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$mnt"
truncate -s 64M "$work/fs.img"
mkfs.ext4 -q "$work/fs.img"
mount -o loop "$work/fs.img" "$mnt" || exit 1

# One route; prints "route_s worst_press_to_play_ms".
one_route() {
  local freeze=$1 start end sim_pid program_pid device
  rm -f "$work/transcript" "$mnt/trace"
  "$sim" --auto --ms-per-file 250 --auto-delay 50 --link "$work/COM3" \
    --transcript "$work/transcript" >"$work/sim.out" 2>&1 </dev/null &
  sim_pid=$!
  for _ in {1..100}; do
    grep -q '^COM3_DEVICE=' "$work/sim.out" 2>/dev/null && break
    sleep 0.05
  done
  device=$(sed -n 's/^COM3_DEVICE=//p' "$work/sim.out" | head -n 1)
  start=$(date +%s.%N)
  QT_QPA_PLATFORM=offscreen ROUTE_ANNOUNCER_TRACE=$mnt/trace COM3_DEVICE=$device \
    "$program" >"$work/program.out" 2>&1 </dev/null &
  program_pid=$!
  local freezer=
  if [ "$freeze" = yes ]; then
    (sleep 1 && fsfreeze -f "$mnt" && sleep "$stall" && fsfreeze -u "$mnt") &
    freezer=$!
  fi
  wait "$program_pid"
  end=$(date +%s.%N)
  [ -n "$freezer" ] && wait "$freezer"
  wait "$sim_pid"
  awk -v start="$start" -v end="$end" '
    / ← .*sensor [12] on/ && !pressed { pressed = $1 }
    / → PLAY / && pressed { gap = ($1 - pressed) * 1000; if (gap > worst) worst = gap; pressed = 0 }
    END { printf "%.2f %.0f\n", end - start, worst }' "$work/transcript"
}

printf '%-22s %10s %26s\n' "trace" "route (s)" "worst press to PLAY (ms)"
for ((i = 0; i < runs; i++)); do
  for mode in none stalled; do
    read -r route worst < <(one_route "$([ $mode = stalled ] && echo yes || echo no)")
    printf '%-22s %10s %26s\n' "$([ $mode = stalled ] && echo "stalled ${stall} s" || echo "not stalled")" \
      "$route" "$worst"
  done
done
