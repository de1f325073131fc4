#include "tools/sva7-sim/line_out.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sva7/board/board_model.h"

namespace sim {
namespace {

// Flood blocks written in one turn of the loop.
constexpr int kFloodRounds = 64;

}  // namespace

void LineOut::send(std::string_view bytes, std::uint64_t nowUs) {
  outbox_ += bytes;
  flush(nowUs);
}

int LineOut::busyForMs(std::uint64_t nowUs) const {
  if (!pace_ || nowUs >= lineFreeAtUs_) {
    return 0;
  }
  return static_cast<int>((lineFreeAtUs_ - nowUs + 999) / 1000);
}

void LineOut::flush(std::uint64_t nowUs) {
  while (!outbox_.empty()) {
    std::size_t size = outbox_.size();
    if (pace_) {
      if (busyForMs(nowUs) > 0) {
        return;
      }
      size = std::min(size, kPaceWriteBytes);
    }
    const ssize_t count = write(fd_, outbox_.data(), size);
    if (count < 0) {
      if (errno != EAGAIN && errno != EINTR) {
        outbox_.clear();  // nobody to read it
      }
      return;
    }
    if (pace_) {
      // An idle line stores no time up: sending starts now at the earliest.
      lineFreeAtUs_ = std::max(lineFreeAtUs_, nowUs) +
                      static_cast<std::uint64_t>(count) * 1'000'000 / kLineBytesPerSecond;
    }
    outbox_.erase(0, static_cast<std::size_t>(count));
  }
}

void LineOut::startFlood(std::uint64_t nowMs, std::uint32_t linesMs, std::uint64_t bytes) {
  flood_ = {.active = true, .linesUntilMs = linesMs > 0 ? nowMs + linesMs : 0, .bytesLeft = bytes};
}

bool LineOut::feedFlood(BoardModel& board, std::uint64_t nowUs) {
  for (int round = 0; flood_.active && outbox_.empty() && round < kFloodRounds; ++round) {
    if (flood_.linesUntilMs > 0 && nowUs / 1000 < flood_.linesUntilMs) {
      outbox_ = BoardModel::floodLineBlock();
    } else if (flood_.bytesLeft > 0) {
      const std::string& block = board.floodTextBlock();
      const std::size_t size =
          static_cast<std::size_t>(std::min<std::uint64_t>(flood_.bytesLeft, block.size()));
      outbox_.assign(block, 0, size);
      flood_.bytesLeft -= size;
    } else {
      flood_.active = false;
      return true;
    }
    flush(nowUs);
  }
  return false;
}

}  // namespace sim
