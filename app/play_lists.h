#pragma once

#include <string>
#include <string_view>

namespace app {

inline constexpr int kStopCount = 10;
inline constexpr std::string_view kGuidanceList = "annai.mp3";
// Played when sensor 2 is pressed after a stop.
inline constexpr std::string_view kStopRequestList = "tomari.mp3";

// The file list announced at stop 1 to 10.
std::string stopPlayList(int stop);

}  // namespace app
