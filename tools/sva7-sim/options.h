#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sva7/board/board_model.h"

namespace sim {

struct SimOptions {
  BoardOptions board;
  std::string linkPath;        // empty: the default link
  std::string transcriptPath;  // empty: stdout
  std::uint32_t keyHoldMs = 200;
  // Output no faster than the real line carries it: 3840 bytes a second.
  bool pace = false;
  // Transcript times in ms of CLOCK_MONOTONIC instead of since the start, to
  // line up with stamps taken by other processes.
  bool monotonicTimes = false;
  // Set: plays are heard, from the files in this folder.
  std::string soundsDir;
  std::string audioOut = "default";  // "default", "null" or "wav:FILE"
  // Set: only checks this folder's files against the route and exits.
  std::string checkSoundsDir;
  bool help = false;
};

struct ParsedOptions {
  std::optional<SimOptions> options;  // nullopt: `error` says why
  std::string error;
};

// Reads sva7-sim's arguments (without the program name).
ParsedOptions parseOptions(std::span<const std::string_view> args);
// The usage text, made from the same table of options that parseOptions reads.
std::string_view usage();
// Every option's name ("--link", "-h", ...), from that table.
std::vector<std::string_view> optionNames();

}  // namespace sim
