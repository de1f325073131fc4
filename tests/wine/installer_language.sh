#!/usr/bin/env bash
# The installer's language dialog, as a user meets it: the setup exe run without /S under Wine
# with a Japanese and an English UI language, its dialog (titled "Installer Language") read by
# read_choice.exe: both languages offered, the user's chosen; then cancelled, which ends the
# setup with nothing installed.
#
# usage: installer_language.sh WINE_RUN PREFIX EXE VERSION WORKDIR READ_CHOICE
# EXE is the Windows route-announcer.exe that make-windows-package packs into WORKDIR; WINE_RUN
# (tests/wine/wine-run) runs the setup exe and READ_CHOICE in PREFIX, on its display.
set -u
if [ $# -ne 6 ]; then
  echo "usage: $0 WINE_RUN PREFIX EXE VERSION WORKDIR READ_CHOICE" >&2
  exit 2
fi
wine_run=$1 prefix=$2 exe=$3 version=$4 work=$5 read_choice=$6
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
setup_pid=
trap '[ -n "$setup_pid" ] && kill "$setup_pid" 2>/dev/null' EXIT

if ! "$here/../../packaging/windows/make-windows-package" "$exe" "$version" "$work/out" \
  >"$work/made" 2>&1; then
  echo "FAIL: make-windows-package: $(cat "$work/made")"
  exit 1
fi
setup=$work/out/route-announcer-$version-win64-setup.exe
failures=0
for setting in ja_JP.UTF-8:日本語 en_US.UTF-8:English; do
  lang=${setting%%:*} chosen=${setting#*:}
  run=(env -u LANGUAGE -u LC_ALL -u LC_MESSAGES "LANG=$lang" WINE_RUN_TIMEOUT=120 "$wine_run"
    --prefix "$prefix")
  "${run[@]}" "$setup" >"$work/setup.out" 2>&1 &
  setup_pid=$!
  "${run[@]}" "$read_choice" "Installer Language" 90 >"$work/choice.out" 2>&1
  read_status=$?
  sed -i 's/\r$//' "$work/choice.out"
  [ "$read_status" -eq 0 ] || kill "$setup_pid" 2>/dev/null
  wait "$setup_pid"
  setup_status=$?
  setup_pid=
  want="entry English"$'\n'"entry 日本語"$'\n'"chosen $chosen"
  bad=
  [ "$read_status" -eq 0 ] || bad+=" read_choice: status $read_status;"
  [ "$(cat "$work/choice.out")" = "$want" ] || bad+=" not the dialog wanted;"
  # NSIS ends a setup cancelled before its first page with 2.
  [ "$setup_status" -eq 2 ] || bad+=" setup: status $setup_status;"
  if [ -n "$bad" ]; then
    echo "FAIL $lang:$bad"
    cat "$work/choice.out" "$work/setup.out"
    failures=$((failures + 1))
  else
    echo "ok $lang: English and 日本語 offered, $chosen chosen"
  fi
done
# Cancelled at its first dialog, the setup left nothing behind.
if [ -e "$prefix/drive_c/Program Files/Route Announcer" ]; then
  echo "FAIL: a cancelled setup installed something"
  failures=$((failures + 1))
fi
echo "$failures failed"
((failures == 0))
