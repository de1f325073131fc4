#!/usr/bin/env bash
# sva7-sim makes its link only in a folder of the user's that nobody else can
# write to: another user could otherwise swap the link for one to their device.
# usage: link_folder.sh SIM
set -euo pipefail
sim=$1
runtime=$(mktemp -d "${TMPDIR:-/tmp}/link-folder.XXXXXX")
trap 'rm -rf "$runtime"' EXIT

mkdir -m 0777 "$runtime/sva7-sim"
chmod 0777 "$runtime/sva7-sim"
if XDG_RUNTIME_DIR=$runtime timeout 5 "$sim" </dev/null >"$runtime/out" 2>&1; then
  echo "FAIL: made its link in a folder anyone can write to"
  exit 1
fi
grep -q "only you can write to" "$runtime/out" || { cat "$runtime/out"; exit 1; }

rm -rf "$runtime/sva7-sim"
XDG_RUNTIME_DIR=$runtime timeout 5 "$sim" </dev/null >"$runtime/out" 2>&1 &
for _ in $(seq 50); do
  [ -L "$runtime/sva7-sim/COM3" ] && break
  sleep 0.1
done
made=$([ -L "$runtime/sva7-sim/COM3" ] && stat -c %a "$runtime/sva7-sim" || echo none)
kill %1
wait || true
[ "$made" = 700 ] || { echo "FAIL: no link in a 0700 folder of its own ($made)"; cat "$runtime/out"; exit 1; }
echo "ok"
