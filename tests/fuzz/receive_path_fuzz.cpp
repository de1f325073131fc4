// Feeds the receive path arbitrary chunks and line error codes and checks what
// it keeps: no sensor byte in the text, whole lines only, within the limits,
// a 4-bit sensor value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/board_link.h"
#include "platform/drivers/simulated/sim_platform.h"
#include "tests/support/link_on_sim.h"

namespace {

struct Harness : test::LinkOnSim {
  Harness() {
    sim.setPortOpen(true);
    state.AcceptLines = true;
  }
};

bool holdsSensorByte(const std::string& text) {
  for (const char c : text) {
    if (boardlink::wire::isSensorReport(static_cast<unsigned char>(c))) {
      return true;
    }
  }
  return false;
}

bool wholeLine(const std::string& line) {
  return !line.empty() && line.back() == '\n' && line.size() <= boardlink::kMaxLineBytes + 1 &&
         !holdsSensorByte(line);
}

void check(const boardlink::Form1State& state) {
  if (holdsSensorByte(state.RxBuffer) || state.RxBuffer.size() > boardlink::kMaxLineBytes ||
      (!state.ResponseLine.empty() && !wholeLine(state.ResponseLine)) ||
      state.WaitingLines.size() > boardlink::kMaxWaitingLines || state.SensorValue > 15 ||
      state.SensorCount < 0) {
    std::abort();
  }
  for (const std::string& line : state.WaitingLines) {
    if (!wholeLine(line)) {
      std::abort();
    }
  }
}

}  // namespace

// Input: a run of records. Record kind byte: 0-1 a chunk (next byte its length),
// 2 a line error (next two bytes its code), 3 toggles AcceptLines, 4 reads the
// line as the command side does, 5 lets 10 ms pass.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Harness h;
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t kind = data[i++] % 6;
    switch (kind) {
      case 0:
      case 1: {
        const std::size_t length = i < size ? data[i++] : 0;
        const std::size_t take = length < size - i ? length : size - i;
        h.sim.deliverAt(h.sim.now(), std::string(reinterpret_cast<const char*>(data + i), take));
        i += take;
        break;
      }
      case 2: {
        int code = 0;
        for (int b = 0; b < 2 && i < size; ++b) {
          code = code * 256 + data[i++];
        }
        h.sim.lineErrorAt(h.sim.now(), code);
        break;
      }
      case 3:
        h.state.AcceptLines = !h.state.AcceptLines;
        break;
      case 4:
        h.state.ResponseReady = false;
        break;
      default:
        h.sim.sleep(10);
        break;
    }
    h.sim.doEvents();
    check(h.state);
  }
  return 0;
}
