/*
 * Turns the simulator's command line into a SimOptions value, or into an error message that names
 * the argument at fault. parseOptions walks the arguments once and looks each one up first among
 * the plain board flags, then among the named options and the table of bounded numbers, storing
 * what it reads as it goes. The first bad argument ends the walk. Two steps wait until all
 * arguments are read, because they must not depend on the order given: the check that some sound
 * options come with --sounds, and the scaling of default times by --speed. The help text is kept
 * by hand beside the tables, so a new option needs an entry in both.
 */
#include "tools/sim_options.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace sim {
namespace {

// Default times at speed 1. They count only when the matching option is absent, and are then
// divided by --speed at the end of parseOptions.
constexpr std::uint32_t kNormalMsPerFile = 1000;
constexpr std::uint32_t kNormalAutoDelayMs = 300;
// Bounds of the numeric options: times up to a day, counts up to a million,
// so that no sum or range the board works out can overflow.
constexpr std::uint32_t kMaxMs = 24 * 60 * 60 * 1000;
// The help text and the checks of --refuse and --missing write this limit out as a number, so a
// change here has to be made there too. It also keeps the casts of counts to int within range.
constexpr std::uint32_t kMaxCount = 1000000;
// 1 GiB, that is 1073741824 bytes.
constexpr std::uint64_t kMaxFloodBytes = std::uint64_t{1} << 30;

// One option whose value is a whole number. Both bounds are themselves allowed.
struct NumberOption {
  std::string_view name;
  std::uint32_t min;
  std::uint32_t max;
};
// A row here gives an option its range check and its error message. It also needs an entry in
// needsValue and a branch in parseOptions that stores the number.
constexpr NumberOption kNumberOptions[] = {
    {"--ms-per-file", 0, kMaxMs},
    {"--hold", 0, kMaxMs},
    {"--auto-delay", 0, kMaxMs},
    {"--auto-jitter", 0, kMaxMs},
    {"--flood-lines", 0, kMaxMs},
    {"--request-every", 0, kMaxCount},
    {"--hangup-after", 0, kMaxCount},
    {"--hangup-after-playback", 0, kMaxCount},
    {"--chatter-rate", 1, 100000},
    // Any seed is as good as another.
    {"--seed", 0, std::numeric_limits<std::uint32_t>::max()},
};

// Finds the row whose name equals the whole argument, so --hangup-after does not match
// --hangup-after-playback. Null means that the argument is not a numeric option; otherwise the
// pointer is into the static table and stays valid.
const NumberOption* numberOption(std::string_view arg) {
  for (const NumberOption& option : kNumberOptions) {
    if (option.name == arg) {
      return &option;
    }
  }
  return nullptr;
}

// Reads all of `text` as one number, for 32-bit and 64-bit counts as well as double. from_chars
// takes no leading blanks or plus sign, no minus for unsigned types, and reports a number too
// large for the type instead of wrapping it. After a false return `value` may still have changed:
// "12x" stores 12 and then fails.
template <typename Number>
bool readNumber(std::string_view text, Number& value) {
  const char* const end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // ptr == end is what refuses trailing text such as the "x" in "12x", which from_chars alone
  // would accept.
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

// The view points at a string literal, so it stays valid for the whole run. Defaults and limits in
// the text are typed in, not taken from the constants above. The text must not contain a closing
// parenthesis directly followed by a double quote, as that would end the raw string.
std::string_view usage() {
  return R"(usage: sva7-sim [options]

Plays an SVA7 serial MP3 player board on a pseudo-terminal. Prints
COM3_DEVICE=<path> on its first line of output, then a transcript of the line.
In a terminal, keys 1 and 2 press sensor 1 and 2, q quits. Ends when the
program closes the line, on q, or on SIGTERM/SIGINT.

  --link PATH          link to the board's device (default
                       $XDG_RUNTIME_DIR/sva7-sim/COM3, else /tmp/sva7-sim-$UID/COM3,
                       each link held by one simulator at a time)
  --transcript FILE    write the transcript there instead of to stdout (a
                       file, or a FIFO that is read)
  --monotonic-times    transcript times are ms of CLOCK_MONOTONIC, not since
                       the start
  --ms-per-file N      playing time of one file in ms (default 1000)
  --speed X            the default --ms-per-file and --auto-delay divided by X;
                       times given in ms are taken as given
  --sounds DIR         play the named files from DIR aloud (MP3 or WAV; x.wav
                       stands in for a missing x.mp3); each plays for its own
                       time, whatever --speed says
  --missing silence|refuse[:ERR]
                       a file that is missing or cannot be decoded plays as
                       --ms-per-file of silence (default), or the play is
                       refused with "ERROR ERR" (ERR default 3)
  --audio-out default|null|wav:FILE
                       with --sounds: the sound server (default; silence when
                       there is none), nowhere, or every play one after another
                       into the WAV file FILE
  --check-sounds DIR   list the route's files in DIR with their lengths, each
                       play's and the whole route's playing time, and exit:
                       1 when a file is missing or cannot be decoded
  --hold N             how long keys 1 and 2 hold a sensor, ms (default 200)
  --auto               press sensor 1 after each playback (held until the next
                       command), sensor 2 after every 3rd stop
  --auto-delay N       ms from the end of playback to the automatic press (300)
  --auto-jitter N      up to N ms more auto delay, at random
  --press-while-playing
                       the auto delay runs from the acceptance of a play, so
                       the sensor is on before playback ends
  --request-every N    sensor 2 after every N-th stop; 0 never (default 3)
  --seed N             choose sensor 2 at random (chance 1/N of --request-every)
                       and seed every other random choice
Faults:
  --silent             never answer
  --answer-first-only  answer the first command, then nothing
  --refuse N[:ERR]     refuse the next N plays with "ERROR ERR" (ERR default 3)
  --never-end          accept plays but never report their end
  --garbage            junk text the program must pass over
  --play-ms N[-M]      every playback lasts N ms (0 allowed), or a random time
                       from N to M ms, whatever it plays
  --end-with-accept    the end of playback goes in the same write as the "+"
  --chatter WHEN       lines nobody asked for ("OK", every 100th a stray "+"),
                       WHEN a comma list of: waiting (after a playback, until
                       the next command), acking (a play's "+" then comes
                       250 ms late; no stray "+"), playing
  --chatter-rate N     chatter lines a second (default 960, the line rate)
  --pace               send no faster than 38400 baud carries: 3840 bytes a
                       second
  --split              send lines in pieces of 1 to 3 bytes, 2 ms apart
  --chunking MODE      whole (default), split (as --split), or random: pieces
                       of 1 to 8 bytes, 0 to 3 ms apart
  --merge              put what is sent at the same moment (lines, sensor
                       reports) in one write
  --noise              now and then junk text without a line feed after a
                       line or sensor report
  --flood-lines MS     after the guidance has played, short lines for MS ms
                       as fast as the line takes them (then --flood)
  --flood BYTES        after the guidance has played, BYTES of text without a
                       line feed, as fast as the line takes them; --auto
                       presses only once the flood is out
  --hangup-after N     drop the line after answering N commands
  --hangup-after-playback N
                       drop the line 100 ms after the N-th playback ended
  -h, --help
Times are at most 86400000 ms (a day), counts at most 1000000.
)";
}

namespace {

// Options that switch one behaviour of the board on.
struct BoardFlag {
  std::string_view name;
  // A pointer to member lets parseOptions set the flag of whichever row matched, with no branch
  // for each option.
  bool BoardOptions::*member;
};
// These options take no value and can only set their flag to true. --pace and --monotonic-times
// have branches of their own because they set members of SimOptions, not of BoardOptions.
constexpr BoardFlag kBoardFlags[] = {
    {"--auto", &BoardOptions::autoPress},
    {"--press-while-playing", &BoardOptions::pressWhilePlaying},
    {"--silent", &BoardOptions::silent},
    {"--answer-first-only", &BoardOptions::answerFirstOnly},
    {"--never-end", &BoardOptions::neverEnd},
    {"--garbage", &BoardOptions::garbage},
    {"--split", &BoardOptions::split},
    {"--merge", &BoardOptions::merge},
    {"--noise", &BoardOptions::noise},
    {"--end-with-accept", &BoardOptions::endWithAccept},
};

// Same exact-match lookup as numberOption; null sends parseOptions on to its other branches.
const BoardFlag* boardFlag(std::string_view arg) {
  for (const BoardFlag& flag : kBoardFlags) {
    if (flag.name == arg) {
      return &flag;
    }
  }
  return nullptr;
}

}  // namespace

// Returns either options with an empty error text, or no options and a message. When an option
// that stores a value is repeated, the last one wins, while the lists of --chatter add up.
ParsedOptions parseOptions(std::span<const std::string_view> args) {
  SimOptions options;
  // Kept apart from `options` until the loop is over, so that a time given in ms can be told from
  // a default. With --ms-per-file 500 and --speed 2, in either order, a file lasts 500 ms while
  // the auto delay drops from 300 to 150.
  std::optional<std::uint32_t> msPerFile;
  std::optional<std::uint32_t> autoDelay;
  double speed = 1.0;
  bool audioOutGiven = false;
  bool missingGiven = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool hasValue = i + 1 < args.size();
    const std::string_view value = hasValue ? args[i + 1] : std::string_view();
    // Puts the argument in front of the reason, as in "--hold: needs a value".
    auto fail = [&](std::string_view why) {
      return ParsedOptions{std::nullopt, std::string(arg) + ": " + std::string(why)};
    };
    // Has to list every option whose branch below reads `value`. If one were left out, its value
    // would not be skipped and would be parsed as the next option.
    auto needsValue = [&] {
      return arg == "--link" || arg == "--transcript" || arg == "--ms-per-file" ||
             arg == "--speed" || arg == "--hold" || arg == "--auto-delay" ||
             arg == "--request-every" || arg == "--seed" || arg == "--refuse" ||
             arg == "--hangup-after" || arg == "--auto-jitter" || arg == "--chunking" ||
             arg == "--flood" || arg == "--hangup-after-playback" || arg == "--sounds" ||
             arg == "--missing" || arg == "--audio-out" || arg == "--check-sounds" ||
             arg == "--play-ms" || arg == "--chatter" || arg == "--chatter-rate" ||
             arg == "--flood-lines";
    };
    // The next argument is taken as the value whatever it looks like: after --link, even --auto is
    // read as the path.
    if (needsValue()) {
      if (!hasValue) {
        return fail("needs a value");
      }
      // Steps over the value, which `value` already holds, so the loop does not see it as an
      // option.
      ++i;
    }

    std::uint32_t number = 0;
    if (const BoardFlag* flag = boardFlag(arg)) {
      options.board.*(flag->member) = true;
    } else if (arg == "-h" || arg == "--help") {
      // Parsing goes on after this, so a wrong argument later on still gives an error instead of
      // the help.
      options.help = true;
    } else if (arg == "--link") {
      options.linkPath = value;
    } else if (arg == "--transcript") {
      options.transcriptPath = value;
    } else if (const NumberOption* numeric = numberOption(arg)) {
      if (!readNumber(value, number) || number < numeric->min || number > numeric->max) {
        // Reached for text that is not a number, for one too big for 32 bits, and for one outside
        // the row's range: --chatter-rate 0 is refused because its range starts at 1.
        return fail("wants a whole number from " + std::to_string(numeric->min) + " to " +
                    std::to_string(numeric->max) + ", not " + std::string(value));
      }
      if (arg == "--ms-per-file") {
        msPerFile = number;
      } else if (arg == "--hold") {
        options.keyHoldMs = number;
      } else if (arg == "--auto-delay") {
        autoDelay = number;
      } else if (arg == "--seed") {
        options.board.seed = number;
      } else if (arg == "--auto-jitter") {
        options.board.autoJitterMs = number;
      } else if (arg == "--flood-lines") {
        options.board.floodLinesMs = number;
      } else if (arg == "--chatter-rate") {
        options.board.chatter.linesPerSecond = number;
      } else if (arg == "--request-every") {
        options.board.requestEvery = static_cast<int>(number);
      } else if (arg == "--hangup-after-playback") {
        options.board.hangUpAfterPlaybacks = static_cast<int>(number);
      } else {
        // This is --hangup-after, the one numeric option not named above. A new row in
        // kNumberOptions without a branch of its own would end up here and set the wrong member.
        options.board.hangUpAfter = static_cast<int>(number);
      }
    } else if (arg == "--speed") {
      // from_chars for double is in GCC 11 and later.
      if (!readNumber(value, speed) || !(speed >= 0.01 && speed <= 1000)) {
        // from_chars also reads "nan" as a double. NaN fails both comparisons, and because the
        // range test is negated it is refused here as well. The lower bound keeps the later
        // division away from zero.
        return fail("wants a number from 0.01 to 1000");
      }
    } else if (arg == "--refuse") {
      // Without a colon, find gives npos and substr(0, npos) is the whole value. "2:7" refuses two
      // plays with error 7; "2" keeps the default error; "2:" fails, since an empty text is not a
      // number.
      const std::size_t colon = value.find(':');
      std::uint32_t count = 0;
      std::uint32_t error = static_cast<std::uint32_t>(kErrorCannotPlay);
      if (!readNumber(value.substr(0, colon), count) ||
          (colon != std::string_view::npos && !readNumber(value.substr(colon + 1), error)) ||
          count > 1000000 || error > 1000000) {
        return fail("wants N or N:ERR");
      }
      options.board.refuseCount = static_cast<int>(count);
      options.board.refuseError = static_cast<int>(error);
    } else if (arg == "--chunking") {
      if (value != "whole" && value != "split" && value != "random") {
        return fail("wants whole, split or random");
      }
      // Both members are written each time, so whole or random also cancels an earlier --split.
      options.board.split = value == "split";
      options.board.randomChunks = value == "random";
    } else if (arg == "--sounds" || arg == "--check-sounds") {
      if (value.empty()) {
        // An empty name has to be refused, because the check after the loop takes an empty
        // soundsDir to mean that --sounds was not given.
        return fail("wants a folder");
      }
      (arg == "--sounds" ? options.soundsDir : options.checkSoundsDir) = value;
    } else if (arg == "--missing") {
      constexpr std::string_view kRefuse = "refuse";
      std::uint32_t error = static_cast<std::uint32_t>(kErrorCannotPlay);
      // Noted separately because --missing silence needs --sounds too, yet leaves no error code
      // behind to show that it was given.
      missingGiven = true;
      if (value == "silence") {
        // Clears the code that an earlier --missing refuse may have stored.
        options.board.missingRefuseError.reset();
      } else if (value == kRefuse ||
                 (value.starts_with("refuse:") &&
                  readNumber(value.substr(kRefuse.size() + 1), error) && error <= 1000000)) {
        // For plain "refuse" the number is never read, so `error` still holds the default.
        options.board.missingRefuseError = static_cast<int>(error);
      } else {
        return fail("wants silence, refuse or refuse:ERR");
      }
    } else if (arg == "--audio-out") {
      if (value != "default" && value != "null" &&
          !(value.starts_with("wav:") && value.size() > 4)) {
        // The size test refuses "wav:" with no file name after it. The prefix stays in audioOut.
        return fail("wants default, null or wav:FILE");
      }
      options.audioOut = value;
      audioOutGiven = true;
    } else if (arg == "--flood") {
      std::uint64_t bytes = 0;
      if (!readNumber(value, bytes) || bytes > kMaxFloodBytes) {
        return fail("wants a whole number from 0 to " + std::to_string(kMaxFloodBytes) + ", not " +
                    std::string(value));
      }
      options.board.floodBytes = bytes;
    } else if (arg == "--play-ms") {
      // "100-300" splits at index 3 into 100 and 300. A leading minus sign, as in "-5", leaves the
      // first part empty and so fails, and "300-100" fails because the range runs backwards.
      const std::size_t dash = value.find('-');
      std::uint32_t low = 0;
      std::uint32_t high = 0;
      if (!readNumber(value.substr(0, dash), low) ||
          (dash != std::string_view::npos && !readNumber(value.substr(dash + 1), high)) ||
          (dash != std::string_view::npos && high < low) || low > kMaxMs || high > kMaxMs) {
        return fail("wants N or N-M with N <= M <= " + std::to_string(kMaxMs));
      }
      options.board.playMsMin = low;
      // A single number sets both ends, so "250" becomes the range 250 to 250.
      options.board.playMsMax = dash == std::string_view::npos ? low : high;
    } else if (arg == "--chatter") {
      Chatter& chatter = options.board.chatter;
      for (std::string_view rest = value; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        const std::string_view when = rest.substr(0, comma);
        // Moves past the item before it is looked at, which is what ends the loop:
        // "waiting,acking" leaves "acking", then nothing. A comma at the end is accepted, but an
        // empty item before another comma matches no name and fails.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (when == "waiting") {
          chatter.waiting = true;
        } else if (when == "acking") {
          chatter.acking = true;
        } else if (when == "playing") {
          chatter.playing = true;
        } else {
          return fail("wants a comma list of waiting, acking and playing");
        }
      }
      // An empty value skips the loop above, so only this check can refuse it.
      if (!chatter.any()) {
        return fail("wants a comma list of waiting, acking and playing");
      }
    } else if (arg == "--pace") {
      options.pace = true;
    } else if (arg == "--monotonic-times") {
      options.monotonicTimes = true;
    } else {
      // Stray words land here too: in "--auto 5" the flag takes no value, and the error names "5".
      return fail("unknown option");
    }
  }

  // Done after the loop so that --sounds may come after the options that need it. --check-sounds
  // does not satisfy it, as it fills a different member. When both options were given, the message
  // names --audio-out.
  if (options.soundsDir.empty() && (audioOutGiven || missingGiven)) {
    return {std::nullopt,
            std::string(audioOutGiven ? "--audio-out" : "--missing") + ": needs --sounds DIR"};
  }

  // Rounds to the nearest ms. --speed 4 turns the defaults 1000 and 300 into 250 and 75; --speed
  // 1000 gives 1 and 0; the slowest, 0.01, gives 100000 and 30000, still well under kMaxMs.
  auto scaled = [speed](std::uint32_t ms) {
    return static_cast<std::uint32_t>(std::lround(ms / speed));
  };
  options.board.msPerFile = msPerFile.value_or(scaled(kNormalMsPerFile));
  options.board.autoDelayMs = autoDelay.value_or(scaled(kNormalAutoDelayMs));
  return {options, {}};
}

}  // namespace sim
