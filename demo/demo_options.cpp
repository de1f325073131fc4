#include "demo/demo_options.h"

#include "i18n/catalog.h"
#include "sva7/board/board_options.h"

namespace demo {
namespace {

constexpr std::string_view kDisplayOption = "--passenger-display";
// sva7-sim's options that have no meaning for a board inside the program:
// named so that a user who knows them is told why.
constexpr std::string_view kNotHere[] = {"--link",      "--pace",         "--monotonic-times",
                                         "--audio-out", "--check-sounds", "--flood-lines",
                                         "--flood"};

struct Reading {
  DemoSetup setup;
  sim::BoardSettings board;
  bool passenger = true;
};

// The demo's own options, listed before the board's.
struct Option {
  std::string_view name;
  std::string_view value;  // empty: a switch
  std::string_view help;
  void (*apply)(Reading&, std::string_view value);
};

const Option kOptions[] = {
    {.name = "--sounds",
     .value = "FOLDER",
     .help = i18n::markText("play the board's sound files from FOLDER (MP3 or WAV,\n"
                            "by the names the program asks for) instead of the\n"
                            "sample voices"),
     .apply = [](Reading& r, std::string_view value) { r.setup.soundsDir = value; }},
    {.name = "--no-sounds",
     .value = "",
     .help = i18n::markText("play silently, each file for --ms-per-file"),
     .apply = [](Reading& r, std::string_view) { r.setup.sampleVoices = false; }},
    {.name = "--keys-only",
     .value = "",
     .help = i18n::markText("no passenger: only keys 1 and 2 press the sensors"),
     .apply = [](Reading& r, std::string_view) { r.passenger = false; }},
    {.name = "--transcript",
     .value = "FILE",
     .help = i18n::markText("write the transcript of the line to FILE"),
     .apply = [](Reading& r, std::string_view value) { r.setup.transcriptPath = value; }},
};

constexpr std::size_t kHelpColumn = 23;

std::string makeUsage() {
  std::string text = i18n::tr(
      "usage: route-announcer-demo [options]\n"
      "\n"
      "Runs route-announcer with a demo board in its own process instead of the\n"
      "SVA7 board on port 3: no board and no COM port are needed. The board plays\n"
      "its sound files through the PC's speakers: from --sounds FOLDER, else from\n"
      "the sample voices in the folder sample-voices beside this program;\n"
      "--no-sounds, or no such folder, plays silently with the board's own timing.\n"
      "A passenger presses sensor 1 after each playback (sensor 2 after every\n"
      "third stop) unless --keys-only is given; keys 1 and 2 on either window\n"
      "press sensors 1 and 2 at any time.\n"
      "\n");
  text += sim::usageEntry("  --passenger-display[=SCREEN]",
                          i18n::markText("open the passenger display beside the window, or\n"
                                         "full screen on screen SCREEN (numbered from 1)"),
                          kHelpColumn);
  for (const Option& option : kOptions) {
    const std::string left = "  " + std::string(option.name) + (option.value.empty() ? "" : " ") +
                             std::string(option.value);
    text += sim::usageEntry(left, option.help, kHelpColumn);
  }
  text += sim::usageEntry("  -h, --help, /?", i18n::markText("show this text"), kHelpColumn);
  text += sim::usageEntry("  --version", i18n::markText("show the version"), kHelpColumn);
  for (const bool faults : {false, true}) {
    text += faults ? i18n::tr("The board's faults:\n") : i18n::tr("The board:\n");
    for (const sim::BoardOption& option : sim::boardOptions()) {
      if (option.fault == faults) {
        const std::string left = "  " + std::string(option.name) +
                                 (option.value.empty() ? "" : " ") + std::string(option.value);
        text += sim::usageEntry(left, option.help, kHelpColumn);
      }
    }
  }
  text += sim::limitsLine();
  text += i18n::tr(
      "\n"
      "Exit status (%ERRORLEVEL%): 0 route done or window closed, 1 the board\n"
      "failed, 2 a wrong command line, 3 the line was lost (the board hung up).\n");
  return text;
}

const Option* ownOption(std::string_view name) {
  for (const Option& option : kOptions) {
    if (option.name == name) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

const std::string& demoUsage() {
  static const std::string text = makeUsage();
  return text;
}

DemoCommand readDemoCommand(std::span<const std::string> args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      return {.action = DemoCommand::Action::Help, .setup = {}, .error = {}};
    }
    if (arg == "--version") {
      return {.action = DemoCommand::Action::Version, .setup = {}, .error = {}};
    }
  }
  auto wrong = [](std::string error) {
    return DemoCommand{
        .action = DemoCommand::Action::Wrong, .setup = {}, .error = std::move(error)};
  };
  Reading reading;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == kDisplayOption) {
      reading.setup.displayScreen = std::string();
      continue;
    }
    if (arg.starts_with(std::string(kDisplayOption) + "=") &&
        arg.size() > kDisplayOption.size() + 1) {
      reading.setup.displayScreen = std::string(arg.substr(kDisplayOption.size() + 1));
      continue;
    }
    for (const std::string_view name : kNotHere) {
      if (arg == name || arg.starts_with(std::string(name) + "=")) {
        return wrong(i18n::trFormat("%s has no meaning for the demo board", {name}));
      }
    }
    const Option* own = ownOption(arg);
    const sim::BoardOption* board = own != nullptr ? nullptr : sim::boardOption(arg);
    if (own == nullptr && board == nullptr) {
      return wrong(std::string(arg) + ": " + i18n::tr("unknown option"));
    }
    std::string_view value;
    if (!(own != nullptr ? own->value : board->value).empty()) {
      if (i + 1 >= args.size()) {
        return wrong(std::string(arg) + ": " + i18n::tr("needs a value"));
      }
      value = args[++i];
    }
    if (own != nullptr) {
      if (!own->value.empty() && value.empty()) {
        return wrong(std::string(arg) + ": " + i18n::tr("wants a value"));
      }
      own->apply(reading, value);
    } else if (const std::string error = board->apply(reading.board, value); !error.empty()) {
      return wrong(std::string(arg) + ": " + error);
    }
  }
  reading.board.board.autoPress = reading.board.board.autoPress || reading.passenger;
  sim::settle(reading.board);
  DemoSetup& setup = reading.setup;
  setup.board = reading.board.board;
  setup.keyHoldMs = reading.board.keyHoldMs;
  if (!setup.sampleVoices) {
    setup.soundsDir.clear();  // --no-sounds wins over --sounds
  }
  return {.action = DemoCommand::Action::Run, .setup = std::move(setup), .error = {}};
}

}  // namespace demo
