// route-plays FILE: writes the route's plays (app/play_lists.h) to FILE for
// the scripts and tests that cannot ask the program: a few '#' lines, then one
// line a play in the order the route plays them, sensor 2's last, as
// "when<TAB>file list" ("guidance", "stop 1" ... "stop N", "sensor 2").
// Status 0, or 1 when FILE cannot be written.
#include <cstdio>
#include <fstream>

#include "app/play_lists.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: route-plays FILE\n", stderr);
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << "# The route's plays in the order they come, sensor 2's last: what, a tab, the\n"
         "# file list of its PLAY command. Made by the build from app/play_lists.h.\n";
  for (const app::RoutePlay& play : app::routePlays()) {
    out << play.when << '\t' << play.list << '\n';
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "route-plays: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
