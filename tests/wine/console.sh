#!/usr/bin/env bash
# What a Windows program tells on its command line, under Wine, as a user sees it:
#   console.sh WINE_RUN PREFIX EXE READ_BOX CODE_PAGE
# EXE is route-announcer.exe or route-announcer-demo.exe, each with its .com beside it.
# from a batch file (cmd /c) with its output to a file, and again on a console (a pty, which
# Wine's cmd takes for one): --help, /?, a usage error, --version and a passenger display on no
# screen, each with the status the batch file sees in %ERRORLEVEL%, the exe by its path and
# "route-announcer" in its folder (route-announcer.com, beside it), also after start /wait, and
# the console's output code page as it was (CODE_PAGE prints it); at cmd's prompt, typed, by the
# bare name; then the same started with no console at all (as from a shortcut): each text in a
# message box, read and dismissed (READ_BOX), then the same status.
set -u
wine_run=$1
prefix=$2
exe=$3
read_box=$4
code_page=$5
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$(dirname "$exe")/../CMakeCache.txt")
failures=0
work=$(mktemp -d "${TMPDIR:-/tmp}/wine-console.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The cases read the English texts, whatever the language of the one who runs them.
export LC_ALL=C.UTF-8

# The Windows path of a Linux path: drive Z: is Wine's /.
windows_path() {
  local path
  path=$(realpath "$1")
  printf 'Z:%s' "${path//\//\\}"
}

report() {
  if [ -n "$2" ]; then
    echo "FAIL $1:$2"
    printf '%s\n' "$3"
    failures=$((failures + 1))
  else
    echo "ok $1"
  fi
}

program=$(basename "$exe" .exe)
# The cases: name, arguments, status, a line the text holds.
if [ "$program" = route-announcer-demo ]; then
  usage_error="route-announcer-demo: --bogus: unknown option"
  cases=(
    "help|--help|0|usage: route-announcer-demo [options]"
    "slash_question|/?|0|usage: route-announcer-demo [options]"
    "usage_error|--bogus|2|$usage_error"
    "version|--version|0|route-announcer-demo $version"
    "no_such_screen|--passenger-display=9|2|route-announcer-demo: no screen \"9\" for the passenger display (screens are numbered from 1)"
  )
else
  usage_error="route-announcer: unexpected argument \"--bogus\""
  cases=(
    "help|--help|0|usage: route-announcer [--help | --version | --passenger-display[=SCREEN]]"
    "slash_question|/?|0|usage: route-announcer [--help | --version | --passenger-display[=SCREEN]]"
    "usage_error|--bogus|2|$usage_error"
    "version|--version|0|route-announcer $version"
    "no_such_screen|--passenger-display=9|2|route-announcer: no screen \"9\" for the passenger display (screens are numbered from 1)"
  )
fi

win_exe=$(windows_path "$exe")
win_code_page=$(windows_path "$code_page")
{
  echo '@echo off'
  echo "\"$win_code_page\""
  for case in "${cases[@]}"; do
    IFS='|' read -r name args _ _ <<<"$case"
    echo "echo == $name"
    echo "\"$win_exe\" $args"
    echo 'echo status=%ERRORLEVEL%'
  done
  # The .com beside it, which runs the exe.
  for case in "${cases[@]}"; do
    IFS='|' read -r name args _ _ <<<"$case"
    echo "echo == com_$name"
    echo "\"${win_exe%.exe}.com\" $args"
    echo 'echo status=%ERRORLEVEL%'
  done
  # A console's only: without one, start /wait gives the program nowhere to print but a box.
  echo 'if "%1" == "console" ('
  echo '  echo == start_wait'
  echo "  start /wait \"\" \"$win_exe\" --bogus"
  echo '  echo status=%ERRORLEVEL%'
  echo ')'
  echo "\"$win_code_page\""
} | sed 's/$/\r/' >"$work/console.bat"

# The text of each case in the batch file's output: what comes after its "== name" line up to
# the status line, which is last.
check_batch() {
  local how=$1 out=$2 case name args status line block bad all=("${cases[@]}")
  for case in "${cases[@]}"; do
    all+=("com_$case")
  done
  [ "$how" = file ] ||
    all+=("start_wait|--bogus|2|$usage_error")
  for case in "${all[@]}"; do
    IFS='|' read -r name args status line <<<"$case"
    block=$(awk -v name="== $name" '$0 == name { on = 1; next } on && /^status=/ { print; exit } on' \
      <<<"$out")
    bad=''
    grep -qxF -- "$line" <<<"$block" || bad+=" no line \"$line\";"
    [ "$(tail -n 1 <<<"$block")" = "status=$status" ] || bad+=" not status=$status;"
    report "$how.$name" "$bad" "$block"
  done
  # Without a console, there is no code page to keep.
  [ "$how" = console ] || return 0
  local pages
  pages=$(grep -c '^output code page: ' <<<"$out")
  bad=''
  [ "$pages" -eq 2 ] || bad+=" the code page was printed $pages times;"
  [ "$(grep '^output code page: ' <<<"$out" | sort -u | wc -l)" -eq 1 ] ||
    bad+=" the code page changed;"
  report "$how.code_page" "$bad" "$(grep '^output code page' <<<"$out")"
}

bat=$(windows_path "$work/console.bat")
# On a loaded machine Wine's cmd now and then fails to start a program it was given by its full
# path ("Can't recognize ... as an internal or external command", status 9009): nothing of ours
# ran then, so that run of the batch file is made once more.
# The same comes from the .com: Wine's CreateProcess fails with ERROR_INTERNAL_ERROR (1359) and
# the exe never starts.
cmd_could_not_start() {
  grep -q -e "^Can't recognize " -e "^$program: cannot start .* (error 1359)\$" <<<"$1"
}
# Output to a file, as a batch file's redirection gives it.
for _ in 1 2; do
  out=$(env -u DISPLAY WINE_RUN_TIMEOUT=120 "$wine_run" --prefix "$prefix" cmd /c "$bat" file 2>&1 |
    tr -d '\r')
  cmd_could_not_start "$out" || break
done
check_batch file "$out"
# On a console, wide enough for the longest line: the program writes to it through the console.
for _ in 1 2; do
  out=$(env -u DISPLAY WINE_RUN_TIMEOUT=120 script -qec \
    "stty cols 200; $(printf '%q ' "$wine_run" --prefix "$prefix" cmd /c "$bat" console)" /dev/null \
    </dev/null 2>&1 |
    sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' | tr -d '\r')
  cmd_could_not_start "$out" || break
done
check_batch console "$out"

# At cmd's prompt, typed as a user types it, by its bare name in its folder: cmd takes
# the .com, which waits for the exe, so the text comes before the next prompt and
# %ERRORLEVEL% is the program's. (cmd does not wait for the GUI exe itself: its text would come
# after the prompt, and %ERRORLEVEL% would stay 0.)
folder=$(windows_path "$(dirname "$exe")")
for case in "${cases[@]}"; do
  IFS='|' read -r name args _ _ <<<"$case"
  printf '%s %s\necho status=%%ERRORLEVEL%%\n' "$program" "$args"
done >"$work/typed"
# shellcheck source=wine-env.sh
. "$(dirname "$wine_run")/wine-env.sh"
wine_env "$prefix"
wine_prefix_ensure
wine_server_start
# cmd may fail to start a program typed at its prompt as it does one in a batch file (above):
# that session is made once more.
for _ in 1 2; do
  typed=$(env -u DISPLAY timeout -k 5 120 python3 "$(dirname "$wine_run")/interactive_cmd.py" \
    "$folder" 60 -- "$WINE64" cmd /k cd /d "$folder" <"$work/typed" 2>&1)
  cmd_could_not_start "$typed" || break
done
for case in "${cases[@]}"; do
  IFS='|' read -r name args status line <<<"$case"
  block=$(awk -v typed="== $program $args" '$0 == typed { on = 1; next }
    on && /^== echo/ { getline; print; exit } on' <<<"$typed")
  bad=''
  grep -qxF -- "$line" <<<"$block" || bad+=" no line \"$line\" before the prompt;"
  [ "$(tail -n 1 <<<"$block")" = "status=$status" ] || bad+=" not status=$status;"
  report "typed.$name" "$bad" "$block"
done

# No console: the program started by start /wait from a cmd that has none, as Explorer or a
# shortcut starts it, with no standard handles.
printf '@echo off\r\nstart /wait "" "%s" %%*\r\necho status=%%ERRORLEVEL%%\r\n' "$win_exe" \
  >"$work/box.bat"
box_bat=$(windows_path "$work/box.bat")
unset DISPLAY
wine_display_start
for case in "${cases[@]}"; do
  IFS='|' read -r name args status line <<<"$case"
  wine_run 90 cmd /c "$box_bat" "$args" >"$work/box.out" 2>&1 &
  pid=$!
  box=$(wine_run 60 "$read_box" route-announcer 45 | tr -d '\r')
  read_status=$?
  # A box that was not read stays: end the batch file that waits for it.
  [ "$read_status" -eq 0 ] || kill "$pid" 2>/dev/null
  wait "$pid"
  got=$(tr -d '\r' <"$work/box.out")
  bad=''
  [ "$read_status" -eq 0 ] || bad+=" no box read;"
  [ "$got" = "status=$status" ] || bad+=" the batch file printed \"$got\", not status=$status;"
  grep -qxF -- "$line" <<<"$box" || bad+=" no line \"$line\";"
  report "box.$name" "$bad" "$box"
done
((failures == 0))
