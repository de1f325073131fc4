// The host core's rules (FormHost, MSComm) as they ship, on the simulated
// drivers: what a box raises while it is open, a close or a stop request that
// waits for the boxes, the pump's order, Timer1 on its grid.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/exit_status.h"
#include "platform/api/serial_control.h"
#include "platform/drivers/simulated/sim_platform.h"

namespace {

using platform::sim::ProgramEnded;
using platform::sim::SimPlatform;
namespace comm_event = platform::comm_event;

// Each handler's run, in order, as "what@ms".
struct Journal : platform::FormEvents {
  explicit Journal(SimPlatform& s) : sim(s) {}
  void Form_Load() override {}
  void Form_Unload() override {
    note("unload");
    if (onUnload) {
      onUnload();
    }
  }
  void Timer1_Timer() override {
    note("tick");
    if (onTimer) {
      onTimer();
    }
  }
  void MSComm1_OnComm() override {
    const int code = sim.commEvent();
    note(code == comm_event::kReceive ? "receive:" + sim.input() : "error" + std::to_string(code));
  }
  void note(const std::string& what) { entries.push_back(what + "@" + std::to_string(sim.now())); }

  SimPlatform& sim;
  std::function<void()> onUnload;
  std::function<void()> onTimer;
  std::vector<std::string> entries;
};

class HostCore : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::FormLayout layout;
    layout.timer1IntervalMs = 50;
    ASSERT_EQ(sim.run(journal, layout), std::nullopt);
    sim.setPortOpen(true);
  }
  // Pumps every 10 ms until the clock reaches untilMs, as the route's waits do.
  std::optional<int> pumpUntil(std::uint64_t untilMs) {
    try {
      while (sim.now() < untilMs) {
        sim.doEvents();
        sim.sleep(10);
      }
    } catch (const ProgramEnded& ended) {
      return ended.status;
    }
    return std::nullopt;
  }

  SimPlatform sim;
  Journal journal{sim};
};

// A box left open goes on raising what the line brings and Timer1, as they
// come; the error whose box it would be is shown, the receive taken.
TEST_F(HostCore, AnOpenBoxRaisesTheLineAndTimer1AsTheyCome) {
  sim.setTimer1Enabled(true);
  sim.boxesStayOpenUntil(120);
  sim.deliverAt(20, "a");
  sim.lineErrorAt(30, comm_event::kFrame);
  sim.deliverAt(70, "b");
  sim.messageBox("open");
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"receive:a@20", "error1004@30", "tick@50",
                                                       "receive:b@70", "tick@100"}));
  EXPECT_EQ(sim.messageBoxes().at(0).closedAtMs, 120u);
}

// The copy of a box on standard error: the fixed Japanese texts as they stand,
// then what each line means for a reader of English (a text of ours gains
// nothing), then the open line's device and settings.
TEST_F(HostCore, ABoxsCopySaysWhatItsFixedJapaneseTextsMean) {
  std::string copy;
  sim.copyBoxesTo([&](std::string_view text) { copy += text; });
  sim.messageBox(
      "SVA7ボードの応答を確認できません。\r\n電源、ケーブル、ポート番号、スピード設定などを調べてみ"
      "てください。",
      "ＳＶＡ７起動失敗");
  EXPECT_EQ(copy,
            "ＳＶＡ７起動失敗\n"
            "SVA7ボードの応答を確認できません。\n"
            "電源、ケーブル、ポート番号、スピード設定などを調べてみてください。\n"
            "route-announcer: (meaning: SVA7 start-up failed)\n"
            "route-announcer: (meaning: The SVA7 board's answer cannot be confirmed.)\n"
            "route-announcer: (meaning: Check the power, the cable, the port number, the speed "
            "setting and so on.)\n"
            "route-announcer: COM1 is \"COM1\" at 9600,n,8,1\n");
  copy.clear();
  sim.messageBox("Cannot open serial port COM3.");
  EXPECT_EQ(copy,
            "route-announcer\nCannot open serial port COM3.\n"
            "route-announcer: COM1 is \"COM1\" at 9600,n,8,1\n");
}

// A close or a stop signal while a box is open dismisses it at once, and is
// carried out only after the code that showed the box has gone on: from the
// next pump, or never when that code ends the program first.
struct WaitCase {
  const char* name;
  bool signal;                // a stop signal rather than the window's close
  bool endAfterBox;           // the code that showed the box ends the program (a failure's box)
  std::optional<int> status;  // how the program ends, if it does
  std::vector<std::string> entries;
  friend void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }
};

class RequestsWaitForBoxes : public HostCore, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(RequestsWaitForBoxes, AndAreCarriedOutAfterTheCodeThatShowedTheBox) {
  const WaitCase& c = GetParam();
  sim.boxesStayOpenUntil(10'000);
  if (c.signal) {
    // Inside the box, at its first tick.
    sim.setTimer1Enabled(true);
    journal.onTimer = [&] {
      sim.setTimer1Enabled(false);
      sim.stopRequest(SIGTERM);
    };
  } else {
    sim.closeWindowAt(40);
  }
  std::optional<int> status;
  try {
    sim.messageBox("failure");
    journal.note("box returned");
    if (c.endAfterBox) {
      sim.endProgram(2);
    }
    status = pumpUntil(1'000);
  } catch (const ProgramEnded& ended) {
    status = ended.status;
  }
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(sim.messageBoxes().at(0).closedAtMs, c.signal ? 50u : 40u);
  EXPECT_EQ(journal.entries, c.entries);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RequestsWaitForBoxes,
    ::testing::Values(
        WaitCase{"close", false, false, std::nullopt, {"box returned@40", "unload@40"}},
        WaitCase{"close_after_failure", false, true, 2, {"box returned@40"}},
        WaitCase{"signal", true, false, 128 + SIGTERM, {"tick@50", "box returned@50", "unload@50"}},
        WaitCase{"signal_after_failure", true, true, 2, {"tick@50", "box returned@50"}}),
    [](const auto& param) { return std::string(param.param.name); });

// Without a box a stop signal raises Form_Unload and, unless that ends the
// program, ends it with 128 + the signal.
TEST_F(HostCore, AStopSignalUnloadsAndEndsWith128PlusTheSignal) {
  try {
    sim.stopRequest(SIGINT);
    FAIL() << "the program went on";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.status, 128 + SIGINT);
  }
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"unload@0"}));
  EXPECT_FALSE(sim.portOpen());
}

// A stop requested before a pump wins over a line lost before the same pump
// (the far end stopped by the same Ctrl+C): Form_Unload ends the program, no
// report. A loss that a pump has already raised is reported, whatever follows.
struct StopOrLossCase {
  const char* name;
  std::optional<std::uint64_t> stopAtMs;
  std::optional<std::uint64_t> lossAtMs;
  int status;
  std::size_t boxes;
  std::vector<std::string> entries;
  friend void PrintTo(const StopOrLossCase& c, std::ostream* os) { *os << c.name; }
};

class StopOrLoss : public HostCore, public ::testing::WithParamInterface<StopOrLossCase> {};

TEST_P(StopOrLoss, AStopAlreadyRequestedWinsOverALineLostInTheSamePump) {
  const StopOrLossCase& c = GetParam();
  journal.onUnload = [&] { sim.endProgram(platform::exit_status::kDone); };
  if (c.stopAtMs) {
    sim.stopRequestAt(*c.stopAtMs, SIGINT);
  }
  if (c.lossAtMs) {
    sim.loseLineAt(*c.lossAtMs);
  }
  EXPECT_EQ(pumpUntil(1'000), c.status);
  EXPECT_EQ(sim.messageBoxes().size(), c.boxes);
  EXPECT_EQ(journal.entries, c.entries);
  EXPECT_FALSE(sim.portOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, StopOrLoss,
    ::testing::Values(StopOrLossCase{"stop_then_loss_in_one_pump", 15, 18, 0, 0, {"unload@20"}},
                      StopOrLossCase{"loss_then_stop_in_one_pump", 18, 15, 0, 0, {"unload@20"}},
                      StopOrLossCase{"loss_alone", std::nullopt, 18, 3, 1, {}},
                      StopOrLossCase{"stop_alone", 15, std::nullopt, 0, 0, {"unload@20"}},
                      StopOrLossCase{"loss_raised_before_the_stop", 25, 8, 3, 1, {}}),
    [](const auto& param) { return std::string(param.param.name); });

// A handler that pumps can have another OnComm run inside it; when that one
// returns, CommEvent is the outer event's code again.
struct NestedCase {
  const char* name;
  int outer;
  int inner;
  friend void PrintTo(const NestedCase& c, std::ostream* os) { *os << c.name; }
};

class NestedOnComm : public ::testing::TestWithParam<NestedCase> {};

TEST_P(NestedOnComm, CommEventIsTheOuterCodeAgainAfterANestedHandler) {
  const NestedCase& c = GetParam();
  SimPlatform sim;
  struct Form : platform::FormEvents {
    explicit Form(SimPlatform& s) : sim(s) {}
    void Form_Load() override {}
    void Form_Unload() override {}
    void Timer1_Timer() override {}
    void MSComm1_OnComm() override {
      const int code = sim.commEvent();
      seen.push_back(code);
      if (code == comm_event::kReceive) {
        sim.input();
      }
      if (seen.size() == 1) {
        sim.sleep(10);
        sim.doEvents();
        after = sim.commEvent();
      }
    }
    SimPlatform& sim;
    std::vector<int> seen;
    std::optional<int> after;
  } form(sim);
  sim.attach(form);
  sim.setPortOpen(true);
  const auto schedule = [&](std::uint64_t atMs, int code) {
    if (code == comm_event::kReceive) {
      sim.deliverAt(atMs, "a");
    } else {
      sim.lineErrorAt(atMs, code);
    }
  };
  schedule(5, c.outer);
  schedule(15, c.inner);
  sim.sleep(10);
  sim.doEvents();
  EXPECT_EQ(form.seen, (std::vector<int>{c.outer, c.inner}));
  EXPECT_EQ(form.after, c.outer);
  EXPECT_EQ(sim.commEvent(), 0) << "outside any handler";
}

INSTANTIATE_TEST_SUITE_P(
    Nesting, NestedOnComm,
    ::testing::Values(NestedCase{"error_inside_receive", comm_event::kReceive, comm_event::kFrame},
                      NestedCase{"receive_inside_error", comm_event::kOverrun,
                                 comm_event::kReceive},
                      NestedCase{"error_inside_error", comm_event::kBreak, comm_event::kRxParity}),
    [](const auto& param) { return std::string(param.param.name); });

// One pump: first the line, then the window's events, then Timer1 when its
// point has come, so a close that came before the tick's point is handled first.
TEST_F(HostCore, APumpRaisesTheLineThenTheWindowsEventsThenTimer1) {
  sim.setTimer1Enabled(true);
  sim.deliverAt(10, "x");
  sim.closeWindowAt(30);
  sim.sleep(60);
  sim.doEvents();
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"receive:x@60", "unload@60", "tick@60"}));
}

// Nothing is raised outside the pumps and the boxes, and a box that no one
// left open raises nothing before it returns.
TEST_F(HostCore, NothingIsRaisedOutsidePumpsAndOpenBoxes) {
  sim.setTimer1Enabled(true);
  sim.deliverAt(5, "x");
  sim.lineErrorAt(6, comm_event::kBreak);
  sim.sleep(100);
  sim.messageBox("at once");
  EXPECT_TRUE(journal.entries.empty());
  sim.doEvents();
  EXPECT_EQ(journal.entries,
            (std::vector<std::string>{"error1001@100", "receive:x@100", "tick@100"}));
}

}  // namespace
