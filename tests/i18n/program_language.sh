#!/usr/bin/env bash
# route-announcer's --help and a usage error in the language the environment chooses, as a
# table: the variables, then the language. Everything else about the command line is
# tests/e2e/arguments.sh's (Linux) and tests/wine/help.sh's (Windows).
#
# Then, on Linux, the reports of a port that cannot be used (missing, no serial port, not the
# user's) and of a line that the board drops in each language, against sva7-sim's
# pseudo-terminals for the one the user may not open and the lost one; and sva7-sim's own
# texts: its sound check and its notice that there is no sound server in the user's language,
# its transcript in English.
#
# usage: program_language.sh linux PROGRAM SVA7_SIM
#        program_language.sh windows PROGRAM RUNNER...
# linux: gettext's variables; windows: the UI language that Wine takes from LANG and LC_ALL,
# with the program run by RUNNER (tests/wine/wine-run --prefix PREFIX).
set -u
system=$1
program=$2
shift 2
runner=() sim=
if [ "$system" = windows ]; then runner=("$@"); else sim=$1; fi
failures=0
work=$(mktemp -d "${TMPDIR:-/tmp}/program_language.XXXXXX")
sim_pid=
# The shell itself only: a child killed before it has become the program it runs would
# otherwise take the work folder with it.
trap '[ "$BASHPID" != "$$" ] || { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$work"; }' EXIT

if [ "$system" = windows ]; then
  device=COM7 shown='"COM7"'
  # Wine shows a Japanese UI only in a locale the system has.
  if ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
    echo "FAIL: no ja_JP.UTF-8 locale on this system (scripts/setup-debian test makes it)"
    exit 1
  fi
else
  device=/nonexistent/tty shown='"/nonexistent/tty"'
fi
english_help='usage: route-announcer [--help | --version | --passenger-display[=SCREEN]]'
japanese_help='使い方: route-announcer [--help | --version | --passenger-display[=SCREEN]]'
english_error='route-announcer: unexpected argument "x"'
japanese_error='route-announcer: 予期しない引数 "x" があります'
english_now="Port 3 is now: $shown"
japanese_now="現在のポート 3: $shown"

# run OUT ERR VARIABLE=VALUE... -- ARGS...: the program with none of the language variables
# but those given; its standard output and error go to OUT and ERR, without CRs.
run() {
  local out=$1 err=$2
  shift 2
  local variables=()
  while [ "$1" != -- ]; do variables+=("$1"); shift; done
  shift
  env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG -u DISPLAY -u WAYLAND_DISPLAY \
    QT_QPA_PLATFORM=offscreen COM3_DEVICE="$device" WINE_RUN_TIMEOUT=120 "${variables[@]}" \
    "${runner[@]}" "$program" "$@" </dev/null >"$out" 2>"$err"
  local status=$?
  sed -i 's/\r$//' "$out" "$err"
  return "$status"
}

# check NAME english|japanese VARIABLE=VALUE...
check() {
  local name=$1 language=$2
  shift 2
  local help now error
  if [ "$language" = japanese ]; then
    help=$japanese_help now=$japanese_now error=$japanese_error
  else
    help=$english_help now=$english_now error=$english_error
  fi
  local bad= status
  run "$work/out" "$work/err" "$@" -- --help
  status=$?
  [ "$status" -eq 0 ] || bad+=" --help: status $status;"
  [ "$(head -n 1 "$work/out")" = "$help" ] || bad+=" --help: first line;"
  grep -qxF -- "$now" "$work/out" || bad+=" --help: no line '$now';"
  run "$work/out2" "$work/err2" "$@" -- x
  status=$?
  [ "$status" -eq 2 ] || bad+=" usage error: status $status;"
  [ "$(head -n 2 "$work/err2")" = "$error"$'\n'"$help" ] || bad+=" usage error: first lines;"
  # The rest of it is --help's text.
  [ "$(tail -n +2 "$work/err2")" = "$(cat "$work/out")" ] || bad+=" usage error: not --help's text;"
  if [ -n "$bad" ]; then
    echo "FAIL $name:$bad"
    echo "--- --help"; cat "$work/out" "$work/err"; echo "--- x"; cat "$work/err2"
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}

check unset english
check lang_japanese japanese LANG=ja_JP.UTF-8
check lc_all_c_over_lang english LC_ALL=C LANG=ja_JP.UTF-8
# Each case starts Wine twice; the rest of the choice is the unit tests'
# (LanguageFromEnvironment, LanguageFromUiLanguage).
if [ "$system" = linux ]; then
  check lang_c english LANG=C
  check lang_german english LANG=de_DE.UTF-8
  check lc_messages japanese LC_MESSAGES=ja_JP.UTF-8 LANG=en_US.UTF-8
  check language_list japanese LANGUAGE=ja:en LANG=en_US.UTF-8
  check language_english_first english LANGUAGE=en:ja LANG=ja_JP.UTF-8
fi

# report NAME english|japanese STATUS DEVICE LINE [VARIABLE=VALUE...]: the program on port 3's
# DEVICE ends with STATUS, its box (titled route-announcer) copied to standard error with the
# report's first line LINE, and not a line of the report in the other language.
report() {
  local name=$1 language=$2 want=$3 device=$4 line=$5
  shift 5
  local bad= status as=()
  [[ $name == permission* ]] && as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG -u DISPLAY -u WAYLAND_DISPLAY \
    -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=offscreen COM3_DEVICE="$device" "$@" \
    "${as[@]}" "$program" </dev/null >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq "$want" ] || bad+=" status $status;"
  grep -qxF route-announcer "$work/err" || bad+=" no box titled route-announcer;"
  grep -qxF -- "$line" "$work/err" || bad+=" no line '$line';"
  if [ "$language" = japanese ]; then
    grep -qE '^(Cannot open|Serial ports|No serial ports|Connect |Add your|Its group|Your user|The line|Nothing more)' \
      "$work/err" && bad+=" an English line;"
  else
    LC_ALL=C grep -q '[^ -~]' "$work/err" && bad+=" a line not in English;"
  fi
  if [ -n "$bad" ]; then
    echo "FAIL $name ($language):$bad"
    cat "$work/out" "$work/err"
    failures=$((failures + 1))
  else
    echo "ok $name ($language)"
  fi
}

if [ "$system" = linux ]; then
  # sim_line OUT OPTION...: sva7-sim in the background (sim_pid) with OPTION..., its line linked
  # at $work/COM3 and its output in OUT; fails when it has made no line within 10 s.
  sim_line() {
    local out=$1
    shift
    # The last pass's output would answer for this one before it has begun.
    rm -f "$work/COM3" "$out"
    "$sim" --link "$work/COM3" "$@" >"$out" 2>&1 </dev/null &
    sim_pid=$!
    for _ in {1..200}; do
      grep -q '^COM3_DEVICE=' "$out" 2>/dev/null && return 0
      sleep 0.05
    done
    return 1
  }
  # lost_line english|japanese: the first line of the lost line's report on $work/COM3.
  lost_line() {
    if [ "$1" = japanese ]; then
      echo "シリアルポート COM3 (\"$work/COM3\") のボードとの回線が切れました: デバイスが取り外されたか、相手側が回線を切りました。"
    else
      echo "The line to the board on serial port COM3 (\"$work/COM3\") was lost: the device went away or its far end hung up."
    fi
  }
  missing_en='Cannot open serial port COM3: "/nonexistent/tty" does not exist.'
  missing_ja='シリアルポート COM3 を開けません: "/nonexistent/tty" はありません。'
  null_en='Cannot open serial port COM3: "/dev/null" is not a serial port: it is a device of another kind.'
  null_ja='シリアルポート COM3 を開けません: "/dev/null" はシリアルポートではなく、別の種類のデバイスです。'
  for setting in unset:english LANG=C:english LANG=ja_JP.UTF-8:japanese; do
    variables=()
    [ "${setting%%:*}" = unset ] || variables=("${setting%%:*}")
    language=${setting#*:}
    if [ "$language" = japanese ]; then
      missing=$missing_ja null=$null_ja sim_error='sva7-sim: --check-sounds: /nonexistent はフォルダーではありません'
      check_line='  annai.mp3     なし      ファイルがありません' check_end='路線全体: このままでは再生できません。'
      no_server='sva7-sim: サウンドサーバーがないため ('
      sim_help='使い方: sva7-sim [options]' sim_option='sva7-sim: --seed: 0 から 4294967295 までの整数を指定してください (x ではなく)'
      trace_refusal='route-announcer: トレース "/dev/null" に書き込めません (ファイルや FIFO ではなく、キャラクターデバイスです)。トレースなしで続けます'
    else
      missing=$missing_en null=$null_en sim_error='sva7-sim: --check-sounds: /nonexistent is not a folder'
      check_line='  annai.mp3     missing   no such file' check_end='Whole route: cannot be played as it is; '
      no_server='sva7-sim: no sound server ('
      sim_help='usage: sva7-sim [options]' sim_option='sva7-sim: --seed: wants a whole number from 0 to 4294967295, not x'
      trace_refusal='route-announcer: cannot write the trace "/dev/null" (it is a character device, not a file or a FIFO); going on without it'
    fi
    report "missing ${setting%%:*}" "$language" 2 /nonexistent/tty "$missing" "${variables[@]}"
    report "not_a_port ${setting%%:*}" "$language" 2 /dev/null "$null" "${variables[@]}"
    # A board that drops the line once it has taken the guidance: status 3 and the lost line's
    # report, which names the device the program was given.
    if sim_line "$work/lost.out" --hangup-after 3; then
      report "line_lost ${setting%%:*}" "$language" 3 "$work/COM3" "$(lost_line "$language")" \
        "${variables[@]}"
      # Gone once it has hung up; stopped if it has not.
      kill "$sim_pid" 2>/dev/null
      wait "$sim_pid"
      sim_pid=
    else
      echo "FAIL line_lost ${setting%%:*}: sva7-sim made no line: $(cat "$work/lost.out")"
      failures=$((failures + 1))
    fi
    # sva7-sim's own errors follow the catalogue too.
    env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG "${variables[@]}" \
      "$sim" --check-sounds /nonexistent </dev/null >"$work/sim.out" 2>"$work/sim.err"
    status=$?
    if [ "$status" -eq 1 ] && [ "$(cat "$work/sim.err")" = "$sim_error" ]; then
      echo "ok sva7-sim ${setting%%:*} ($language)"
    else
      echo "FAIL sva7-sim ${setting%%:*} ($language): status $status"
      cat "$work/sim.out" "$work/sim.err"
      failures=$((failures + 1))
    fi
    # Its sound check is the user's, in their language; its transcript stays English whatever
    # the language, and the notice beside it on standard error is the user's.
    bad=
    mkdir -p "$work/sounds"
    env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG "${variables[@]}" \
      "$sim" --check-sounds "$work/sounds" </dev/null >"$work/sim.out" 2>"$work/sim.err"
    status=$?
    [ "$status" -eq 1 ] || bad+=" --check-sounds: status $status;"
    grep -qxF -- "$check_line" "$work/sim.out" || bad+=" --check-sounds: no line '$check_line';"
    [[ $(tail -n 1 "$work/sim.out") == "$check_end"* ]] || bad+=" --check-sounds: last line;"
    rm -f "$work/COM3" "$work/nosound.out" "$work/nosound.err"
    env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG PULSE_SERVER=unix:/nonexistent \
      "${variables[@]}" "$sim" --link "$work/COM3" --sounds "$work/sounds" </dev/null \
      >"$work/nosound.out" 2>"$work/nosound.err" &
    sim_pid=$!
    note="* sounds from $work/sounds to nowhere (null): no sound server ("
    for _ in {1..200}; do
      grep -qF -- "$note" "$work/nosound.out" && break
      sleep 0.05
    done
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid"
    sim_pid=
    grep -qF -- "$note" "$work/nosound.out" || bad+=" --sounds: no English note in the transcript;"
    [[ $(head -n 1 "$work/nosound.err") == "$no_server"* ]] || bad+=" --sounds: the notice;"
    if [ -n "$bad" ]; then
      echo "FAIL sva7-sim sounds ${setting%%:*} ($language):$bad"
      cat "$work/sim.out" "$work/nosound.out" "$work/nosound.err"
      failures=$((failures + 1))
    else
      echo "ok sva7-sim sounds ${setting%%:*} ($language)"
    fi
    # Its usage and an option's error, and the trace's refusal of a file that is none.
    bad=
    env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG "${variables[@]}" \
      "$sim" --help </dev/null >"$work/sim.out" 2>"$work/sim.err" || bad+=" --help: status $?;"
    [ "$(head -n 1 "$work/sim.out")" = "$sim_help" ] || bad+=" --help: first line;"
    env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG "${variables[@]}" \
      "$sim" --seed x </dev/null >"$work/sim.out" 2>"$work/sim.err"
    status=$?
    [ "$status" -eq 2 ] || bad+=" --seed x: status $status;"
    [ "$(head -n 1 "$work/sim.err")" = "$sim_option" ] || bad+=" --seed x: first line;"
    report "trace_refused ${setting%%:*}" "$language" 2 /nonexistent/tty "$trace_refusal" \
      ROUTE_ANNOUNCER_TRACE=/dev/null "${variables[@]}"
    if [ -n "$bad" ]; then
      echo "FAIL sva7-sim usage ${setting%%:*} ($language):$bad"
      cat "$work/sim.out" "$work/sim.err"
      failures=$((failures + 1))
    else
      echo "ok sva7-sim usage ${setting%%:*} ($language)"
    fi
  done

  # A board's line that the user may not open: sva7-sim's pseudo-terminal, only root's, and
  # the program run as nobody.
  if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
    echo "FAIL permission: needs root and setpriv to run the program as another user"
    failures=$((failures + 1))
  else
    sim_line "$work/sim.out"
    line=$(readlink -f "$work/COM3")
    if [ -z "$line" ] || [ ! -c "$line" ]; then
      echo "FAIL permission: sva7-sim made no line: $(cat "$work/sim.out")"
      failures=$((failures + 1))
    else
      chmod 0600 "$line"
      report permission english 2 "$line" \
        "Cannot open serial port COM3: permission denied on \"$line\"." LANG=C
      report permission japanese 2 "$line" \
        "シリアルポート COM3 を開けません: \"$line\" を使う権限がありません。" LANG=ja_JP.UTF-8
    fi
  fi
fi

# The Windows program on a port that does not exist: its box, dismissed on an X display of
# the test's own, and the box's copy on standard error in the UI language.
if [ "$system" = windows ]; then
  here=$(cd "$(dirname "$0")" && pwd)
  # shellcheck source=tests/support/x_display.sh
  . "$here/../support/x_display.sh"
  trap '[ "$BASHPID" != "$$" ] || { [ -n "$x_display_pid" ] && kill "$x_display_pid" 2>/dev/null; rm -rf "$work"; }' EXIT
  if ! x_display_start "$work" 30 2>"$work/display.err"; then
    echo "FAIL missing-port box: $(cat "$work/display.err")"
    failures=$((failures + 1))
  else
    for setting in LANG=ja_JP.UTF-8:japanese LANG=en_US.UTF-8:english; do
      language=${setting#*:}
      if [ "$language" = japanese ]; then
        line='シリアルポート COM3 を開けません: "COM250" はありません。' other='^Cannot open'
      else
        line='Cannot open serial port COM3: "COM250" does not exist.' other='開けません'
      fi
      env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG COM3_DEVICE=COM250 WINE_RUN_TIMEOUT=120 \
        "${setting%%:*}" "${runner[@]}" "$program" </dev/null >"$work/out" 2>"$work/err" &
      box_pid=$!
      bad=
      if id=$(x_window_wait route-announcer 120 "$box_pid" 2>"$work/box.err"); then
        x_box_dismiss "$id" 60 2>"$work/box.err" || bad+=" $(cat "$work/box.err");"
      else
        bad+=" no box: $(cat "$work/box.err");"
      fi
      wait "$box_pid"
      status=$?
      sed -i 's/\r$//' "$work/out" "$work/err"
      [ "$status" -eq 2 ] || bad+=" status $status;"
      grep -qxF -- "$line" "$work/err" || bad+=" no line '$line';"
      grep -qE -- "$other" "$work/err" && bad+=" a line in the other language;"
      if [ -n "$bad" ]; then
        echo "FAIL missing-port box ($language):$bad"
        cat "$work/out" "$work/err"
        failures=$((failures + 1))
      else
        echo "ok missing-port box ($language)"
      fi
    done
  fi
fi

echo "$failures failed"
((failures == 0))
