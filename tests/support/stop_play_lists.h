#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace test_support {

// The file list the program must send for each stop, stop 1 first, as
// tests/support/stop_play_lists.txt gives it; empty when the file cannot be read.
inline std::vector<std::string> stopPlayLists() {
  std::vector<std::string> lists;
  std::ifstream file(TEST_SUPPORT_STOP_PLAY_LISTS);
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.front() != '#') {
      lists.push_back(line);
    }
  }
  return lists;
}

}  // namespace test_support
