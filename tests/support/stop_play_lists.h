#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace test_support {

// The file list the program must send for each stop, stop 1 first, from the
// route's table that the build writes from the program's play lists
// (route_plays.txt, its "stop N" lines); empty when the table cannot be read.
inline std::vector<std::string> stopPlayLists() {
  std::vector<std::string> lists;
  std::ifstream file(TEST_SUPPORT_ROUTE_PLAYS);
  for (std::string line; std::getline(file, line);) {
    const std::size_t tab = line.find('\t');
    if (line.starts_with("stop ") && tab != std::string::npos) {
      lists.push_back(line.substr(tab + 1));
    }
  }
  return lists;
}

}  // namespace test_support
