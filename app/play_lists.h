#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// The route's stops: the one line to change for a route of another length.
inline constexpr int kStopCount = 10;
inline constexpr std::string_view kGuidanceList = "annai.mp3";
// Played when sensor 2 is pressed after a stop.
inline constexpr std::string_view kStopRequestList = "tomari.mp3";

// The file list announced at stop 1 to kStopCount.
std::string stopPlayList(int stop);

// Every play of the route in the order it comes, sensor 2's last: the lists
// the board's files must make. `when` is "guidance", "stop 1" ... "stop N" or
// "sensor 2".
struct RoutePlay {
  std::string when;
  std::string list;
};
std::vector<RoutePlay> routePlays();

}  // namespace app
