#include "tools/sva7-sim/options.h"

#include <string>

#include "i18n/catalog.h"
#include "sva7/board/board_options.h"

namespace sim {
namespace {

constexpr std::uint64_t kMaxFloodBytes = std::uint64_t{1} << 30;

// What the options gather before they are settled: the board's, and what
// only counts with --sounds.
struct Parsing {
  SimOptions options;
  BoardSettings settings;
  bool audioOutGiven = false;
};

enum class Section { Board, Faults, Last };

// One option: how the usage text shows it, and what it does. `apply` takes
// the value (empty for a switch) and returns why it is wrong, or nothing.
// An option that names `board` is that option of the board's table, in this place.
struct Option {
  std::string_view name;
  std::string_view alias;  // a short form, or empty
  std::string_view value;  // what the usage calls its value; empty: a switch
  std::string_view help;   // lines of the usage text, '\n' between them
  Section section;
  std::string (*apply)(Parsing&, std::string_view value);
  std::string_view board = {};
};

constexpr Option fromBoard(std::string_view name, Section section) {
  Option option{};
  option.section = section;
  option.board = name;
  return option;
}

const Option kOptions[] = {
    {.name = "--link",
     .alias = "",
     .value = "PATH",
     .help = i18n::markText("link to the board's device (default\n"
                            "$XDG_RUNTIME_DIR/sva7-sim/COM3, else /tmp/sva7-sim-$UID/COM3,\n"
                            "each link held by one simulator at a time)"),
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view value) {
           p.options.linkPath = value;
           return std::string();
         }},
    {.name = "--transcript",
     .alias = "",
     .value = "FILE",
     .help = i18n::markText("write the transcript there instead of to stdout (a\n"
                            "file, or a FIFO that is read)"),
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view value) {
           p.options.transcriptPath = value;
           return std::string();
         }},
    {.name = "--monotonic-times",
     .alias = "",
     .value = "",
     .help = i18n::markText("transcript times are ms of CLOCK_MONOTONIC, not since\n"
                            "the start"),
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view) {
           p.options.monotonicTimes = true;
           return std::string();
         }},
    fromBoard("--ms-per-file", Section::Board),
    fromBoard("--speed", Section::Board),
    {.name = "--sounds",
     .alias = "",
     .value = "DIR",
     .help = i18n::markText("play the named files from DIR aloud (MP3 or WAV; x.wav\n"
                            "stands in for a missing x.mp3); each plays for its own\n"
                            "time, whatever --speed says"),
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view value) {
           p.options.soundsDir = value;
           return value.empty() ? std::string(i18n::tr("wants a folder")) : std::string();
         }},
    fromBoard("--missing", Section::Board),
    {.name = "--audio-out",
     .alias = "",
     .value = "default|null|wav:FILE",
     .help = i18n::markText("with --sounds: the sound server (default; silence when\n"
                            "there is none), nowhere, or every play one after another\n"
                            "into the WAV file FILE"),
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view value) {
           if (value != "default" && value != "null" &&
               !(value.starts_with("wav:") && value.size() > 4)) {
             return std::string(i18n::tr("wants default, null or wav:FILE"));
           }
           p.options.audioOut = value;
           p.audioOutGiven = true;
           return std::string();
         }},
    {.name = "--check-sounds",
     .alias = "",
     .value = "DIR",
     .help = i18n::markText("list the route's files in DIR with their lengths, each\n"
                            "play's and the whole route's playing time, and exit:\n"
                            "1 when a file is missing or cannot be decoded"),
     .section = Section::Board,
     .apply =
         [](Parsing& p, std::string_view value) {
           p.options.checkSoundsDir = value;
           return value.empty() ? std::string(i18n::tr("wants a folder")) : std::string();
         }},
    fromBoard("--hold", Section::Board),
    fromBoard("--auto", Section::Board),
    fromBoard("--auto-hold", Section::Board),
    fromBoard("--auto-delay", Section::Board),
    fromBoard("--auto-jitter", Section::Board),
    fromBoard("--press-while-playing", Section::Board),
    fromBoard("--request-every", Section::Board),
    fromBoard("--seed", Section::Board),
    fromBoard("--silent", Section::Faults),
    fromBoard("--answer-first-only", Section::Faults),
    fromBoard("--refuse", Section::Faults),
    fromBoard("--never-end", Section::Faults),
    fromBoard("--garbage", Section::Faults),
    fromBoard("--play-ms", Section::Faults),
    fromBoard("--end-with-accept", Section::Faults),
    fromBoard("--chatter", Section::Faults),
    fromBoard("--chatter-rate", Section::Faults),
    {.name = "--pace",
     .alias = "",
     .value = "",
     .help = i18n::markText("send no faster than 38400 baud carries: 3840 bytes a\n"
                            "second"),
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view) {
           p.options.pace = true;
           return std::string();
         }},
    fromBoard("--split", Section::Faults),
    fromBoard("--chunking", Section::Faults),
    fromBoard("--merge", Section::Faults),
    fromBoard("--noise", Section::Faults),
    {.name = "--flood-lines",
     .alias = "",
     .value = "MS",
     .help = i18n::markText("after the guidance has played, short lines for MS ms\n"
                            "as fast as the line takes them (then --flood)"),
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view value) {
           return wholeNumber(value, 0, kMaxMs, p.settings.board.floodLinesMs);
         }},
    {.name = "--flood",
     .alias = "",
     .value = "BYTES",
     .help = i18n::markText("after the guidance has played, BYTES of text without a\n"
                            "line feed, as fast as the line takes them; --auto\n"
                            "presses only once the flood is out"),
     .section = Section::Faults,
     .apply =
         [](Parsing& p, std::string_view value) {
           std::uint64_t bytes = 0;
           if (!readNumber(value, bytes) || bytes > kMaxFloodBytes) {
             return i18n::trFormat("wants a whole number from %s to %s, not %s",
                                   {"0", std::to_string(kMaxFloodBytes), value});
           }
           p.settings.board.floodBytes = bytes;
           return std::string();
         }},
    fromBoard("--hangup-after", Section::Faults),
    fromBoard("--hangup-after-playback", Section::Faults),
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

// An option as the usage shows it and the parser takes it, whichever table holds it.
struct Named {
  std::string_view name;
  std::string_view alias;
  std::string_view value;
  std::string_view help;
  const Option* own;
  const BoardOption* board;
};

Named named(const Option& option) {
  if (option.board.empty()) {
    return {option.name, option.alias, option.value, option.help, &option, nullptr};
  }
  const BoardOption* board = boardOption(option.board);
  return {board->name, {}, board->value, board->help, nullptr, board};
}

std::optional<Named> optionNamed(std::string_view arg) {
  for (const Option& option : kOptions) {
    const Named one = named(option);
    if (one.name == arg || (!one.alias.empty() && one.alias == arg)) {
      return one;
    }
  }
  return std::nullopt;
}

std::string makeUsage() {
  // Help starts in this column, or on a line of its own below a longer option.
  constexpr std::size_t kHelpColumn = 23;
  std::string text = i18n::tr(
      "usage: sva7-sim [options]\n"
      "\n"
      "Plays an SVA7 serial MP3 player board on a pseudo-terminal. Prints\n"
      "COM3_DEVICE=<path> on its first line of output, then a transcript of the line.\n"
      "In a terminal, keys 1 and 2 press sensor 1 and 2, q quits. Ends when the\n"
      "program closes the line, on q, or on SIGTERM/SIGINT/SIGHUP/SIGQUIT.\n"
      "\n");
  Section section = Section::Board;
  for (const Option& option : kOptions) {
    if (option.section == Section::Faults && section != Section::Faults) {
      text += i18n::tr("Faults:\n");
    }
    section = option.section;
    const Named one = named(option);
    std::string left = "  ";
    if (!one.alias.empty()) {
      left += std::string(one.alias) + ", ";
    }
    left += one.name;
    if (!one.value.empty()) {
      left += " " + std::string(one.value);
    }
    text += usageEntry(left, one.help, kHelpColumn);
  }
  return text + limitsLine();
}

}  // namespace

std::string_view usage() {
  static const std::string text = makeUsage();
  return text;
}

std::vector<std::string_view> optionNames() {
  std::vector<std::string_view> names;
  for (const Option& option : kOptions) {
    const Named one = named(option);
    names.push_back(one.name);
    if (!one.alias.empty()) {
      names.push_back(one.alias);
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
    const std::optional<Named> option = optionNamed(arg);
    if (!option) {
      return fail(i18n::tr("unknown option"));
    }
    std::string_view value;
    if (!option->value.empty()) {
      if (i + 1 >= args.size()) {
        return fail(i18n::tr("needs a value"));
      }
      value = args[++i];
    }
    const std::string error = option->board != nullptr
                                  ? option->board->apply(parsing.settings, value)
                                  : option->own->apply(parsing, value);
    if (!error.empty()) {
      return fail(error);
    }
  }

  SimOptions& options = parsing.options;
  if (options.soundsDir.empty() && (parsing.audioOutGiven || parsing.settings.missingGiven)) {
    return {std::nullopt, i18n::trFormat("%s: needs --sounds DIR",
                                         {parsing.audioOutGiven ? "--audio-out" : "--missing"})};
  }
  settle(parsing.settings);
  options.board = parsing.settings.board;
  options.keyHoldMs = parsing.settings.keyHoldMs;
  return {options, {}};
}

}  // namespace sim
