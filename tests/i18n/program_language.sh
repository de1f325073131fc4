#!/usr/bin/env bash
# route-announcer's --help and a usage error in the language the environment chooses, as a
# table: the variables, then the first line each must start with. Everything else about the
# command line is tests/e2e/arguments.sh's.
#
# usage: program_language.sh PROGRAM
set -u
program=$1
failures=0
work=$(mktemp -d "${TMPDIR:-/tmp}/program_language.XXXXXX")
trap 'rm -rf "$work"' EXIT

english_help='usage: route-announcer [--help | --version | --passenger-display[=SCREEN]]'
japanese_help='使い方: route-announcer [--help | --version | --passenger-display[=SCREEN]]'
english_error='route-announcer: unexpected argument "x"'
japanese_error='route-announcer: 予期しない引数 "x" があります'
english_now='Port 3 is now: "/nonexistent/tty"'
japanese_now='現在のポート 3: "/nonexistent/tty"'

# check NAME LANGUAGE VARIABLE=VALUE...; LANGUAGE is english or japanese.
check() {
  local name=$1 language=$2
  shift 2
  local help now error
  if [ "$language" = japanese ]; then
    help=$japanese_help now=$japanese_now error=$japanese_error
  else
    help=$english_help now=$english_now error=$english_error
  fi
  local bad=
  env -i PATH="$PATH" QT_QPA_PLATFORM=offscreen COM3_DEVICE=/nonexistent/tty "$@" \
    "$program" --help >"$work/out" 2>"$work/err" </dev/null
  local status=$?
  [ "$status" -eq 0 ] || bad+=" --help: status $status;"
  [ "$(head -n 1 "$work/out")" = "$help" ] || bad+=" --help: first line;"
  grep -qxF -- "$now" "$work/out" || bad+=" --help: no line '$now';"
  [ -s "$work/err" ] && bad+=" --help: stderr;"
  env -i PATH="$PATH" QT_QPA_PLATFORM=offscreen COM3_DEVICE=/nonexistent/tty "$@" \
    "$program" x >"$work/out2" 2>"$work/err2" </dev/null
  status=$?
  [ "$status" -eq 2 ] || bad+=" usage error: status $status;"
  [ "$(head -n 2 "$work/err2")" = "$error"$'\n'"$help" ] || bad+=" usage error: first lines;"
  # The rest of the usage is the same text as --help's.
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
check lang_c english LANG=C
check lc_all_c_over_lang english LC_ALL=C LANG=ja_JP.UTF-8
check lc_messages japanese LC_MESSAGES=ja_JP.UTF-8 LANG=en_US.UTF-8
check language_list japanese LANGUAGE=ja:en LANG=en_US.UTF-8
check language_english_first english LANGUAGE=en:ja LANG=ja_JP.UTF-8
check lang_german english LANG=de_DE.UTF-8

echo "$failures failed"
((failures == 0))
