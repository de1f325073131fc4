#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "i18n/catalog.h"
#include "sva7/board/board_model.h"

// The board's behaviour as a command line sets it: one table of options
// that sva7-sim and the demo board both take, each program with options of
// its own beside them and its own usage text around them.
namespace sim {

// Bounds of the numeric options: times up to a day, counts up to a million,
// so that no sum or range the board works out can overflow.
inline constexpr std::uint32_t kMaxMs = 24 * 60 * 60 * 1000;
inline constexpr std::uint32_t kMaxCount = 1000000;

// The board's options before any is given: the model's own, with the route's
// guidance and stop-request lists from the table the build writes from the
// program's play lists.
BoardOptions routeBoard();

// What the board's options gather before they are settled: the times that
// --speed scales when they are not given.
struct BoardSettings {
  BoardOptions board = routeBoard();
  std::uint32_t keyHoldMs = 200;  // keys 1 and 2
  std::optional<std::uint32_t> msPerFile;
  std::optional<std::uint32_t> autoDelay;
  double speed = 1.0;
  bool missingGiven = false;  // --missing, which only counts with sound files
};

// One option: how a usage text shows it, and what it does. `apply` takes the
// value (empty for a switch) and returns why it is wrong, or nothing.
struct BoardOption {
  std::string_view name;
  std::string_view value;  // what the usage calls its value; empty: a switch
  std::string_view help;   // lines of the usage text, '\n' between them
  bool fault;              // a fault of the board's, listed under "Faults"
  std::string (*apply)(BoardSettings&, std::string_view value);
};

// The option of that name, or null.
const BoardOption* boardOption(std::string_view name);
// Every board option, in the order the usage texts list them.
std::span<const BoardOption> boardOptions();
// Puts the times --speed scales in place, once every option has been read.
void settle(BoardSettings& settings);

// One option in a usage text: `left` ("  --seed N") and its help, given in English and shown
// in the reader's language, which starts in `column` or on a line of its own below a longer
// `left`.
std::string usageEntry(std::string_view left, std::string_view help, std::size_t column);
// "Times are at most ... ms (a day), counts at most ...", with its line end.
std::string limitsLine();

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
    return i18n::trFormat("wants a whole number from %s to %s, not %s",
                          {std::to_string(min), std::to_string(max), value});
  }
  out = static_cast<Field>(n);
  return {};
}

}  // namespace sim
