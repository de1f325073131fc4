# shellcheck shell=bash
# Wine for the tests and the installer check, in a prefix of their own: one prefix recipe and one
# way to keep and stop its wineserver and its display, whoever calls. Source this file, then call:
#
#   wine_env PREFIX              sets WINEPREFIX, WINE64 and the rest of the environment
#   wine_prefix_ensure           makes the prefix once (wineboot -i and our settings) and keeps it
#   wine_server_pid              prints the PID of the prefix's wineserver, whoever started it
#   wine_server_running          whether the prefix's wineserver runs
#   wine_server_start [LINGER]   starts the prefix's wineserver unless one runs; it ends by itself
#                                LINGER seconds (default 30) after the prefix's last Windows
#                                process, so that a server whose run was killed does not stay for
#                                ever. Sets wine_server_started=yes when this call started it.
#   wine_server_wait SECONDS     waits up to SECONDS for the prefix's server to end by itself
#   wine_server_stop             wineserver -k on this prefix, then waits for its server's PID
#   wine_display_start           an Xvfb of the prefix's own unless one runs; sets DISPLAY
#   wine_display_running         whether that Xvfb runs
#   wine_display_stop            ends that Xvfb by its PID
#   wine_run SECONDS EXE ARGS    runs EXE under wine64 ($WINE64) inside timeout; stdin from
#                                /dev/null, stdout never a tty; returns EXE's status (124 on
#                                time-out)
#
# Nothing here touches another prefix or another wineserver.

wine_env() {
  mkdir -p "$(dirname "$1")"
  WINEPREFIX=$(realpath -m "$1")
  export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all
  # No Mono or Gecko installer: nothing here needs them.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # Debian keeps the 64-bit loader out of PATH.
  WINE64=${WINE64:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
  WINE_LOG_DIR=$WINEPREFIX.logs
  mkdir -p "$WINE_LOG_DIR"
  # For the caller: whether its wine_server_start started the server.
  # shellcheck disable=SC2034
  wine_server_started=no
}

# Made once per prefix and kept; a second caller waits on the lock and finds it made.
wine_prefix_ensure() {
  local ready=$WINEPREFIX/.route-announcer-ready
  [ -e "$ready" ] && return 0
  (
    flock 9
    [ -e "$ready" ] && exit 0
    rm -rf "$WINEPREFIX"
    echo "wine-env: making the Wine prefix $WINEPREFIX" >&2
    local reg=(timeout 60 "$WINE64" reg add) face
    # Every process started under the lock leaves its descriptor behind: the wineserver that
    # wineboot starts would hold the lock as long as it runs.
    {
      timeout 300 wineboot -i &&
        # Without a window manager, a managed window costs about 2 s at every close.
        "${reg[@]}" 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f &&
        # A crash ends the process with its status; no dialog waits for a click.
        "${reg[@]}" 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f &&
        # Dialog and UI faces that Wine lacks, to a face that has Japanese (fonts-noto-cjk).
        for face in "MS Shell Dlg" "MS Shell Dlg 2" "MS UI Gothic" "Meiryo UI" "Yu Gothic UI" \
          "MS Gothic" "Tahoma" "Segoe UI"; do
          "${reg[@]}" 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
            /v "$face" /d "Noto Sans CJK JP" /f || exit 1
        done &&
        # reg.exe's changes reach the files on disk when the server ends.
        timeout 60 wineserver -w
    } </dev/null >>"$WINE_LOG_DIR/wineboot.log" 2>&1 9>&- || exit 1
    touch "$ready"
  ) 9>"$WINEPREFIX.lock"
}

# The prefix's wineserver is the one whose working folder is the prefix's server folder,
# server-DEVICE-INODE of the prefix in hex (where that folder lies depends on the Wine build).
wine_server_folder_name() {
  local dev ino
  dev=$(stat -c %d "$WINEPREFIX" 2>/dev/null) || return 1
  ino=$(stat -c %i "$WINEPREFIX") || return 1
  printf 'server-%x-%x' "$dev" "$ino"
}

wine_server_pid() {
  local name proc
  name=$(wine_server_folder_name) || return 0
  for proc in /proc/[0-9]*; do
    case "$(cat "$proc/comm" 2>/dev/null)" in wineserver*) ;; *) continue ;; esac
    if [ "$(basename "$(readlink "$proc/cwd" 2>/dev/null)")" = "$name" ]; then
      echo "${proc#/proc/}"
      return 0
    fi
  done
}

wine_server_running() { [ -n "$(wine_server_pid)" ]; }

# Running and taking connections: its socket is there.
wine_server_ready() {
  local pid cwd
  pid=$(wine_server_pid)
  [ -n "$pid" ] || return 1
  cwd=$(readlink "/proc/$pid/cwd" 2>/dev/null) || return 1
  [ -S "$cwd/socket" ]
}

# In a session of its own, so that a terminal's or a test's signals do not reach it: an unplugged
# line sends it SIGHUP and a long dump, which goes to the log, not into a test's output.
wine_server_start() {
  local linger=${1:-30} tries status
  wine_server_started=no
  # A second try for a server that was ending (its linger over) as we found it.
  for _ in 1 2; do
    status=0
    (
      flock 9
      wine_server_running && exit 3
      setsid wineserver -f "-p$linger" </dev/null >>"$WINE_LOG_DIR/wineserver.log" 2>&1 9>&- &
      # 30 s against a hang: on a loaded machine a start takes seconds.
      for ((tries = 0; tries < 600; tries++)); do
        wine_server_ready && exit 0
        sleep 0.05
      done
      exit 1
    ) 9>"$WINEPREFIX.server.lock" || status=$?
    case $status in
      0)
        # shellcheck disable=SC2034
        wine_server_started=yes
        return 0
        ;;
      3) ;;
      *) break ;;
    esac
    # Another caller's, started under the lock: it answers, or it was ending.
    for ((tries = 0; tries < 600; tries++)); do
      wine_server_ready && return 0
      wine_server_running || break
      sleep 0.05
    done
  done
  echo "wine-env: the wineserver of $WINEPREFIX did not start (see $WINE_LOG_DIR/wineserver.log)" >&2
  return 1
}

wine_server_wait() {
  local pid deadline=$((SECONDS + $1))
  pid=$(wine_server_pid)
  [ -n "$pid" ] || return 0
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "wine-env: Windows processes of $WINEPREFIX still run after $1 s" >&2
      return 1
    fi
    sleep 0.1
  done
}

wine_server_stop() {
  local pid tries
  pid=$(wine_server_pid)
  [ -n "$pid" ] || return 0
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  for ((tries = 0; tries < 200; tries++)); do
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
    for ((tries = 0; tries < 600; tries++)); do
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
  local pid tries
  pid=$(cat "$WINE_LOG_DIR/xvfb.pid")
  kill "$pid" 2>/dev/null || true
  for ((tries = 0; tries < 100; tries++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$WINE_LOG_DIR/xvfb.pid" "$WINE_LOG_DIR/xvfb.display"
}

wine_run() {
  local seconds=$1 status=0
  shift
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
