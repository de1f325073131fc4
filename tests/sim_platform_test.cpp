/*
 * Checks the virtual clock of the simulator: time moves only by sleep, and handlers run only when
 * doEvents pumps, so a recorded time is that of the pump.
 */
#include "platform/drivers/simulated/sim_platform.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::sim::SimPlatform;

// Records when each handler ran, on the virtual clock.
struct Recorder : platform::FormEvents {
  explicit Recorder(SimPlatform& s) : sim(s) {}
  void Form_Load() override {}
  void Form_Unload() override {}
  void Timer1_Timer() override { timer.push_back(sim.now()); }
  void MSComm1_OnComm() override { comm.push_back(sim.now()); }
  SimPlatform& sim;
  std::vector<std::uint64_t> timer;
  std::vector<std::uint64_t> comm;
};

TEST(SimPlatform, TickCounterWrapsFromTheGivenStart) {
  // Five milliseconds before the 32-bit counter wraps: the first 5 of the 10 ms reach 0 and the
  // rest give 5.
  SimPlatform sim(0xFFFFFFFBu);
  EXPECT_EQ(sim.timeGetTime(), 0xFFFFFFFBu);
  sim.sleep(10);
  EXPECT_EQ(sim.timeGetTime(), 5u);
}

TEST(SimPlatform, EventsRunOnlyWhenPumpedAndMissedTimerPeriodsCollapse) {
  SimPlatform sim;
  Recorder recorder(sim);
  platform::FormLayout layout;
  layout.timer1IntervalMs = 50;
  sim.run(recorder, layout);
  sim.setPortOpen(true);
  sim.setTimer1Enabled(true);
  sim.deliverAt(20, "x");
  sim.sleep(30);
  EXPECT_TRUE(recorder.comm.empty());
  sim.doEvents();
  sim.sleep(140);  // 170 ms: the samples due at 50, 100 and 150 ms become one
  sim.doEvents();
  sim.sleep(30);
  sim.doEvents();
  EXPECT_EQ(recorder.comm, (std::vector<std::uint64_t>{30}));
  // The late sample at 170 does not shift the schedule: the next one comes at 200, not 220.
  EXPECT_EQ(recorder.timer, (std::vector<std::uint64_t>{170, 200}));
}

}  // namespace
