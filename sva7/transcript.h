#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Turns the traffic on the line to the board into lines a person can read,
// the same for sva7-sim's transcript and route-announcer's trace, e.g.
//   "  12.345 → PLAY 1bandesu.mp3", "  12.350 ← +", "  13.500 ← sensor 1 on".
// Text is shown per complete line (CR LF left off, other control bytes and
// bytes above 0x7E as \xNN), each sensor report as the changes it brings.
// Every call returns whole transcript lines, each ending in "\n", or nothing.
// Of a text (either way) longer than kMaxHeldBytes without a line feed only the
// last kMaxHeldBytes are kept; its entry says how many bytes before them were left out.
class Transcript {
 public:
  std::string host(std::uint64_t ms, std::string_view bytes);
  std::string board(std::uint64_t ms, std::string_view bytes);
  std::string note(std::uint64_t ms, std::string_view text);
  // Text still waiting for its line feed, shown as it is.
  std::string flush(std::uint64_t ms);

  static constexpr std::size_t kMaxHeldBytes = 1024;

 private:
  // Text held so far, trimmed to kMaxHeldBytes, as an entry shows it.
  static std::string heldText(std::string& held, std::uint64_t& dropped);

  std::string hostText_;
  std::uint64_t hostTextDropped_ = 0;
  std::string boardText_;
  std::uint64_t boardTextDropped_ = 0;
  std::uint8_t sensors_ = 0;
};

// "  12.345": seconds with milliseconds, right-aligned in eight columns.
std::string timestamp(std::uint64_t ms);
// The bytes with CR LF (or a lone LF) at the end left off and anything not
// printable ASCII as \xNN.
std::string printable(std::string_view line);

}  // namespace platform
