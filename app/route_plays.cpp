// route-plays TABLE HEADER: writes the route's plays (app/play_lists.h) twice,
// for what cannot link the route itself.
// TABLE, for scripts and tests: a few '#' lines, then one line a play in the
// order the route plays them, sensor 2's last, as "when<TAB>file list"
// ("guidance", "stop 1" ... "stop N", "sensor 2").
// HEADER, for sva7-sim and the demo board (included as "route_table.h"): the
// same plays, the stop count and the guidance's and sensor 2's lists as
// constants of namespace route.
// Status 0, or 1 when a file cannot be written.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/play_lists.h"

namespace {

// A C++ string literal of `text`.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out + '"';
}

bool writeTable(const char* path, const std::vector<app::RoutePlay>& plays) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "# The route's plays in the order they come, sensor 2's last: what, a tab, the\n"
         "# file list of its PLAY command. Made by the build from app/play_lists.h.\n";
  for (const app::RoutePlay& play : plays) {
    out << play.when << '\t' << play.list << '\n';
  }
  out.close();
  return static_cast<bool>(out);
}

bool writeHeader(const char* path, const std::vector<app::RoutePlay>& plays) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "// The route's plays, made by the build from app/play_lists.h: edit that, not this.\n"
         "#pragma once\n\n#include <string_view>\n\nnamespace route {\n\n"
         "inline constexpr int kStopCount = "
      << app::kStopCount << ";\n"
      << "inline constexpr std::string_view kGuidanceList = " << literal(app::kGuidanceList)
      << ";\n"
      << "inline constexpr std::string_view kStopRequestList = " << literal(app::kStopRequestList)
      << ";\n\n"
      << "// Every play in the order it comes, sensor 2's last; `when` is \"guidance\",\n"
         "// \"stop 1\" ... \"stop N\" or \"sensor 2\".\n"
         "struct Play {\n  std::string_view when;\n  std::string_view list;\n};\n"
         "inline constexpr Play kPlays[] = {\n";
  for (const app::RoutePlay& play : plays) {
    out << "    {" << literal(play.when) << ", " << literal(play.list) << "},\n";
  }
  out << "};\n\n}  // namespace route\n";
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: route-plays TABLE HEADER\n", stderr);
    return 2;
  }
  const std::vector<app::RoutePlay> plays = app::routePlays();
  for (const auto& [path, write] :
       {std::pair{argv[1], &writeTable}, std::pair{argv[2], &writeHeader}}) {
    if (!write(path, plays)) {
      std::fprintf(stderr, "route-plays: cannot write %s\n", path);
      return 1;
    }
  }
  return 0;
}
