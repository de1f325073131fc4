#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

// Milliseconds of the steady clock: what the real drivers keep Timer1's grid
// and their own waits on.
inline std::uint64_t steadyMs() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace platform
