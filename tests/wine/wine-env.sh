# Wine for the tests, in a prefix of their own. Source this file, then call:
#
#   wine_env PREFIX            sets WINEPREFIX and the rest of the environment
#   wine_prefix_ensure         makes the prefix once (wineboot -i and our settings)
#   wine_server_start          starts the prefix's wineserver (stderr to a log) unless it runs
#   wine_server_stop           wineserver -k on this prefix, then waits for our server's PID
#   wine_display_start         an Xvfb of the prefix's own unless one runs; sets DISPLAY
#   wine_display_stop          ends that Xvfb by its PID
#   wine_run SECONDS EXE ARGS  runs EXE under wine64 ($WINE64) inside timeout; stdin from /dev/null,
#                              stdout never a tty; returns EXE's status (124 on time-out)
#
# Nothing here touches another prefix or another user's wineserver.

wine_env() {
  WINEPREFIX=$(realpath -m "$1")
  export WINEPREFIX
  export WINEARCH=win64
  export WINEDEBUG=-all
  # No Mono or Gecko installer: the tests need neither.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # Debian keeps the 64-bit loader out of PATH.
  if [ -z "${WINE64:-}" ]; then
    WINE64=$(command -v wine64 || echo /usr/lib/wine/wine64)
  fi
  WINE_LOG_DIR="$WINEPREFIX.logs"
  mkdir -p "$WINE_LOG_DIR"
}

# Made once per machine and kept; a second caller waits on the lock and finds it made.
wine_prefix_ensure() {
  local ready="$WINEPREFIX/.route-announcer-ready"
  [ -e "$ready" ] && return 0
  (
    flock 9
    [ -e "$ready" ] && exit 0
    rm -rf "$WINEPREFIX"
    echo "wine-env: making the Wine prefix $WINEPREFIX" >&2
    # Every process started under the lock leaves its descriptor behind: the
    # wineserver that wineboot starts would hold the lock as long as it runs.
    timeout 300 wineboot -i >>"$WINE_LOG_DIR/wineboot.log" 2>&1 </dev/null 9>&- || exit 1
    local reg=(timeout 60 "$WINE64" reg add)
    {
      # Without a window manager, a managed window costs about 2 s at every close.
      "${reg[@]}" 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
      # A crash ends the process with its status; no dialog waits for a click.
      "${reg[@]}" 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
      # Dialog and UI faces that Wine lacks, to a face that has Japanese (fonts-noto-cjk).
      local face
      for face in "MS Shell Dlg" "MS Shell Dlg 2" "MS UI Gothic" "Meiryo UI" "Yu Gothic UI" \
        "MS Gothic" "Tahoma" "Segoe UI"; do
        "${reg[@]}" 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
          /v "$face" /d "Noto Sans CJK JP" /f
      done
    } >>"$WINE_LOG_DIR/wineboot.log" 2>&1 </dev/null 9>&- || exit 1
    # reg.exe's changes reach the files on disk when the server ends.
    timeout 60 wineserver -w 9>&-
    touch "$ready"
  ) 9>"$WINEPREFIX.lock"
}

# The prefix's wineserver, whoever started it: the one whose working folder is
# the prefix's server folder, server-<device>-<inode> in hex.
wine_server_pid() {
  local dev ino name proc
  dev=$(stat -c %d "$WINEPREFIX" 2>/dev/null) || return 0
  ino=$(stat -c %i "$WINEPREFIX")
  name=$(printf 'server-%x-%x' "$dev" "$ino")
  for proc in /proc/[0-9]*; do
    case "$(cat "$proc/comm" 2>/dev/null)" in wineserver*) ;; *) continue ;; esac
    if [ "$(basename "$(readlink "$proc/cwd" 2>/dev/null)")" = "$name" ]; then
      echo "${proc#/proc/}"
      return 0
    fi
  done
}

wine_server_running() { [ -n "$(wine_server_pid)" ]; }

# A persistent server (it does not end when the last process does), so that
# runs one after another share it. An unplugged line sends it SIGHUP and a long
# dump: that goes to the log, not into a test's output.
wine_server_start() {
  (
    flock 9
    wine_server_running && exit 0
    setsid wineserver -f -p </dev/null >>"$WINE_LOG_DIR/wineserver.log" 2>&1 9>&- &
    # 30 s against a hang: on a loaded machine a start takes seconds.
    local tries
    for tries in $(seq 600); do
      wine_server_running && exit 0
      sleep 0.05
    done
    echo "wine-env: the wineserver of $WINEPREFIX did not start (see $WINE_LOG_DIR/wineserver.log)" >&2
    exit 1
  ) 9>"$WINEPREFIX.server.lock"
}

wine_server_stop() {
  local pid
  pid=$(wine_server_pid)
  [ -n "$pid" ] || return 0
  timeout 30 wineserver -k 2>/dev/null || true
  local tries
  for tries in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
}

# Windows need a display; the tests never use the desktop's own.
wine_display_running() {
  local pid
  pid=$(cat "$WINE_LOG_DIR/xvfb.pid" 2>/dev/null) || return 1
  kill -0 "$pid" 2>/dev/null && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]
}

wine_display_start() {
  (
    flock 9
    wine_display_running && exit 0
    rm -f "$WINE_LOG_DIR/xvfb.display"
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
      3>"$WINE_LOG_DIR/xvfb.display" </dev/null >>"$WINE_LOG_DIR/xvfb.log" 2>&1 9>&- &
    local pid=$!
    echo "$pid" >"$WINE_LOG_DIR/xvfb.pid"
    # 30 s against a hang: on a loaded machine, with other displays to pass over, a start
    # takes seconds.
    local tries
    for tries in $(seq 600); do
      [ -s "$WINE_LOG_DIR/xvfb.display" ] && exit 0
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    echo "wine-env: Xvfb did not start (see $WINE_LOG_DIR/xvfb.log)" >&2
    exit 1
  ) 9>"$WINEPREFIX.display.lock" || return 1
  DISPLAY=:$(head -n 1 "$WINE_LOG_DIR/xvfb.display")
  export DISPLAY
}

wine_display_stop() {
  wine_display_running || return 0
  local pid
  pid=$(cat "$WINE_LOG_DIR/xvfb.pid")
  kill "$pid" 2>/dev/null || true
  local tries
  for tries in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$WINE_LOG_DIR/xvfb.pid" "$WINE_LOG_DIR/xvfb.display"
}

wine_run() {
  local seconds=$1
  shift
  local status=0
  if [ -t 1 ]; then
    timeout -k 5 "$seconds" "$WINE64" "$@" </dev/null | cat || status=${PIPESTATUS[0]}
  else
    timeout -k 5 "$seconds" "$WINE64" "$@" </dev/null || status=$?
  fi
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "wine-env: $(basename "$1") did not end within $seconds s" >&2
  fi
  return "$status"
}
