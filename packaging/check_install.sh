#!/usr/bin/env bash
# Installs the build into a temporary root and checks that everything a desktop expects is where it
# looks: the programs and the demo, the menu entry naming them, the software centres' file, every
# icon size, the manual pages and the documents; and that the package-only files stay out of a
# plain install.
#
# usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" cmake --install "$build" --prefix /opt/ra >/dev/null
prefix="$root/opt/ra"

failures=0
expect() {
  if [ ! -e "$prefix/$1" ]; then
    echo "missing: $1"
    failures=$((failures + 1))
  fi
}
expect bin/route-announcer
expect bin/sva7-sim
expect bin/route-announcer-demo
expect share/route-announcer/make-sample-voices
expect share/route-announcer/route_plays.txt
expect share/applications/route-announcer.desktop
expect share/metainfo/org.example.route_announcer.metainfo.xml
expect share/icons/hicolor/scalable/apps/route-announcer.svg
for size in 16 22 24 32 48 64 128 256; do
  png="share/icons/hicolor/${size}x${size}/apps/route-announcer.png"
  expect "$png"
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  if [ -e "$prefix/$png" ]; then
    dims=$(od -An -tu1 -j16 -N8 "$prefix/$png" | tr -s ' ' | sed 's/^ //')
    want=$(printf '0 0 %d %d 0 0 %d %d' $((size >> 8)) $((size & 255)) $((size >> 8)) $((size & 255)))
    if [ "$dims" != "$want" ]; then
      echo "wrong size: $png ($dims)"
      failures=$((failures + 1))
    fi
  fi
done
expect share/man/man1/route-announcer.1.gz
expect share/man/man1/sva7-sim.1.gz
expect share/man/man1/route-announcer-demo.1.gz
for tool in bin/route-announcer-demo share/route-announcer/make-sample-voices; do
  [ ! -e "$prefix/$tool" ] || [ -x "$prefix/$tool" ] || { echo "not executable: $tool"; failures=$((failures + 1)); }
done
# The pages and the pictures they show.
for doc in README.md LICENSE CHANGELOG.md docs/real-board.md docs/protocol.md docs/demo.md \
  docs/window.png docs/passenger-display-stop5.png; do
  expect "share/doc/route-announcer/$doc"
done

for only_in_package in copyright changelog.Debian.gz README.Debian README.md.gz; do
  if [ -e "$prefix/share/doc/route-announcer/$only_in_package" ]; then
    echo "in a plain install: $only_in_package"
    failures=$((failures + 1))
  fi
done

# The menu entry and its demo action start installed programs, and the entry names the installed
# icon; the software centres' file names the entry.
desktop="$prefix/share/applications/route-announcer.desktop"
if [ -e "$desktop" ]; then
  for exec_name in $(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop"); do
    [ -x "$prefix/bin/$exec_name" ] || { echo "Exec names no installed program: $exec_name"; failures=$((failures + 1)); }
  done
  grep -qx 'Exec=route-announcer-demo' <(sed -n '/^\[Desktop Action demo\]$/,/^\[/p' "$desktop") ||
    { echo "the demo action does not start route-announcer-demo"; failures=$((failures + 1)); }
  icon_name=$(sed -n 's/^Icon=//p' "$desktop")
  [ -e "$prefix/share/icons/hicolor/scalable/apps/$icon_name.svg" ] ||
    { echo "Icon names no installed icon: $icon_name"; failures=$((failures + 1)); }
fi
metainfo="$prefix/share/metainfo/org.example.route_announcer.metainfo.xml"
if [ -e "$metainfo" ] && ! grep -qF '<launchable type="desktop-id">route-announcer.desktop</launchable>' "$metainfo"; then
  echo "the metainfo does not name the desktop entry"
  failures=$((failures + 1))
fi

# The installed manual pages carry the build's version.
version=$(sed -n 's/^#define ROUTE_ANNOUNCER_VERSION "\(.*\)"/\1/p' "$build/generated/version.h")
for page in route-announcer sva7-sim route-announcer-demo; do
  if [ -e "$prefix/share/man/man1/$page.1.gz" ] &&
     ! gzip -dc "$prefix/share/man/man1/$page.1.gz" | head -1 | grep -qF "route-announcer $version"; then
    echo "$page.1 does not carry version $version"
    failures=$((failures + 1))
  fi
done

[ "$failures" -eq 0 ]
