#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

class BoardModel;

// What the board writes to the pseudo-terminal. Each chunk goes out as one
// write unless the line is still busy with the last; with pacing, no faster
// than a 38400 baud line carries it, in writes of at most kPaceWriteBytes.
// A flood is streamed: the next block only once the line has taken the last,
// so neither side holds more than a block of it.
class LineOut {
 public:
  // About 4 ms of line.
  static constexpr std::size_t kPaceWriteBytes = 16;

  LineOut(int fd, bool pace) : fd_(fd), pace_(pace) {}

  // `nowUs` is on the simulator's clock, in microseconds.
  void send(std::string_view bytes, std::uint64_t nowUs);
  // Writes what the line takes now.
  void flush(std::uint64_t nowUs);
  bool holding() const { return !outbox_.empty(); }
  // With pacing, ms until the line has sent what was written; else 0.
  int busyForMs(std::uint64_t nowUs) const;

  // A flood of `linesMs` of short lines, then `bytes` of text without a line feed.
  void startFlood(std::uint64_t nowMs, std::uint32_t linesMs, std::uint64_t bytes);
  // A flood in its timed part, which ends by the clock and not by the line.
  bool floodTimed() const { return flood_.active && flood_.linesUntilMs > 0; }
  // Hands the line more of the flood, for a bounded number of blocks so that
  // commands are still read. True once when all of it is out.
  bool feedFlood(BoardModel& board, std::uint64_t nowUs);

 private:
  int fd_;
  bool pace_;
  std::string outbox_;
  std::uint64_t lineFreeAtUs_ = 0;
  struct Flood {
    bool active = false;
    std::uint64_t linesUntilMs = 0;  // 0: no lines part
    std::uint64_t bytesLeft = 0;
  } flood_;
};

}  // namespace sim
