#pragma once

#include <cstdint>

namespace platform {

// Timer1 ticks on a fixed grid, every interval from where it was enabled: a
// tick raised late, when the next pump came, does not move the ticks after
// it, and periods that passed while nothing was pumped collapse into one.
//
// The grid point after `now`, given `due`, the point of the tick being raised
// (a tick counts for its point even when raised a little before it).
constexpr std::uint64_t nextTickDue(std::uint64_t due, std::uint64_t now, std::uint64_t interval) {
  const std::uint64_t missed = now > due ? (now - due) / interval : 0;
  return due + (missed + 1) * interval;
}

}  // namespace platform
