#!/usr/bin/env bash
# The Windows packages, tried under Wine in a prefix of this test's own:
#   check_installer.sh EXE VERSION WORKDIR [SIM]
# packs EXE (a Windows build of route-announcer VERSION) with make-windows-package into WORKDIR,
# checks the zip, installs silently, checks the files, the Start-menu shortcut and the
# Add/Remove Programs entry, runs the installed exe with --version, uninstalls silently and checks
# that all of it is gone. EXE "stand-in" cross-builds a program that only prints the version line.
# With SIM (sva7-sim of a Linux build), the installed exe also rides the whole route against it,
# as the end-to-end case "route" (tests/e2e/e2e.sh), the simulator's pty as COM3 of the prefix.
# The prefix (WORKDIR/wine-prefix) is made on first use and kept. Exits 77 when a tool is missing.
set -euo pipefail
# Headless: the silent installer and the uninstaller open no window, and no desktop is used.
unset DISPLAY
if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: $0 EXE|stand-in VERSION WORKDIR [SIM]" >&2
  exit 2
fi
here=$(dirname "$(realpath "$0")")
exe=$1
version=$2
mkdir -p "$3"
work=$(realpath "$3")
sim=${4:-}

skip() {
  echo "skipped: $*"
  exit 77
}
for tool in makensis wineboot wineserver timeout flock file; do
  command -v "$tool" >/dev/null || skip "no $tool"
done
[ -x "${WINE64:-/usr/lib/wine/wine64}" ] || command -v wine64 >/dev/null || skip "no wine64"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

started=$SECONDS
lap() {
  echo "$1: $((SECONDS - started)) s"
}

if [ "$exe" = stand-in ]; then
  cxx=x86_64-w64-mingw32-g++-posix
  command -v "$cxx" >/dev/null || skip "no $cxx"
  printf '#include <cstdio>\nint main() { std::puts("route-announcer %s"); }\n' "$version" \
    >"$work/stand-in.cpp"
  "$cxx" -static -O2 -o "$work/stand-in.exe" "$work/stand-in.cpp"
  exe=$work/stand-in.exe
fi
[ -f "$exe" ] || fail "no $exe"
[ -z "$sim" ] || [ "$exe" != "$work/stand-in.exe" ] || fail "the stand-in cannot ride the route"
[ -z "$sim" ] || [ -x "$sim" ] || fail "no simulator $sim"

# The demo comes with an exe that has route-announcer-demo.exe beside it.
demo_exe=$(dirname "$exe")/route-announcer-demo.exe
[ -f "$demo_exe" ] || demo_exe=
if [ -n "$demo_exe" ]; then
  for tool in espeak-ng lame strings; do
    command -v "$tool" >/dev/null || skip "no $tool (the demo's sample voices)"
  done
fi

mapfile -t made < <("$here/make-windows-package" "$exe" "$version" "$work/out")
zip=$work/out/route-announcer-$version-win64.zip
setup=$work/out/route-announcer-$version-win64-setup.exe
[ "${made[*]}" = "$setup $zip" ] || fail "make-windows-package made: ${made[*]}"
voices=(annai.mp3 1bandesu.mp3 2bandesu.mp3 3bandesu.mp3 nextis.mp3 4ban.mp3 5ban.mp3 6ban.mp3
  7ban.mp3 8ban.mp3 9ban.mp3 10ban.mp3 desu.mp3 final.mp3 tomari.mp3 README.txt NOTICE.txt)
listing=$(cmake -E tar tf "$zip" | sort)
in_zip=("" CHANGELOG.txt LICENSE.txt README.txt route-announcer.exe)
if [ -n "$demo_exe" ]; then
  in_zip+=(route-announcer-demo.exe demo.bat sample-voices/ "${voices[@]/#/sample-voices/}")
fi
expected=$(printf "route-announcer-$version-win64/%s\n" "${in_zip[@]}" | sort)
[ "$listing" = "$expected" ] || fail "the zip holds:"$'\n'"$listing"
# Target amd64-unicode: a 64-bit installer.
case $(file -b "$setup") in
  PE32+*x86-64*) ;;
  *) fail "the installer is not a 64-bit Windows program: $(file -b "$setup")" ;;
esac
lap packed

# The Wine harness of the tests (tests/wine/wine-env.sh): the same prefix and server rules.
# shellcheck source=tests/wine/wine-env.sh
. "$here/../../tests/wine/wine-env.sh"
wine_env "$work/wine-prefix"
wine_prefix_ensure || fail "no Wine prefix (see $WINE_LOG_DIR/wineboot.log)"
# The route's port; a link left by a killed run could lead to a pty that is someone else's now.
com3=$WINEPREFIX/dosdevices/com3
rm -f "$com3"
# The display the route's Windows program was given (tests/wine/wine-run) goes too, should its
# run be cut short before it ended that itself.
finish() {
  wine_server_stop
  rm -f "$com3"
  [ -z "$sim" ] || wine_display_stop
}
trap finish EXIT
lap "prefix ready"

instdir=$WINEPREFIX/drive_c/Program\ Files/route-announcer
shortcut=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Route\ Announcer.lnk
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\route-announcer'
installed=("$instdir/route-announcer.exe" "$instdir/README.txt" "$instdir/LICENSE.txt"
  "$instdir/CHANGELOG.txt" "$instdir/uninstall.exe" "$shortcut")
demo_shortcut=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Route\ Announcer\ demo\ \(no\ board\).lnk
if [ -n "$demo_exe" ]; then
  installed+=("$instdir/route-announcer-demo.exe" "$demo_shortcut"
    "${voices[@]/#/"$instdir/sample-voices/"}")
fi

# The value's data (REG_SZ or REG_DWORD) in the output of reg query.
reg_value() {
  printf '%s\n' "$2" | sed -n "s/^ *$1 *REG_[A-Z]* *//p"
}

# What an interrupted run left behind: its server, its install.
wine_server_stop
wine_server_start
rm -rf "$instdir" "$shortcut" "$demo_shortcut"
wine_run 60 reg delete "$key" /f >/dev/null 2>&1 || true

status=0
wine_run 120 "$setup" /S || status=$?
[ "$status" -eq 0 ] || fail "the silent install ended with status $status"
lap installed

for file in "${installed[@]}"; do
  [ -s "$file" ] || fail "not installed: ${file#"$WINEPREFIX/"}"
done
cmp -s "$exe" "$instdir/route-announcer.exe" || fail "the installed exe is not the one packed"
# The documents as Notepad reads them: CRLF line ends.
for doc in README LICENSE; do
  grep -q $'\r$' "$instdir/$doc.txt" || fail "$doc.txt has no CRLF line ends"
done
values=$(wine_run 60 reg query "$key" | tr -d '\r') || fail "no key $key"
for expect in \
  "DisplayName=Route Announcer" \
  "DisplayVersion=$version" \
  'UninstallString="C:\Program Files\route-announcer\uninstall.exe"' \
  'QuietUninstallString="C:\Program Files\route-announcer\uninstall.exe" /S' \
  'InstallLocation=C:\Program Files\route-announcer'; do
  name=${expect%%=*}
  data=$(reg_value "$name" "$values")
  [ "$data" = "${expect#*=}" ] || fail "$name is \"$data\", not \"${expect#*=}\""
done
lap checked

out=$(wine_run 60 'C:\Program Files\route-announcer\route-announcer.exe' --version) ||
  fail "the installed exe's --version ended with status $?"
out=$(printf '%s\n' "$out" | tr -d '\r')
[ "$out" = "route-announcer $version" ] || fail "the installed exe's --version printed: $out"
lap "ran --version"

if [ -n "$demo_exe" ]; then
  cmp -s "$demo_exe" "$instdir/route-announcer-demo.exe" || fail "the installed demo is not the one packed"
  # What the demo's Start-menu shortcut starts (a .lnk holds its strings in UTF-16), run as it
  # would be: the whole route on the demo board with the sample voices, to status 0.
  lnk=$(strings -e l "$demo_shortcut")
  grep -qF 'C:\Program Files\route-announcer\route-announcer-demo.exe' <<<"$lnk" ||
    fail "the demo shortcut does not start the installed demo"
  grep -qxF -- '--passenger-display' <<<"$lnk" || fail "the demo shortcut's arguments are not --passenger-display"
  wine_server_stop
  wine_server_start
  status=0
  WINE_RUN_TIMEOUT=240 timeout -k 10 270 "$here/../../tests/wine/wine-run" --prefix "$WINEPREFIX" \
    'C:\Program Files\route-announcer\route-announcer-demo.exe' --passenger-display \
    >"$work/demo.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "the demo shortcut's route ended with status $status: $(tail -5 "$work/demo.out")"
  lap "rode the demo's route"
fi

if [ -n "$sim" ]; then
  # The Wine wrapper of the end-to-end cases, made for the installed exe in this prefix.
  wrapper=$work/installed-route-announcer.sh
  template=$(<"$here/../../tests/wine/route-announcer.sh.in")
  template=${template//@wine_prefix@/"$WINEPREFIX"}
  template=${template//@wine_exe@/'C:\Program Files\route-announcer\route-announcer.exe'}
  template=${template//@wine_run@/"$(realpath "$here/../../tests/wine/wine-run")"}
  printf '%s\n' "$template" >"$wrapper"
  chmod +x "$wrapper"
  # The session so far has had no display, and its desktop, which the route's window opens on,
  # would stay without one: a new server, a new session, on the display wine-run gives it.
  wine_server_stop
  wine_server_start
  status=0
  E2E_REPORTED_DEVICE=COM3 WINE_RUN_TIMEOUT=150 timeout -k 10 180 \
    bash "$here/../../tests/e2e/e2e.sh" "$wrapper" "$sim" route || status=$?
  [ "$status" -eq 0 ] || fail "the installed exe's route ended with status $status"
  if [ -e "$com3" ] || [ -L "$com3" ]; then fail "the route left $com3 behind"; fi
  lap "rode the route"
fi

# The uninstaller copies itself to a temporary folder, starts the copy and returns at once: a
# server that ends a second after the last Windows process tells when the copy has finished.
wine_server_stop
wine_server_start 1
wine_run 60 'C:\Program Files\route-announcer\uninstall.exe' /S || status=$?
[ "$status" -eq 0 ] || fail "the silent uninstall ended with status $status"
wine_server_wait 60 || fail "the uninstaller did not finish"
lap uninstalled

for file in "${installed[@]}"; do
  [ ! -e "$file" ] || fail "left behind: ${file#"$WINEPREFIX/"}"
done
[ ! -e "$instdir" ] || fail "left behind: ${instdir#"$WINEPREFIX/"}"
wine_server_start
if wine_run 60 reg query "$key" >/dev/null 2>&1; then
  fail "the uninstall key is still there"
fi
lap "checked it is gone"
