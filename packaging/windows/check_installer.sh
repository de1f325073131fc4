#!/usr/bin/env bash
# The Windows packages, tried under Wine in a prefix of this test's own:
#   check_installer.sh EXE VERSION WORKDIR [SIM]
# packs EXE (a Windows build of route-announcer VERSION) with make-windows-package into WORKDIR,
# checks the zip (the exe stripped), installs silently, checks the files, the Start-menu shortcut,
# the Add/Remove Programs entry (its size that of the files) and the setup exe (the exe's icon,
# name, publisher and LICENSE's copyright line), runs the installed exe with --version; with the
# real program running (EXE not the stand-in), an upgrade and an uninstall (uninstall.exe /S) are
# refused (status 2, a line in the log, nothing changed), and once it is closed the upgrade goes
# through; a downgrade is refused unless /ALLOWDOWNGRADE (given with /ADDTOPATH: the folder in
# PATH); then uninstall.exe /S returns once the files, the entry and the PATH entry are gone (its
# own file and folder a moment after), and with the zip's demo running (not installed) a first
# install goes through. The newer version is a stand-in of
# VERSION's next patch; EXE "stand-in" cross-builds a program that only prints the version line.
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

for tool in x86_64-w64-mingw32-nm wrestool icotool rsvg-convert python3; do
  command -v "$tool" >/dev/null || skip "no $tool"
done

# A string of a Windows program's version resource (ProductName, CompanyName, ...).
version_string() {
  wrestool -x --raw --type=16 "$1" | python3 -c '
import re, sys
text = sys.stdin.buffer.read().decode("utf-16-le", "ignore")
found = re.search(sys.argv[1] + "\x00+([^\x00]+)", text)
sys.exit(1) if found is None else print(found.group(1))' "$2"
}

# stand_in VERSION OUT: a program that prints the version line, with the real one's names (from
# the top-level CMakeLists.txt) in its version resource and an icon.
stand_in() {
  local cxx=x86_64-w64-mingw32-g++-posix rc=x86_64-w64-mingw32-windres
  command -v "$cxx" >/dev/null || skip "no $cxx"
  command -v "$rc" >/dev/null || skip "no $rc"
  local name product publisher
  for name in PRODUCT_NAME PUBLISHER COPYRIGHT; do
    sed -n "s/^set(ROUTE_ANNOUNCER_$name \"\(.*\)\")\$/\1/p" "$here/../../CMakeLists.txt"
  done >"$work/names"
  { read -r product && read -r publisher && read -r copyright; } <"$work/names" ||
    fail "no names in CMakeLists.txt"
  printf '#include <cstdio>\nint main() { std::puts("route-announcer %s"); }\n' "$1" \
    >"$work/stand-in.cpp"
  if [ ! -s "$work/stand-in.ico" ]; then
    rsvg-convert -w 32 -h 32 -o "$work/stand-in.png" "$here/../route-announcer.svg"
    icotool -c -o "$work/stand-in.ico" "$work/stand-in.png"
  fi
  cat >"$work/stand-in.rc" <<RC
1 ICON "$work/stand-in.ico"
1 VERSIONINFO
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "CompanyName", "$publisher"
      VALUE "ProductName", "$product"
      VALUE "LegalCopyright", "$copyright"
      VALUE "ProductVersion", "$1"
    END
  END
END
RC
  "$rc" -O coff -o "$work/stand-in.res" "$work/stand-in.rc"
  "$cxx" -static -O2 -o "$2" "$work/stand-in.cpp" "$work/stand-in.res"
}

if [ "$exe" = stand-in ]; then
  stand_in "$version" "$work/stand-in.exe"
  cp "$work/stand-in.exe" "$work/stand-in.com"
  exe=$work/stand-in.exe
fi
# The next version, for the upgrade.
IFS=. read -r major minor patch <<<"$version"
next=$major.$minor.$((patch + 1))
stand_in "$next" "$work/next.exe"
cp "$work/next.exe" "$work/next.com"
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
listing=$(cmake -E tar tf "$zip" | sort)
in_zip=("" CHANGELOG.txt LICENSE.txt README.txt README.ja.txt route-announcer.com route-announcer.exe)
if [ -n "$demo_exe" ]; then
  # A voice for each file the route's plays name (the table the build writes beside the exe).
  mapfile -t voices < <(grep -v '^#' "$(dirname "$exe")/route_plays.txt" | cut -f2 |
    tr ',' '\n' | awk 'NF && !seen[$0]++')
  voices+=(README.txt NOTICE.txt)
  in_zip+=(route-announcer-demo.exe route-announcer-demo.com demo.bat sample-voices/ "${voices[@]/#/sample-voices/}")
fi
expected=$(printf "route-announcer-$version-win64/%s\n" "${in_zip[@]}" | sort)
[ "$listing" = "$expected" ] || fail "the zip holds:"$'\n'"$listing"
# Target amd64-unicode: a 64-bit installer.
case $(file -b "$setup") in
  PE32+*x86-64*) ;;
  *) fail "the installer is not a 64-bit Windows program: $(file -b "$setup")" ;;
esac
# The exe as users get it: stripped of its symbols.
unpacked=$work/unpacked
rm -rf "$unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$zip")
packed_exe=$unpacked/route-announcer-$version-win64/route-announcer.exe
for packed in "$packed_exe" "${packed_exe%.exe}.com" \
  ${demo_exe:+"$(dirname "$packed_exe")/route-announcer-demo.exe"} \
  ${demo_exe:+"$(dirname "$packed_exe")/route-announcer-demo.com"}; do
  symbols=$(x86_64-w64-mingw32-nm "$packed" 2>&1 | head -n 3)
  [ "$symbols" = "x86_64-w64-mingw32-nm: $packed: no symbols" ] ||
    fail "$(basename "$packed") is not stripped: $symbols"
done
# One product name and publisher: the exe's, in the setup exe too; the exe's icon on it.
product=$(version_string "$exe" ProductName) || fail "no ProductName in $exe"
publisher=$(version_string "$exe" CompanyName) || fail "no CompanyName in $exe"
[ "$(version_string "$setup" ProductName)" = "$product" ] || fail "the setup exe's ProductName"
[ "$(version_string "$setup" CompanyName)" = "$publisher" ] || fail "the setup exe's CompanyName"
# The copyright line is LICENSE's, in the exe and the setup exe alike.
license_copyright=$(grep -m 1 '^Copyright ' "$here/../../LICENSE")
for carrier in "$exe" "$setup"; do
  said=$(version_string "$carrier" LegalCopyright) || fail "no LegalCopyright in $(basename "$carrier")"
  [ "$said" = "$license_copyright" ] || fail "$(basename "$carrier")'s LegalCopyright is \"$said\""
done
wrestool -x --type=14 -o "$work/exe.ico" "$exe"
wrestool -x --type=14 -o "$work/setup.ico" "$setup"
# The pictures, not the resources' padding.
rm -rf "$work/exe-icon" "$work/setup-icon"
mkdir -p "$work/exe-icon" "$work/setup-icon"
icotool -x -o "$work/exe-icon" "$work/exe.ico"
icotool -x -o "$work/setup-icon" "$work/setup.ico"
if [ -z "$(ls "$work/exe-icon")" ] || ! cat "$work/exe-icon"/* | cmp -s - <(cat "$work/setup-icon"/*)
then
  fail "the setup exe does not have the program's icon"
fi
# The next version's package, for the upgrade.
mapfile -t made < <("$here/make-windows-package" "$work/next.exe" "$next" "$work/out")
next_setup=$work/out/route-announcer-$next-win64-setup.exe
[ -f "$next_setup" ] || fail "make-windows-package made: ${made[*]}"
(cd "$unpacked" && cmake -E tar xf "$work/out/route-announcer-$next-win64.zip")
next_exe=$unpacked/route-announcer-$next-win64/route-announcer.exe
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
running_pid=
finish() {
  [ -z "$running_pid" ] || kill "$running_pid" 2>/dev/null || true
  wine_server_stop
  rm -f "$com3"
  wine_display_stop
}
trap finish EXIT
lap "prefix ready"

instdir="$WINEPREFIX/drive_c/Program Files/$product"
wininstdir="C:\\Program Files\\$product"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$product.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\route-announcer'
installed=("$instdir/route-announcer.exe" "$instdir/route-announcer.com" "$instdir/README.txt"
  "$instdir/README.ja.txt"
  "$instdir/LICENSE.txt"
  "$instdir/CHANGELOG.txt" "$instdir/uninstall.exe" "$instdir/uninstall-core.exe" "$shortcut")
demo_shortcut=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Route\ Announcer\ demo\ \(no\ board\).lnk
if [ -n "$demo_exe" ]; then
  installed+=("$instdir/route-announcer-demo.exe" "$instdir/route-announcer-demo.com" "$demo_shortcut"
    "${voices[@]/#/"$instdir/sample-voices/"}")
fi

# The value's data (REG_SZ or REG_DWORD) in the output of reg query.
reg_value() {
  printf '%s\n' "$2" | sed -n "s/^ *$1 *REG_[A-Z]* *//p"
}

# What an interrupted run left behind: its server, its install.
wine_server_stop
wine_server_start
rm -rf "$instdir" "$shortcut" "$demo_shortcut" "$WINEPREFIX/drive_c/Program Files/route-announcer"
wine_run 60 reg delete "$key" /f >/dev/null 2>&1 || true

status=0
wine_run 120 "$setup" /S || status=$?
[ "$status" -eq 0 ] || fail "the silent install ended with status $status"
lap installed

for file in "${installed[@]}"; do
  [ -s "$file" ] || fail "not installed: ${file#"$WINEPREFIX/"}"
done
cmp -s "$packed_exe" "$instdir/route-announcer.exe" || fail "the installed exe is not the one packed"
cmp -s "${packed_exe%.exe}.com" "$instdir/route-announcer.com" ||
  fail "the installed route-announcer.com is not the one packed"
# The READMEs are the Windows ones, whole: no Linux commands, no link to a file that is not there;
# each names Device Manager's setting in its own language and explains the fixed boxes.
for readme in "README.txt|COM Port Number|Framing error" "README.ja.txt|COM ポート番号|フレーム エラー"; do
  IFS='|' read -r doc port_setting box <<<"$readme"
  text=$(tr -d '\r' <"$instdir/$doc")
  for says in "$port_setting" "$box" "setx COM3_DEVICE COM5" "/ALLOWDOWNGRADE" "ROUTE_ANNOUNCER_TRACE" \
    "ＳＶＡ７起動失敗" "プレイコマンドが通りません"; do
    grep -qF -- "$says" <<<"$text" || fail "$doc does not say $says"
  done
  for never in apt-get scripts/ /dev/ "](" "<!--" docs/ '`' '## '; do
    if grep -qF -- "$never" <<<"$text"; then fail "$doc says $never"; fi
  done
done
# The documents as Notepad reads them: CRLF line ends.
for doc in README README.ja LICENSE; do
  grep -q $'\r$' "$instdir/$doc.txt" || fail "$doc.txt has no CRLF line ends"
done
values=$(wine_run 60 reg query "$key" | tr -d '\r') || fail "no key $key"
for expect in \
  "DisplayName=$product" \
  "Publisher=$publisher" \
  "DisplayVersion=$version" \
  "UninstallString=\"$wininstdir\\uninstall.exe\"" \
  "QuietUninstallString=\"$wininstdir\\uninstall.exe\" /S" \
  "InstallLocation=$wininstdir"; do
  name=${expect%%=*}
  data=$(reg_value "$name" "$values")
  [ "$data" = "${expect#*=}" ] || fail "$name is \"$data\", not \"${expect#*=}\""
done
# The size column: what the files take, in KiB (each file's rounding aside).
estimated=$(( $(reg_value EstimatedSize "$values") ))
bytes=$(find "$instdir" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
files=$(find "$instdir" -type f | wc -l)
((estimated * 1024 <= bytes + 1024 && bytes <= (estimated + files) * 1024)) ||
  fail "EstimatedSize is $estimated KiB; the files take $bytes bytes"
# The sample voices' texts are Windows ones: no Linux paths, no simulator.
if [ -n "$demo_exe" ]; then
  voices_text=$(tr -d '\r' <"$instdir/sample-voices/README.txt")
  for never in sva7-sim /usr/share docs/; do
    if grep -qF -- "$never" <<<"$voices_text"; then fail "sample-voices\\README.txt says $never"; fi
  done
  grep -qF "route-announcer-demo.exe --sounds FOLDER" <<<"$voices_text" ||
    fail "sample-voices\\README.txt does not say how to play one's own files"
  # NOTICE.txt says README.txt lists the words: it does.
  grep -qF "annai.mp3      ごあんない します" <<<"$voices_text" || fail "README.txt lists no words"
fi
lap checked

out=$(wine_run 60 "$wininstdir\\route-announcer.exe" --version) ||
  fail "the installed exe's --version ended with status $?"
out=$(printf '%s\n' "$out" | tr -d '\r')
[ "$out" = "route-announcer $version" ] || fail "the installed exe's --version printed: $out"
lap "ran --version"

if [ -n "$demo_exe" ]; then
  cmp -s "$(dirname "$packed_exe")/route-announcer-demo.exe" "$instdir/route-announcer-demo.exe" ||
    fail "the installed demo is not the one packed"
  # What the demo's Start-menu shortcut starts (a .lnk holds its strings in UTF-16), run as it
  # would be: the whole route on the demo board with the sample voices, to status 0.
  lnk=$(strings -e l "$demo_shortcut")
  grep -qF "$wininstdir\\route-announcer-demo.exe" <<<"$lnk" ||
    fail "the demo shortcut does not start the installed demo"
  grep -qxF -- '--passenger-display' <<<"$lnk" || fail "the demo shortcut's arguments are not --passenger-display"
  wine_server_stop
  wine_server_start
  status=0
  WINE_RUN_TIMEOUT=240 timeout -k 10 270 "$here/../../tests/wine/wine-run" --prefix "$WINEPREFIX" \
    "$wininstdir\\route-announcer-demo.exe" --passenger-display \
    >"$work/demo.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "the demo shortcut's route ended with status $status: $(tail -5 "$work/demo.out")"
  lap "rode the demo's route"
fi

if [ -n "$sim" ]; then
  # The Wine wrapper of the end-to-end cases, made for the installed exe in this prefix.
  wrapper=$work/installed-route-announcer.sh
  template=$(<"$here/../../tests/wine/route-announcer.sh.in")
  template=${template//@wine_prefix@/"$WINEPREFIX"}
  template=${template//@wine_exe@/"$wininstdir\\route-announcer.exe"}
  template=${template//@wine_run@/"$(realpath "$here/../../tests/wine/wine-run")"}
  printf '%s\n' "$template" >"$wrapper"
  chmod +x "$wrapper"
  # The session so far has had no display, and its desktop, which the route's window opens on,
  # would stay without one: a new server, a new session, on the display wine-run gives it.
  wine_server_stop
  wine_server_start
  status=0
  # The route it must ride: the table the build writes beside the exe.
  ROUTE_PLAYS=$(dirname "$exe")/route_plays.txt E2E_REPORTED_DEVICE=COM3 WINE_RUN_TIMEOUT=150 \
    timeout -k 10 180 bash "$here/../../tests/e2e/e2e.sh" "$wrapper" "$sim" route || status=$?
  [ "$status" -eq 0 ] || fail "the installed exe's route ended with status $status"
  if [ -e "$com3" ] || [ -L "$com3" ]; then fail "the route left $com3 behind"; fi
  lap "rode the route"
fi

# The refusals' log, in the temporary folder of the user who ran setup.
setup_log() {
  find "$WINEPREFIX/drive_c/users" -name route-announcer-setup.log -exec cat {} + 2>/dev/null |
    tr -d '\r'
}
installed_version() {
  reg_value DisplayVersion "$(wine_run 60 reg query "$key" | tr -d '\r')"
}
find "$WINEPREFIX/drive_c/users" -name route-announcer-setup.log -delete 2>/dev/null || true

if [ "$exe" != "$work/stand-in.exe" ]; then
  # The program running, as a user leaves it: on a port that is not there, its box open.
  for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || skip "no $tool"
  done
  wine_display_start || fail "no display for the program"
  running_display=$DISPLAY
  # A session's desktop stays on the display its first window opened on: a new server for this one.
  wine_server_stop
  wine_server_start
  DISPLAY=$running_display COM3_DEVICE=COM250 "$WINE64" "$wininstdir\\route-announcer.exe" \
    </dev/null >"$work/running.out" 2>&1 &
  running_pid=$!
  deadline=$((SECONDS + 60))
  until DISPLAY=$running_display xdotool search --onlyvisible --name '^route-announcer$' \
    >/dev/null 2>&1; do
    ((SECONDS < deadline)) || fail "the program showed no box: $(cat "$work/running.out")"
    kill -0 "$running_pid" 2>/dev/null || fail "the program ended: $(cat "$work/running.out")"
    sleep 0.1
  done
  lap "program running"

  status=0
  wine_run 120 "$next_setup" /S || status=$?
  [ "$status" -eq 2 ] || fail "an upgrade while the program runs ended with status $status, not 2"
  cmp -s "$packed_exe" "$instdir/route-announcer.exe" || fail "the upgrade replaced the running exe"
  [ "$(installed_version)" = "$version" ] || fail "the refused upgrade changed the entry"
  grep -qF "$product $next: $product is running at $wininstdir; nothing was changed." \
    <<<"$(setup_log)" || fail "no line in the setup log: $(setup_log)"
  # As Add/Remove Programs' QuietUninstallString gives it: the status is the uninstall's own.
  status=0
  wine_run 120 "$wininstdir\\uninstall.exe" /S || status=$?
  [ "$status" -eq 2 ] || fail "an uninstall while the program runs ended with status $status, not 2"
  for file in "${installed[@]}"; do
    [ -s "$file" ] || fail "the refused uninstall removed ${file#"$WINEPREFIX/"}"
  done
  [ "$(installed_version)" = "$version" ] || fail "the refused uninstall removed the entry"
  [ "$(grep -c "is running at" <<<"$(setup_log)")" -eq 2 ] || fail "no line for the uninstall"
  lap "refused while running"

  kill "$running_pid"
  wait "$running_pid" 2>/dev/null || true
  running_pid=
  wine_display_stop
  unset DISPLAY
fi

# The upgrade, with nothing running: the new exe on disk.
status=0
wine_run 120 "$next_setup" /S || status=$?
[ "$status" -eq 0 ] || fail "the upgrade ended with status $status"
cmp -s "$next_exe" "$instdir/route-announcer.exe" || fail "the upgrade kept the old exe"
[ "$(installed_version)" = "$next" ] || fail "the upgrade's entry is $(installed_version)"
lap upgraded

# Back to VERSION: refused, unless asked.
status=0
wine_run 120 "$setup" /S || status=$?
[ "$status" -eq 2 ] || fail "a downgrade ended with status $status, not 2"
cmp -s "$next_exe" "$instdir/route-announcer.exe" || fail "the downgrade went through"
grep -qF "$product $next is installed, newer than $version; it was kept." <<<"$(setup_log)" ||
  fail "no line for the downgrade in the setup log: $(setup_log)"
# The same refusal for a user whose Windows speaks Japanese: the installer takes the user's
# language, and the log is in the system's code page (CP932 there).
if locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'; then
  find "$WINEPREFIX/drive_c/users" -name route-announcer-setup.log -delete 2>/dev/null || true
  status=0
  LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 wine_run 120 "$setup" /S || status=$?
  [ "$status" -eq 2 ] || fail "a downgrade in Japanese ended with status $status, not 2"
  japanese_log=$(setup_log | iconv -f CP932 -t UTF-8)
  grep -qF "$product $next がインストールされており、$version より新しいため残しました。" \
    <<<"$japanese_log" || fail "no Japanese line for the downgrade in the setup log: $japanese_log"
else
  echo "check_installer: no ja_JP.UTF-8 locale; the Japanese installer is not tried" >&2
fi
in_path() {
  wine_run 60 reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' \
    /v Path | tr -d '\r' | grep -qiF "$wininstdir"
}
if in_path; then fail "the folder is in PATH, unasked"; fi
status=0
wine_run 120 "$setup" /S /ALLOWDOWNGRADE /ADDTOPATH || status=$?
[ "$status" -eq 0 ] || fail "a downgrade with /ALLOWDOWNGRADE ended with status $status"
cmp -s "$packed_exe" "$instdir/route-announcer.exe" || fail "/ALLOWDOWNGRADE kept the newer exe"
[ "$(installed_version)" = "$version" ] || fail "the downgrade's entry is $(installed_version)"
in_path || fail "/ADDTOPATH did not add the folder to PATH"
lap "downgrade refused, then allowed"

# uninstall.exe waits for the uninstall: when it returns, all but itself is gone; its own file
# and folder go once it has ended, which a server that ends a second after the last Windows
# process tells.
wine_server_stop
wine_server_start 1
wine_run 60 "$wininstdir\\uninstall.exe" /S || status=$?
[ "$status" -eq 0 ] || fail "the silent uninstall ended with status $status"
for file in "${installed[@]}"; do
  [ "$file" = "$instdir/uninstall.exe" ] || [ ! -e "$file" ] ||
    fail "uninstall.exe returned before ${file#"$WINEPREFIX/"} was gone"
done
if wine_run 60 reg query "$key" >/dev/null 2>&1; then
  fail "uninstall.exe returned before the uninstall key was gone"
fi
if in_path; then fail "the uninstall left the folder in PATH"; fi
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

if [ -n "$demo_exe" ]; then
  # The zip's demo running, nothing installed: a first install goes through, for the running copy
  # is not at the folder it installs to.
  for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || skip "no $tool"
  done
  zipdir=$WINEPREFIX/drive_c/unzipped
  rm -rf "$zipdir"
  mkdir -p "$zipdir"
  (cd "$zipdir" && cmake -E tar xf "$zip")
  wine_display_start || fail "no display for the zip's demo"
  running_display=$DISPLAY
  wine_server_stop
  wine_server_start
  DISPLAY=$running_display "$WINE64" "C:\\unzipped\\route-announcer-$version-win64\\route-announcer-demo.exe" \
    --keys-only --no-sounds </dev/null >"$work/zip-demo.out" 2>&1 &
  running_pid=$!
  deadline=$((SECONDS + 60))
  until DISPLAY=$running_display xdotool search --onlyvisible --name '^Form1 of Tavrel' >/dev/null 2>&1; do
    ((SECONDS < deadline)) || fail "the zip's demo showed no window: $(cat "$work/zip-demo.out")"
    kill -0 "$running_pid" 2>/dev/null || fail "the zip's demo ended: $(cat "$work/zip-demo.out")"
    sleep 0.1
  done
  status=0
  wine_run 120 "$setup" /S || status=$?
  [ "$status" -eq 0 ] || fail "a first install beside the zip's running demo ended with status $status"
  [ -s "$instdir/route-announcer.exe" ] || fail "the first install beside the zip's demo installed nothing"
  kill "$running_pid"
  wait "$running_pid" 2>/dev/null || true
  running_pid=
  wine_display_stop
  unset DISPLAY
  status=0
  wine_run 60 "$wininstdir\\uninstall.exe" /S || status=$?
  [ "$status" -eq 0 ] || fail "the second silent uninstall ended with status $status"
  lap "installed beside the zip's demo"
fi
