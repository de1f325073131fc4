#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "route_table.h"
#include "tools/sound/sound_files.h"

namespace sim {

// The plays of the route that the board's files are made for, in the order
// they come, with sensor 2's file last: the program's own, from the table the
// build writes from its play lists.
using RoutePlay = route::Play;
std::span<const RoutePlay> routePlays();

// Which play of the route a file list is, in plain words: "guidance", "stop 5 of 10",
// "stop requested (sensor 2)"; nothing for a list the route never plays.
std::optional<std::string> routePlayName(std::string_view list);

struct SoundCheck {
  std::string report;     // for a person, in their language: one line per file, then per play
  bool complete = false;  // every file is there and can be played
};

// Every file the route names, with whether it is there and its length; then
// each play's length and the whole route's.
SoundCheck checkSounds(SoundFolder& folder);

// "1.234 s", as the transcript says it.
std::string secondsText(std::uint64_t ms);

// Why a file cannot be played, in the reader's language (the transcript says
// problem.english()).
std::string shownProblem(const FileProblem& problem);

}  // namespace sim
