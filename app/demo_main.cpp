// route-announcer-demo: the program with a demo board in its own process
// instead of one on port 3, for trying it without the hardware. The route,
// the window and the line's rules are the program's own; only port 3 differs.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/form1.h"
#include "platform/api/exit_status.h"
#include "platform/drivers/demo/demo_board.h"
#include "platform/drivers/win32/win32_platform.h"
#include "platform/os/windows/wide_text.h"
#include "tools/sva7-sim/options.h"
#include "version.h"

namespace {

constexpr std::string_view kDisplayOption = "--passenger-display";
// Options of sva7-sim that have no meaning for a board inside the program.
constexpr std::string_view kNotHere[] = {"--link",      "--pace",         "--monotonic-times",
                                         "--audio-out", "--check-sounds", "--flood-lines",
                                         "--flood"};

std::string usageText() {
  std::string text =
      "usage: route-announcer-demo [--passenger-display[=SCREEN]] [--no-sounds]\n"
      "                            [--keys-only] [board options]\n"
      "\n"
      "Runs route-announcer with a demo board in its own process instead of the\n"
      "SVA7 board on port 3: no board and no COM port are needed. The board plays\n"
      "its sound files through the PC's speakers: from --sounds DIR, else from the\n"
      "sample voices in the folder sample-voices beside this program; --no-sounds,\n"
      "or no such folder, plays silently with the board's own timing.\n"
      "A passenger presses sensor 1 after each playback (sensor 2 after every third\n"
      "stop) unless --keys-only is given; keys 1 and 2 on either window press\n"
      "sensors 1 and 2 at any time.\n"
      "--passenger-display[=SCREEN] opens the passenger display (a screen's number\n"
      "from 1 for full screen). --transcript FILE writes the line's transcript there.\n"
      "\n"
      "Exit status: 0 route done or window closed, 1 the board failed, 2 a usage\n"
      "error, 3 the line was lost (the board hung up).\n"
      "\n"
      "Board options, as sva7-sim(1) has them (not --link, --pace, --monotonic-times,\n"
      "--audio-out, --check-sounds, --flood-lines, --flood):\n";
  // sva7-sim's own table of options, without its first paragraphs about the pty.
  const std::string_view table = sim::usage();
  const std::size_t options = table.find("\n  -");
  const std::string_view shown =
      options == std::string_view::npos ? table : table.substr(options + 1);
  text += shown;
  return text;
}

// On the console when there is one, else in a box (Win32Platform::tell).
int usageError(const std::string& why) {
  platform::win32::Win32Platform::tell("route-announcer-demo: " + why + "\n\n" + usageText(), true);
  return platform::exit_status::kPortOrArguments;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.push_back(platform::win32::toUtf8(argv[i]));
  }
  std::optional<std::string> displayScreen;
  bool sounds = true;
  bool passenger = true;
  std::vector<std::string_view> boardArgs;
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      platform::win32::Win32Platform::tell(usageText(), false);
      return platform::exit_status::kDone;
    }
    if (arg == "--version") {
      platform::win32::Win32Platform::tell(
          std::string("route-announcer-demo ") + project::kVersion + "\n", false);
      return platform::exit_status::kDone;
    }
    if (arg == kDisplayOption) {
      displayScreen = std::string();
    } else if (arg.starts_with(std::string(kDisplayOption) + "=") &&
               arg.size() > kDisplayOption.size() + 1) {
      displayScreen = arg.substr(kDisplayOption.size() + 1);
    } else if (arg == "--no-sounds") {
      sounds = false;
    } else if (arg == "--keys-only") {
      passenger = false;
    } else {
      for (const std::string_view name : kNotHere) {
        if (arg == name || arg.starts_with(std::string(name) + "=")) {
          return usageError(std::string(name) + " has no meaning for the demo board");
        }
      }
      boardArgs.push_back(arg);
    }
  }
  if (passenger) {
    boardArgs.insert(boardArgs.begin(), "--auto");
  }
  const sim::ParsedOptions parsed = sim::parseOptions(boardArgs);
  if (!parsed.options) {
    return usageError(parsed.error);
  }
  platform::demo::DemoSetup setup;
  setup.board = parsed.options->board;
  setup.keyHoldMs = parsed.options->keyHoldMs;
  setup.transcriptPath = parsed.options->transcriptPath;
  setup.soundsDir = sounds ? parsed.options->soundsDir : std::string();
  setup.sampleVoices = sounds;

  std::string problem;
  const auto made = platform::win32::Win32Platform::withDemoBoard(setup, problem);
  if (!made) {
    return usageError(problem);
  }
  platform::win32::Win32Platform& platform = *made;
  if (displayScreen) {
    if (const std::string noDisplay = platform.addPassengerDisplay(*displayScreen);
        !noDisplay.empty()) {
      platform::win32::Win32Platform::tell("route-announcer-demo: " + noDisplay + "\n", true);
      return platform::exit_status::kPortOrArguments;
    }
  }
  app::Form1 form(platform.window(), platform.serial());
  return platform.run(form, app::Form1::layout());
}
