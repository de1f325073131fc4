#!/usr/bin/env bash
# route-announcer's --help and a usage error in the language the environment chooses, as a
# table: the variables, then the language. Everything else about the command line is
# tests/e2e/arguments.sh's (Linux) and tests/wine/help.sh's (Windows).
#
# usage: program_language.sh linux|windows PROGRAM [RUNNER...]
# linux: gettext's variables; windows: the UI language that Wine takes from LANG and LC_ALL,
# with the program run by RUNNER (tests/wine/wine-run --prefix PREFIX).
set -u
system=$1
program=$2
shift 2
runner=("$@")
failures=0
work=$(mktemp -d "${TMPDIR:-/tmp}/program_language.XXXXXX")
trap 'rm -rf "$work"' EXIT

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

echo "$failures failed"
((failures == 0))
