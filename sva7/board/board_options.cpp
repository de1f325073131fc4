/*
 * Turns the simulated board's command line options into settings and lays out their help text. A
 * table pairs each option's name and help with a small function that checks the value and writes
 * it into a BoardSettings. That function returns an empty string when the value is accepted and a
 * message for the user when it is not. Callers look an option up by name, apply it, and call
 * settle once all are applied, because the speed option can only act on times nobody gave in ms.
 * The same table can be walked to print the help, one usageEntry at a time.
 */
#include "sva7/board/board_options.h"

#include <cmath>
#include <limits>

#include "i18n/catalog.h"
#include "route_table.h"

namespace sim {
namespace {

// These two are the times at speed 1. settle divides them by the chosen speed, and only where no
// explicit time was given.
constexpr std::uint32_t kNormalMsPerFile = 1000;
constexpr std::uint32_t kNormalAutoDelayMs = 300;

// An option is added by adding an entry here; lookup and help both work from this table. The help
// stays in English and may hold line feeds: usageEntry translates it as one whole text and then
// indents the lines, so a catalogue entry must match the full text, line feeds included. Nothing
// in this file acts on the fault flag; it is there for whoever reads the table.
const BoardOption kBoardOptions[] = {
    {.name = "--ms-per-file",
     .value = "N",
     .help = i18n::markText("playing time of one file in ms (default 1000)"),
     .fault = false,
     .apply = [](BoardSettings& p,
                 std::string_view value) { return wholeNumber(value, 0, kMaxMs, p.msPerFile); }},
    {.name = "--speed",
     .value = "X",
     .help = i18n::markText("the default --ms-per-file and --auto-delay divided by X;\n"
                            "times given in ms are taken as given"),
     .fault = false,
     .apply =
         [](BoardSettings& p, std::string_view value) {
           // from_chars for double is in GCC 11 and later.
           if (!readNumber(value, p.speed) || !(p.speed >= 0.01 && p.speed <= 1000)) {
             // The range test is written as a negation so that NaN is refused too: both
             // comparisons are false for it. The lower limit also keeps settle from dividing by
             // zero and bounds its results, 1000 ms at speed 0.01 being 100000 ms.
             return std::string(i18n::tr("wants a number from 0.01 to 1000"));
           }
           return std::string();
         }},
    {.name = "--missing",
     .value = "silence|refuse[:ERR]",
     .help = i18n::markText("a file that is missing or cannot be decoded plays as\n"
                            "--ms-per-file of silence (default), or the play is\n"
                            "refused with \"ERROR ERR\" (ERR default 3)"),
     .fault = false,
     .apply =
         [](BoardSettings& p, std::string_view value) {
           constexpr std::string_view kRefuse = "refuse";
           // Plain "refuse" leaves this default in place, while "refuse:7" reads the 7 that
           // follows the colon over it.
           std::uint32_t error = static_cast<std::uint32_t>(kErrorCannotPlay);
           // Silence is also what the board does by default, so missingRefuseError alone could not
           // tell a user who asked for it from one who said nothing.
           p.missingGiven = true;
           if (value == "silence") {
             // Clears what an earlier "refuse" may have set, so the last --missing on the command
             // line wins.
             p.board.missingRefuseError.reset();
           } else if (value == kRefuse ||
                      (value.starts_with("refuse:") &&
                       readNumber(value.substr(kRefuse.size() + 1), error) && error <= kMaxCount)) {
             // The limit was tested while the number was still unsigned, before this conversion to
             // int.
             p.board.missingRefuseError = static_cast<int>(error);
           } else {
             return std::string(i18n::tr("wants silence, refuse or refuse:ERR"));
           }
           return std::string();
         }},
    {.name = "--hold",
     .value = "N",
     .help = i18n::markText("how long keys 1 and 2 hold a sensor, ms (default 200)"),
     .fault = false,
     .apply = [](BoardSettings& p,
                 std::string_view value) { return wholeNumber(value, 0, kMaxMs, p.keyHoldMs); }},
    {.name = "--auto",
     .value = "",
     .help = i18n::markText("press sensor 1 after each playback (held as --auto-hold\n"
                            "says), sensor 2 after every 3rd stop"),
     .fault = false,
     .apply =
         [](BoardSettings& p, std::string_view) {
           p.board.autoPress = true;
           return std::string();
         }},
    {.name = "--auto-hold",
     .value = "N|command",
     .help = i18n::markText("how long each automatic press holds its sensor, ms\n"
                            "from 1 (default 150; pressed again when the program\n"
                            "sent nothing meanwhile), or command: until the\n"
                            "program's next command"),
     .fault = false,
     .apply =
         [](BoardSettings& p, std::string_view value) {
           if (value == "command") {
             // No value means held until the next command. It has to be cleared explicitly because
             // the field starts out as kPassengerHoldMs, not empty.
             p.board.autoHoldMs.reset();
             return std::string();
           }
           // A press of 0 ms is let go as it is made: no program sees it, and it is made
           // again and again while the route waits for it.
           std::uint32_t ms = 0;
           // The message from wholeNumber is used only as a sign of failure. The user gets another
           // one that also names "command", which wholeNumber knows nothing of.
           if (!wholeNumber(value, 1, kMaxMs, ms).empty()) {
             return i18n::trFormat("wants command or a whole number from %s to %s, not %s",
                                   {"1", std::to_string(kMaxMs), value});
           }
           p.board.autoHoldMs = ms;
           return std::string();
         }},
    {.name = "--auto-delay",
     .value = "N",
     .help = i18n::markText("ms from the end of playback to the automatic press (300)"),
     .fault = false,
     .apply = [](BoardSettings& p,
                 std::string_view value) { return wholeNumber(value, 0, kMaxMs, p.autoDelay); }},
    {.name = "--auto-jitter",
     .value = "N",
     .help = i18n::markText("up to N ms more auto delay, at random"),
     .fault = false,
     .apply =
         [](BoardSettings& p, std::string_view value) {
           return wholeNumber(value, 0, kMaxMs, p.board.autoJitterMs);
         }},
    {.name = "--press-while-playing",
     .value = "",
     .help = i18n::markText("the auto delay runs from the acceptance of a play, so\n"
                            "the sensor is on before playback ends"),
     .fault = false,
     .apply =
         [](BoardSettings& p, std::string_view) {
           p.board.pressWhilePlaying = true;
           return std::string();
         }},
    {.name = "--request-every",
     .value = "N",
     .help = i18n::markText("sensor 2 after every N-th stop; 0 never (default 3)"),
     .fault = false,
     .apply =
         [](BoardSettings& p, std::string_view value) {
           return wholeNumber(value, 0, kMaxCount, p.board.requestEvery);
         }},
    {.name = "--seed",
     .value = "N",
     .help = i18n::markText("choose sensor 2 at random (chance 1/N of --request-every)\n"
                            "and seed every other random choice"),
     .fault = false,
     .apply =
         [](BoardSettings& p, std::string_view value) {
           // Giving any seed, 0 included, also changes how sensor 2 is chosen: by chance instead
           // of after every n-th stop. That is why the field is optional and the whole 32-bit
           // range is accepted.
           return wholeNumber(value, 0, std::numeric_limits<std::uint32_t>::max(), p.board.seed);
         }},
    {.name = "--silent",
     .value = "",
     .help = i18n::markText("never answer"),
     .fault = true,
     .apply =
         [](BoardSettings& p, std::string_view) {
           p.board.silent = true;
           return std::string();
         }},
    {.name = "--answer-first-only",
     .value = "",
     .help = i18n::markText("answer the first command, then nothing"),
     .fault = true,
     .apply =
         [](BoardSettings& p, std::string_view) {
           p.board.answerFirstOnly = true;
           return std::string();
         }},
    {.name = "--refuse",
     .value = "N[:ERR]",
     .help = i18n::markText("refuse the next N plays with \"ERROR ERR\" (ERR default 3)"),
     .fault = true,
     .apply =
         [](BoardSettings& p, std::string_view value) {
           const std::size_t colon = value.find(':');
           std::uint32_t count = 0;
           std::uint32_t error = static_cast<std::uint32_t>(kErrorCannotPlay);
           // Without a colon, substr(0, npos) is the whole value and the error keeps its default:
           // "2" refuses two plays with error 3, "2:7" refuses two with error 7.
           if (!readNumber(value.substr(0, colon), count) ||
               (colon != std::string_view::npos && !readNumber(value.substr(colon + 1), error)) ||
               count > kMaxCount || error > kMaxCount) {
             return std::string(i18n::tr("wants N or N:ERR"));
           }
           // Both fields are written only after both numbers have passed, so a refused value
           // leaves the earlier setting whole.
           p.board.refuseCount = static_cast<int>(count);
           p.board.refuseError = static_cast<int>(error);
           return std::string();
         }},
    {.name = "--never-end",
     .value = "",
     .help = i18n::markText("accept plays but never report their end"),
     .fault = true,
     .apply =
         [](BoardSettings& p, std::string_view) {
           p.board.neverEnd = true;
           return std::string();
         }},
    {.name = "--garbage",
     .value = "",
     .help = i18n::markText("junk text the program must pass over"),
     .fault = true,
     .apply =
         [](BoardSettings& p, std::string_view) {
           p.board.garbage = true;
           return std::string();
         }},
    {.name = "--play-ms",
     .value = "N[-M]",
     .help = i18n::markText("every playback lasts N ms (0 allowed), or a random time\n"
                            "from N to M ms, whatever it plays"),
     .fault = true,
     .apply =
         [](BoardSettings& p, std::string_view value) {
           const std::size_t dash = value.find('-');
           std::uint32_t low = 0;
           std::uint32_t high = 0;
           // The order of the two limits is compared only when there is a dash. For a plain "500"
           // high is still 0 here, and the comparison would refuse it.
           if (!readNumber(value.substr(0, dash), low) ||
               (dash != std::string_view::npos && !readNumber(value.substr(dash + 1), high)) ||
               (dash != std::string_view::npos && high < low) || low > kMaxMs || high > kMaxMs) {
             return i18n::trFormat("wants N or N-M with N <= M <= %s", {std::to_string(kMaxMs)});
           }
           // Setting the minimum is what switches the fixed playing time on, so 0 is a real value
           // here and not "off". "500-900" gives that range; "500" gives 500 to 500, which leaves
           // nothing to chance.
           p.board.playMsMin = low;
           p.board.playMsMax = dash == std::string_view::npos ? low : high;
           return std::string();
         }},
    {.name = "--end-with-accept",
     .value = "",
     .help = i18n::markText("the end of playback goes in the same write as the \"+\""),
     .fault = true,
     .apply =
         [](BoardSettings& p, std::string_view) {
           p.board.endWithAccept = true;
           return std::string();
         }},
    {.name = "--chatter",
     .value = "WHEN",
     .help = i18n::markText("lines nobody asked for (\"OK\", every 100th a stray \"+\"),\n"
                            "WHEN a comma list of: waiting (after a playback, until\n"
                            "the next command), acking (a play's \"+\" then comes\n"
                            "250 ms late; no stray \"+\"), playing"),
     .fault = true,
     .apply =
         [](BoardSettings& p, std::string_view value) {
           const std::string wants = i18n::tr("wants a comma list of waiting, acking and playing");
           Chatter& chatter = p.board.chatter;
           // Takes one word off the front each round: "waiting,playing" gives "waiting" with
           // "playing" left over, then "playing" with nothing left, which ends the loop. An empty
           // word between two commas matches no moment and is refused.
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
           // An empty value skips the loop, so it is refused here unless an earlier --chatter has
           // set a moment. Moments are only ever switched on, so repeated options add up.
           return chatter.any() ? std::string() : wants;
         }},
    {.name = "--chatter-rate",
     .value = "N",
     .help = i18n::markText("chatter lines a second (default 960, the line rate)"),
     .fault = true,
     .apply =
         [](BoardSettings& p, std::string_view value) {
           return wholeNumber(value, 1, 100000, p.board.chatter.linesPerSecond);
         }},
    {.name = "--split",
     .value = "",
     .help = i18n::markText("send lines in pieces of 1 to 3 bytes, 2 ms apart"),
     .fault = true,
     .apply =
         [](BoardSettings& p, std::string_view) {
           p.board.split = true;
           return std::string();
         }},
    {.name = "--chunking",
     .value = "MODE",
     .help = i18n::markText("whole (default), split (as --split), or random: pieces\n"
                            "of 1 to 8 bytes, 0 to 3 ms apart"),
     .fault = true,
     .apply =
         [](BoardSettings& p, std::string_view value) {
           if (value != "whole" && value != "split" && value != "random") {
             return std::string(i18n::tr("wants whole, split or random"));
           }
           // Both flags are written each time, so at most one is on afterwards, and "whole" also
           // cancels a --split given before it.
           p.board.split = value == "split";
           p.board.randomChunks = value == "random";
           return std::string();
         }},
    {.name = "--merge",
     .value = "",
     .help = i18n::markText("put what is sent at the same moment (lines, sensor\n"
                            "reports) in one write"),
     .fault = true,
     .apply =
         [](BoardSettings& p, std::string_view) {
           p.board.merge = true;
           return std::string();
         }},
    {.name = "--noise",
     .value = "",
     .help = i18n::markText("now and then junk text without a line feed after a\n"
                            "line or sensor report"),
     .fault = true,
     .apply =
         [](BoardSettings& p, std::string_view) {
           p.board.noise = true;
           return std::string();
         }},
    {.name = "--hangup-after",
     .value = "N",
     .help = i18n::markText("drop the line after answering N commands"),
     .fault = true,
     .apply =
         [](BoardSettings& p, std::string_view value) {
           // 0 is accepted and means the board does not hang up on this account.
           return wholeNumber(value, 0, kMaxCount, p.board.hangUpAfter);
         }},
    {.name = "--hangup-after-playback",
     .value = "N",
     .help = i18n::markText("drop the line 100 ms after the N-th playback ended"),
     .fault = true,
     .apply =
         [](BoardSettings& p, std::string_view value) {
           return wholeNumber(value, 0, kMaxCount, p.board.hangUpAfterPlaybacks);
         }},
};

}  // namespace

// Names must match exactly, leading dashes included. The result points into the static table, so
// it stays valid and is not the caller's to free; an unknown name gives nullptr.
const BoardOption* boardOption(std::string_view name) {
  for (const BoardOption& option : kBoardOptions) {
    if (option.name == name) {
      return &option;
    }
  }
  return nullptr;
}

// A view of the static table in its written order, which is thus the order a caller walking it for
// help would print.
std::span<const BoardOption> boardOptions() {
  return kBoardOptions;
}

// The model takes a list it does not know for a stop. Without these two names the guidance would
// count as one, and no flood would follow it. All other options keep their defaults.
BoardOptions routeBoard() {
  BoardOptions options;
  options.guidanceList = route::kGuidanceList;
  options.stopRequestList = route::kStopRequestList;
  return options;
}

// Call this after the last option is applied, since --speed may come after the times it must not
// touch. It starts from the constants and not from the board's present values, so calling it again
// does not scale twice.
void settle(BoardSettings& settings) {
  auto scaled = [speed = settings.speed](std::uint32_t ms) {
    // Rounds to the nearest ms: at speed 4 the defaults become 250 and 75, at speed 1000 they
    // become 1 and 0.
    return static_cast<std::uint32_t>(std::lround(ms / speed));
  };
  // A time given in ms wins even when it is 0, as value_or asks whether there is a value, not what
  // it is.
  settings.board.msPerFile = settings.msPerFile.value_or(scaled(kNormalMsPerFile));
  settings.board.autoDelayMs = settings.autoDelay.value_or(scaled(kNormalAutoDelayMs));
}

// Gives one help entry: left, then the translated text starting at column, with its further lines
// indented to match. Each line ends in a line feed, so entries can simply be joined.
std::string usageEntry(std::string_view left, std::string_view english, std::size_t column) {
  std::string text(left);
  if (english.empty()) {
    return text + "\n";
  }
  // Copied first: the catalogue looks up a whole text, and english may be a part of one.
  const std::string key(english);
  const std::string shown = i18n::tr(key.c_str());
  // help only looks into shown, which must therefore live until the loop below is done.
  std::string_view help = shown;
  const std::string indent(column, ' ');
  // At least two spaces must separate the parts. With column 20, a left of 18 characters is padded
  // by two, while one of 19 pushes the help to a line of its own.
  text = left.size() + 2 <= column ? text + std::string(column - left.size(), ' ')
                                   : text + "\n" + indent;
  // The first line gets no indent because the text built so far already ends at the column. A line
  // feed at the very end of the help adds no blank line, since nothing is left after it.
  for (bool first = true; !help.empty(); first = false) {
    const std::size_t end = help.find('\n');
    text += (first ? "" : indent) + std::string(help.substr(0, end)) + "\n";
    help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
  }
  return text;
}

// The numbers come from the constants the option checks use, so the help cannot drift from what is
// accepted. The words "a day" are fixed text, though, and must be changed by hand along with
// kMaxMs.
std::string limitsLine() {
  return i18n::trFormat("Times are at most %s ms (a day), counts at most %s.\n",
                        {std::to_string(kMaxMs), std::to_string(kMaxCount)});
}

}  // namespace sim
