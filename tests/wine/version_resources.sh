#!/usr/bin/env bash
# Each Windows program file carries a version resource of its own, so that Task Manager and
# Explorer tell them apart: OriginalFilename is its own file name, InternalName that name without
# its suffix, and no two have the same FileDescription.
#   version_resources.sh FILE...
# Needs wrestool (icoutils) and python3; exits 77 without them.
set -u
command -v wrestool >/dev/null && command -v python3 >/dev/null || { echo "skipped"; exit 77; }
failures=0
descriptions=()
value() {
  wrestool -x --raw --type=16 "$1" | python3 -c '
import re, sys
text = sys.stdin.buffer.read().decode("utf-16-le", "ignore")
found = re.search(sys.argv[1] + "\x00+([^\x00]+)", text)
print(found.group(1) if found else "")' "$2"
}
for file in "$@"; do
  name=$(basename "$file")
  original=$(value "$file" OriginalFilename)
  internal=$(value "$file" InternalName)
  description=$(value "$file" FileDescription)
  bad=''
  [ "$original" = "$name" ] || bad+=" OriginalFilename \"$original\";"
  [ "$internal" = "${name%.*}" ] || bad+=" InternalName \"$internal\";"
  [ -n "$description" ] || bad+=" no FileDescription;"
  for seen in "${descriptions[@]}"; do
    [ "$seen" != "$description" ] || bad+=" FileDescription \"$description\" again;"
  done
  descriptions+=("$description")
  if [ -n "$bad" ]; then
    echo "FAIL $name:$bad"
    failures=$((failures + 1))
  else
    echo "ok $name: $description"
  fi
done
((failures == 0))
