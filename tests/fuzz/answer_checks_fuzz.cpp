// Feeds the answer checks of the command exchange arbitrary lines: what a line
// means, and a play command answered by those lines on the virtual clock.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "link/board_link.h"
#include "platform/drivers/simulated/sim_platform.h"
#include "tests/support/link_on_sim.h"

namespace {

struct Harness : test::LinkOnSim {
  Harness() {
    sim.setPortOpen(true);
    state.AcceptLines = true;
    sim.setTimeLimit(60'000);
  }
};

void checkMeaning(std::string_view line) {
  const std::optional<std::int16_t> result = boardlink::wire::ackResult(line);
  const bool accepted = line.find('+') != std::string_view::npos;
  if (accepted != (result == 1)) {
    std::abort();
  }
  if (result && *result != 1 && *result > 0) {
    std::abort();
  }
}

}  // namespace

// Input: lines separated by line feeds; each is both checked on its own and sent
// by the board, 15 ms apart, in answer to one play command.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Harness h;
  std::uint64_t at = 5;
  for (std::size_t start = 0; start < input.size();) {
    const std::size_t end = input.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? input.size() : end + 1;
    const std::string_view line = input.substr(start, next - start);
    checkMeaning(line);
    h.sim.deliverAt(at, std::string(line));
    at += 15;
    start = next;
  }
  try {
    h.link.Play_list("annai.mp3");
  } catch (const platform::sim::ProgramEnded& ended) {
    if (ended.status != 1) {
      std::abort();
    }
  } catch (const platform::sim::TimeLimitReached&) {
    // Accepted and never ended: waiting on is right.
  }
  if (h.sim.outputs().empty() || h.sim.outputs().size() > 6) {
    std::abort();
  }
  return 0;
}
