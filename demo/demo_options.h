#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sva7/board/board_model.h"

// route-announcer-demo's command line: its own options and the board's.
namespace demo {

inline constexpr std::string_view kSampleVoicesFolder = "sample-voices";

// How the demo runs, as its command line asked.
struct DemoSetup {
  sim::BoardOptions board;
  std::uint32_t keyHoldMs = 200;
  // UTF-8. The board's sound files. Empty: the sample voices, a folder named
  // kSampleVoicesFolder beside the program, when sampleVoices and it is
  // there; else none, and every play is silent and lasts the board's
  // msPerFile a file.
  std::string soundsDir;
  bool sampleVoices = true;
  // UTF-8. Where the transcript of the line goes; empty: nowhere.
  std::string transcriptPath;
  // Set: the passenger display, on this screen (empty: beside the window).
  std::optional<std::string> displayScreen;
};

struct DemoCommand {
  enum class Action { Run, Help, Version, Wrong };
  Action action = Action::Run;
  DemoSetup setup;    // for Run
  std::string error;  // for Wrong: what is wrong, e.g. "--seed: needs a value"
};

// Reads the arguments (UTF-8, without the program's name). --help, -h, /?
// or --version anywhere wins over the rest.
DemoCommand readDemoCommand(std::span<const std::string> args);
// The usage text, from the same tables the command line is read with.
const std::string& demoUsage();

}  // namespace demo
