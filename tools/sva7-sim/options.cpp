#include "tools/sva7-sim/options.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace sim {
namespace {

constexpr std::uint32_t kNormalMsPerFile = 1000;
constexpr std::uint32_t kNormalAutoDelayMs = 300;
// Bounds of the numeric options: times up to a day, counts up to a million,
// so that no sum or range the board works out can overflow.
constexpr std::uint32_t kMaxMs = 24 * 60 * 60 * 1000;
constexpr std::uint32_t kMaxCount = 1000000;
constexpr std::uint64_t kMaxFloodBytes = std::uint64_t{1} << 30;

template <typename Number>
bool readNumber(std::string_view text, Number& value) {
  const char* const end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

// "wants a whole number from MIN to MAX, not VALUE", or empty with `out` set.
template <typename Field>
std::string wholeNumber(std::string_view value, std::uint32_t min, std::uint32_t max, Field& out) {
  std::uint32_t n = 0;
  if (!readNumber(value, n) || n < min || n > max) {
    return "wants a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
           ", not " + std::string(value);
  }
  out = static_cast<Field>(n);
  return {};
}

// What the options gather before they are settled: the times that --speed
// scales when they are not given, and what only counts with --sounds.
struct Parsing {
  SimOptions options;
  std::optional<std::uint32_t> msPerFile;
  std::optional<std::uint32_t> autoDelay;
  double speed = 1.0;
  bool audioOutGiven = false;
  bool missingGiven = false;
};

enum class Section { Board, Faults, Last };

// One option: how the usage text shows it, and what it does. `apply` takes
// the value (empty for a switch) and returns why it is wrong, or nothing.
struct Option {
  std::string_view name;
  std::string_view alias;  // a short form, or empty
  std::string_view value;  // what the usage calls its value; empty: a switch
  std::string_view help;   // lines of the usage text, '\n' between them
  Section section;
  std::string (*apply)(Parsing&, std::string_view value);
};

const Option kOptions[] = {
    {.name = "--link",
     .alias = "",
     .value = "PATH",
     .help = "link to the board's device (default\n"
             "$XDG_RUNTIME_DIR/sva7-sim/COM3, else /tmp/sva7-sim-$UID/COM3,\n"
             "each link held by one simulator at a time)",
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view value) {
           p.options.linkPath = value;
           return std::string();
         }},
    {.name = "--transcript",
     .alias = "",
     .value = "FILE",
     .help = "write the transcript there instead of to stdout (a\n"
             "file, or a FIFO that is read)",
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view value) {
           p.options.transcriptPath = value;
           return std::string();
         }},
    {.name = "--monotonic-times",
     .alias = "",
     .value = "",
     .help = "transcript times are ms of CLOCK_MONOTONIC, not since\n"
             "the start",
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view) {
           p.options.monotonicTimes = true;
           return std::string();
         }},
    {.name = "--ms-per-file",
     .alias = "",
     .value = "N",
     .help = "playing time of one file in ms (default 1000)",
     .section = Section::Board,
     .apply = [](Parsing& p,
                 std::string_view value) { return wholeNumber(value, 0, kMaxMs, p.msPerFile); }},
    {.name = "--speed",
     .alias = "",
     .value = "X",
     .help = "the default --ms-per-file and --auto-delay divided by X;\n"
             "times given in ms are taken as given",
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view value) {
           // from_chars for double is in GCC 11 and later.
           if (!readNumber(value, p.speed) || !(p.speed >= 0.01 && p.speed <= 1000)) {
             return std::string("wants a number from 0.01 to 1000");
           }
           return std::string();
         }},
    {.name = "--sounds",
     .alias = "",
     .value = "DIR",
     .help = "play the named files from DIR aloud (MP3 or WAV; x.wav\n"
             "stands in for a missing x.mp3); each plays for its own\n"
             "time, whatever --speed says",
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view value) {
           p.options.soundsDir = value;
           return value.empty() ? std::string("wants a folder") : std::string();
         }},
    {.name = "--missing",
     .alias = "",
     .value = "silence|refuse[:ERR]",
     .help = "a file that is missing or cannot be decoded plays as\n"
             "--ms-per-file of silence (default), or the play is\n"
             "refused with \"ERROR ERR\" (ERR default 3)",
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view value) {
           constexpr std::string_view kRefuse = "refuse";
           std::uint32_t error = static_cast<std::uint32_t>(kErrorCannotPlay);
           p.missingGiven = true;
           if (value == "silence") {
             p.options.board.missingRefuseError.reset();
           } else if (value == kRefuse ||
                      (value.starts_with("refuse:") &&
                       readNumber(value.substr(kRefuse.size() + 1), error) && error <= kMaxCount)) {
             p.options.board.missingRefuseError = static_cast<int>(error);
           } else {
             return std::string("wants silence, refuse or refuse:ERR");
           }
           return std::string();
         }},
    {.name = "--audio-out",
     .alias = "",
     .value = "default|null|wav:FILE",
     .help = "with --sounds: the sound server (default; silence when\n"
             "there is none), nowhere, or every play one after another\n"
             "into the WAV file FILE",
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view value) {
           if (value != "default" && value != "null" &&
               !(value.starts_with("wav:") && value.size() > 4)) {
             return std::string("wants default, null or wav:FILE");
           }
           p.options.audioOut = value;
           p.audioOutGiven = true;
           return std::string();
         }},
    {.name = "--check-sounds",
     .alias = "",
     .value = "DIR",
     .help = "list the route's files in DIR with their lengths, each\n"
             "play's and the whole route's playing time, and exit:\n"
             "1 when a file is missing or cannot be decoded",
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view value) {
           p.options.checkSoundsDir = value;
           return value.empty() ? std::string("wants a folder") : std::string();
         }},
    {.name = "--hold",
     .alias = "",
     .value = "N",
     .help = "how long keys 1 and 2 hold a sensor, ms (default 200)",
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view value) {
           return wholeNumber(value, 0, kMaxMs, p.options.keyHoldMs);
         }},
    {.name = "--auto",
     .alias = "",
     .value = "",
     .help = "press sensor 1 after each playback (held as --auto-hold\n"
             "says), sensor 2 after every 3rd stop",
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view) {
           p.options.board.autoPress = true;
           return std::string();
         }},
    {.name = "--auto-hold",
     .alias = "",
     .value = "N|command",
     .help = "how long each automatic press holds its sensor, ms\n"
             "from 1 (default 150; pressed again when the program\n"
             "sent nothing meanwhile), or command: until the\n"
             "program's next command",
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view value) {
           if (value == "command") {
             p.options.board.autoHoldMs.reset();
             return std::string();
           }
           // A press of 0 ms is let go as it is made: no program sees it, and it is made
           // again and again while the route waits for it.
           std::uint32_t ms = 0;
           std::string error = wholeNumber(value, 1, kMaxMs, ms);
           if (!error.empty()) {
             return "wants command or " + error.substr(std::string_view("wants ").size());
           }
           p.options.board.autoHoldMs = ms;
           return std::string();
         }},
    {.name = "--auto-delay",
     .alias = "",
     .value = "N",
     .help = "ms from the end of playback to the automatic press (300)",
     .section = Section::Board,
     .apply = [](Parsing& p,
                 std::string_view value) { return wholeNumber(value, 0, kMaxMs, p.autoDelay); }},
    {.name = "--auto-jitter",
     .alias = "",
     .value = "N",
     .help = "up to N ms more auto delay, at random",
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view value) {
           return wholeNumber(value, 0, kMaxMs, p.options.board.autoJitterMs);
         }},
    {.name = "--press-while-playing",
     .alias = "",
     .value = "",
     .help = "the auto delay runs from the acceptance of a play, so\n"
             "the sensor is on before playback ends",
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view) {
           p.options.board.pressWhilePlaying = true;
           return std::string();
         }},
    {.name = "--request-every",
     .alias = "",
     .value = "N",
     .help = "sensor 2 after every N-th stop; 0 never (default 3)",
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view value) {
           return wholeNumber(value, 0, kMaxCount, p.options.board.requestEvery);
         }},
    {.name = "--seed",
     .alias = "",
     .value = "N",
     .help = "choose sensor 2 at random (chance 1/N of --request-every)\n"
             "and seed every other random choice",
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view value) {
           return wholeNumber(value, 0, std::numeric_limits<std::uint32_t>::max(),
                              p.options.board.seed);
         }},
    {.name = "--silent",
     .alias = "",
     .value = "",
     .help = "never answer",
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view) {
           p.options.board.silent = true;
           return std::string();
         }},
    {.name = "--answer-first-only",
     .alias = "",
     .value = "",
     .help = "answer the first command, then nothing",
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view) {
           p.options.board.answerFirstOnly = true;
           return std::string();
         }},
    {.name = "--refuse",
     .alias = "",
     .value = "N[:ERR]",
     .help = "refuse the next N plays with \"ERROR ERR\" (ERR default 3)",
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view value) {
           const std::size_t colon = value.find(':');
           std::uint32_t count = 0;
           std::uint32_t error = static_cast<std::uint32_t>(kErrorCannotPlay);
           if (!readNumber(value.substr(0, colon), count) ||
               (colon != std::string_view::npos && !readNumber(value.substr(colon + 1), error)) ||
               count > kMaxCount || error > kMaxCount) {
             return std::string("wants N or N:ERR");
           }
           p.options.board.refuseCount = static_cast<int>(count);
           p.options.board.refuseError = static_cast<int>(error);
           return std::string();
         }},
    {.name = "--never-end",
     .alias = "",
     .value = "",
     .help = "accept plays but never report their end",
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view) {
           p.options.board.neverEnd = true;
           return std::string();
         }},
    {.name = "--garbage",
     .alias = "",
     .value = "",
     .help = "junk text the program must pass over",
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view) {
           p.options.board.garbage = true;
           return std::string();
         }},
    {.name = "--play-ms",
     .alias = "",
     .value = "N[-M]",
     .help = "every playback lasts N ms (0 allowed), or a random time\n"
             "from N to M ms, whatever it plays",
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view value) {
           const std::size_t dash = value.find('-');
           std::uint32_t low = 0;
           std::uint32_t high = 0;
           if (!readNumber(value.substr(0, dash), low) ||
               (dash != std::string_view::npos && !readNumber(value.substr(dash + 1), high)) ||
               (dash != std::string_view::npos && high < low) || low > kMaxMs || high > kMaxMs) {
             return "wants N or N-M with N <= M <= " + std::to_string(kMaxMs);
           }
           p.options.board.playMsMin = low;
           p.options.board.playMsMax = dash == std::string_view::npos ? low : high;
           return std::string();
         }},
    {.name = "--end-with-accept",
     .alias = "",
     .value = "",
     .help = "the end of playback goes in the same write as the \"+\"",
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view) {
           p.options.board.endWithAccept = true;
           return std::string();
         }},
    {.name = "--chatter",
     .alias = "",
     .value = "WHEN",
     .help = "lines nobody asked for (\"OK\", every 100th a stray \"+\"),\n"
             "WHEN a comma list of: waiting (after a playback, until\n"
             "the next command), acking (a play's \"+\" then comes\n"
             "250 ms late; no stray \"+\"), playing",
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view value) {
           const std::string wants = "wants a comma list of waiting, acking and playing";
           Chatter& chatter = p.options.board.chatter;
           for (std::string_view rest = value; !rest.empty();) {
             const std::size_t comma = rest.find(',');
             const std::string_view when = rest.substr(0, comma);
             rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
             if (when == "waiting") {
               chatter.waiting = true;
             } else if (when == "acking") {
               chatter.acking = true;
             } else if (when == "playing") {
               chatter.playing = true;
             } else {
               return wants;
             }
           }
           return chatter.any() ? std::string() : wants;
         }},
    {.name = "--chatter-rate",
     .alias = "",
     .value = "N",
     .help = "chatter lines a second (default 960, the line rate)",
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view value) {
           return wholeNumber(value, 1, 100000, p.options.board.chatter.linesPerSecond);
         }},
    {.name = "--pace",
     .alias = "",
     .value = "",
     .help = "send no faster than 38400 baud carries: 3840 bytes a\n"
             "second",
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view) {
           p.options.pace = true;
           return std::string();
         }},
    {.name = "--split",
     .alias = "",
     .value = "",
     .help = "send lines in pieces of 1 to 3 bytes, 2 ms apart",
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view) {
           p.options.board.split = true;
           return std::string();
         }},
    {.name = "--chunking",
     .alias = "",
     .value = "MODE",
     .help = "whole (default), split (as --split), or random: pieces\n"
             "of 1 to 8 bytes, 0 to 3 ms apart",
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view value) {
           if (value != "whole" && value != "split" && value != "random") {
             return std::string("wants whole, split or random");
           }
           p.options.board.split = value == "split";
           p.options.board.randomChunks = value == "random";
           return std::string();
         }},
    {.name = "--merge",
     .alias = "",
     .value = "",
     .help = "put what is sent at the same moment (lines, sensor\n"
             "reports) in one write",
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view) {
           p.options.board.merge = true;
           return std::string();
         }},
    {.name = "--noise",
     .alias = "",
     .value = "",
     .help = "now and then junk text without a line feed after a\n"
             "line or sensor report",
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view) {
           p.options.board.noise = true;
           return std::string();
         }},
    {.name = "--flood-lines",
     .alias = "",
     .value = "MS",
     .help = "after the guidance has played, short lines for MS ms\n"
             "as fast as the line takes them (then --flood)",
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view value) {
           return wholeNumber(value, 0, kMaxMs, p.options.board.floodLinesMs);
         }},
    {.name = "--flood",
     .alias = "",
     .value = "BYTES",
     .help = "after the guidance has played, BYTES of text without a\n"
             "line feed, as fast as the line takes them; --auto\n"
             "presses only once the flood is out",
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view value) {
           std::uint64_t bytes = 0;
           if (!readNumber(value, bytes) || bytes > kMaxFloodBytes) {
             return "wants a whole number from 0 to " + std::to_string(kMaxFloodBytes) + ", not " +
                    std::string(value);
           }
           p.options.board.floodBytes = bytes;
           return std::string();
         }},
    {.name = "--hangup-after",
     .alias = "",
     .value = "N",
     .help = "drop the line after answering N commands",
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view value) {
           return wholeNumber(value, 0, kMaxCount, p.options.board.hangUpAfter);
         }},
    {.name = "--hangup-after-playback",
     .alias = "",
     .value = "N",
     .help = "drop the line 100 ms after the N-th playback ended",
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view value) {
           return wholeNumber(value, 0, kMaxCount, p.options.board.hangUpAfterPlaybacks);
         }},
    {.name = "--help",
     .alias = "-h",
     .value = "",
     .help = "",
     .section = Section::Last,
     .apply =
         [](Parsing& p, std::string_view) {
           p.options.help = true;
           return std::string();
         }},
};

const Option* optionNamed(std::string_view arg) {
  for (const Option& option : kOptions) {
    if (option.name == arg || (!option.alias.empty() && option.alias == arg)) {
      return &option;
    }
  }
  return nullptr;
}

std::string makeUsage() {
  // Help starts in this column, or on a line of its own below a longer option.
  constexpr std::size_t kHelpColumn = 23;
  std::string text = R"(usage: sva7-sim [options]

Plays an SVA7 serial MP3 player board on a pseudo-terminal. Prints
COM3_DEVICE=<path> on its first line of output, then a transcript of the line.
In a terminal, keys 1 and 2 press sensor 1 and 2, q quits. Ends when the
program closes the line, on q, or on SIGTERM/SIGINT/SIGHUP/SIGQUIT.

)";
  Section section = Section::Board;
  for (const Option& option : kOptions) {
    if (option.section == Section::Faults && section != Section::Faults) {
      text += "Faults:\n";
    }
    section = option.section;
    std::string left = "  ";
    if (!option.alias.empty()) {
      left += std::string(option.alias) + ", ";
    }
    left += option.name;
    if (!option.value.empty()) {
      left += " " + std::string(option.value);
    }
    const std::string indent(kHelpColumn, ' ');
    std::string_view help = option.help;
    if (help.empty()) {
      text += left + "\n";
      continue;
    }
    text += left.size() + 2 <= kHelpColumn ? left + std::string(kHelpColumn - left.size(), ' ')
                                           : left + "\n" + indent;
    for (bool first = true; !help.empty(); first = false) {
      const std::size_t end = help.find('\n');
      text += (first ? "" : indent) + std::string(help.substr(0, end)) + "\n";
      help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
    }
  }
  text += "Times are at most " + std::to_string(kMaxMs) + " ms (a day), counts at most " +
          std::to_string(kMaxCount) + ".\n";
  return text;
}

}  // namespace

std::string_view usage() {
  static const std::string text = makeUsage();
  return text;
}

std::vector<std::string_view> optionNames() {
  std::vector<std::string_view> names;
  for (const Option& option : kOptions) {
    names.push_back(option.name);
    if (!option.alias.empty()) {
      names.push_back(option.alias);
    }
  }
  return names;
}

ParsedOptions parseOptions(std::span<const std::string_view> args) {
  Parsing parsing;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    auto fail = [&](std::string_view why) {
      return ParsedOptions{std::nullopt, std::string(arg) + ": " + std::string(why)};
    };
    const Option* option = optionNamed(arg);
    if (option == nullptr) {
      return fail("unknown option");
    }
    std::string_view value;
    if (!option->value.empty()) {
      if (i + 1 >= args.size()) {
        return fail("needs a value");
      }
      value = args[++i];
    }
    if (const std::string error = option->apply(parsing, value); !error.empty()) {
      return fail(error);
    }
  }

  SimOptions& options = parsing.options;
  if (options.soundsDir.empty() && (parsing.audioOutGiven || parsing.missingGiven)) {
    return {std::nullopt, std::string(parsing.audioOutGiven ? "--audio-out" : "--missing") +
                              ": needs --sounds DIR"};
  }
  auto scaled = [speed = parsing.speed](std::uint32_t ms) {
    return static_cast<std::uint32_t>(std::lround(ms / speed));
  };
  options.board.msPerFile = parsing.msPerFile.value_or(scaled(kNormalMsPerFile));
  options.board.autoDelayMs = parsing.autoDelay.value_or(scaled(kNormalAutoDelayMs));
  return {options, {}};
}

}  // namespace sim
