#pragma once

#include <cstdint>

#include "link/board_link.h"
#include "platform/drivers/simulated/sim_platform.h"

namespace test {

// The board link on its own on the simulated platform, with no window handlers
// but the serial one: what arrives on the simulated line raises the receive path.
struct LinkOnSim : platform::FormEvents {
  explicit LinkOnSim(std::uint32_t startTick = 0) : sim(startTick) { sim.attach(*this); }

  void Form_Load() override {}
  void Form_Unload() override {}
  void Timer1_Timer() override {}
  void MSComm1_OnComm() override { link.MSComm1_OnComm(); }

  platform::sim::SimPlatform sim;
  boardlink::Form1State state;
  boardlink::BoardLink link{state, sim, sim};
};

}  // namespace test
