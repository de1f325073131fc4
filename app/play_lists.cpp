#include "app/play_lists.h"

#include <stdexcept>

namespace app {

std::string stopPlayList(int stop) {
  if (stop < 1 || stop > kStopCount) {
    throw std::out_of_range("stop " + std::to_string(stop) + " is not on the route");
  }
  const std::string file = std::to_string(stop) + "ban.mp3";
  if (stop <= 3) {
    return std::to_string(stop) + "bandesu.mp3";
  }
  if (stop == 4) {
    return "nextis.mp3," + file + ",desu.mp3";
  }
  const char* const last = stop == kStopCount ? "final.mp3" : "desu.mp3";
  return "nextis.mp3," + file + "," + file + "," + last;
}

std::vector<RoutePlay> routePlays() {
  std::vector<RoutePlay> plays{{"guidance", std::string(kGuidanceList)}};
  for (int stop = 1; stop <= kStopCount; ++stop) {
    plays.push_back({"stop " + std::to_string(stop), stopPlayList(stop)});
  }
  plays.push_back({"sensor 2", std::string(kStopRequestList)});
  return plays;
}

}  // namespace app
