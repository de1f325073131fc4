# shellcheck shell=bash
# The route's plays, from the table the build writes from the program's play
# lists (build/app/route_plays.txt, installed as share/route-announcer/route_plays.txt):
# '#' lines, then one line a play, "when<TAB>file list". Source this file, then call:
#
#   route_stop_count TABLE    how many stops the route has ("stop N" lines)
#   route_list TABLE WHEN     the file list of that play ("guidance", "stop 3", "sensor 2")
#   route_files TABLE         each file the route names, once, in the order it first plays it
#
# Each prints nothing and returns 1 when TABLE cannot be read.

route_stop_count() {
  [ -r "$1" ] || return 1
  grep -c '^stop [0-9][0-9]*'$'\t' "$1"
}

route_list() {
  [ -r "$1" ] || return 1
  awk -F'\t' -v when="$2" '$1 == when { print $2 }' "$1"
}

route_files() {
  [ -r "$1" ] || return 1
  grep -v '^#' "$1" | cut -f2 | tr ',' '\n' | awk 'NF && !seen[$0]++'
}
