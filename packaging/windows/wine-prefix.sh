# shellcheck shell=bash
# The Wine prefix the installer test runs in: its own, under the build folder, made once and kept.
# Source this file, then:
#
#   wine_env PREFIX              sets WINEPREFIX, WINE64 and the rest of the environment
#   wine_prefix_ensure           makes the prefix once (wineboot -i, then our settings)
#   wine_server_start [LINGER]   starts the prefix's own wineserver, stderr to a log; it stays
#                                LINGER seconds after the last Windows process ends (default 30, so
#                                that a server whose test was killed does not stay for ever)
#   wine_server_wait SECONDS     waits for that server to end by itself (a lingering one)
#   wine_server_stop             wineserver -k on this prefix, then waits for our server's PID
#   wine_run SECONDS EXE ARGS    runs EXE under wine64 inside timeout; stdin from /dev/null, stdout
#                                never a tty; returns EXE's status (124 on time-out)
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
  wine_server_pid=
}

wine_prefix_ensure() {
  local ready=$WINEPREFIX/.route-announcer-ready
  [ -e "$ready" ] && return 0
  (
    # A second caller waits here and finds the prefix made. Nothing started under the lock keeps
    # its descriptor, or the wineserver that wineboot starts would hold the lock.
    flock 9
    [ -e "$ready" ] && exit 0
    rm -rf "$WINEPREFIX"
    echo "wine-prefix: making $WINEPREFIX" >&2
    {
      timeout 300 wineboot -i &&
        # Without a window manager, a managed window costs about 2 s at every close.
        timeout 60 "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f &&
        # A crash ends the process with its status; no dialog waits for a click.
        timeout 60 "$WINE64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
          /t REG_DWORD /d 0 /f &&
        # The registry reaches the disk when the server ends.
        timeout 60 wineserver -w
    } </dev/null >>"$WINE_LOG_DIR/wineboot.log" 2>&1 9>&- || exit 1
    touch "$ready"
  ) 9>"$WINEPREFIX.lock"
}

# The folder a prefix's server works in is server-DEVICE-INODE of the prefix, in hex; where that
# folder lies depends on the Wine build.
wine_server_ready() {
  local name
  name=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
  local cwd
  cwd=$(readlink "/proc/$1/cwd" 2>/dev/null) || return 1
  [ "$(basename "$cwd")" = "$name" ] && [ -S "$cwd/socket" ]
}

wine_server_start() {
  local linger=${1:-30}
  if [ -n "$wine_server_pid" ] && kill -0 "$wine_server_pid" 2>/dev/null; then
    return 0
  fi
  # -f keeps it in the foreground, so that $! is the server itself.
  wineserver -f "-p$linger" </dev/null >>"$WINE_LOG_DIR/wineserver.log" 2>&1 &
  wine_server_pid=$!
  # 30 s against a hang: on a loaded machine a start takes seconds.
  local tries
  for ((tries = 0; tries < 600; tries++)); do
    wine_server_ready "$wine_server_pid" && return 0
    kill -0 "$wine_server_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "wine-prefix: the wineserver of $WINEPREFIX did not start (see $WINE_LOG_DIR/wineserver.log)" >&2
  return 1
}

wine_server_wait() {
  [ -n "$wine_server_pid" ] || return 0
  local deadline=$((SECONDS + $1))
  while kill -0 "$wine_server_pid" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "wine-prefix: Windows processes still run after $1 s" >&2
      return 1
    fi
    sleep 0.1
  done
  wait "$wine_server_pid" 2>/dev/null || true
  wine_server_pid=
}

wine_server_stop() {
  [ -n "$wine_server_pid" ] || return 0
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  wine_server_wait 10 || { kill -KILL "$wine_server_pid" 2>/dev/null; wine_server_wait 5; } || true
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
    echo "wine-prefix: $(basename "$1") did not end within $seconds s" >&2
  fi
  return "$status"
}
