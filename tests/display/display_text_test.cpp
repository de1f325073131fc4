#include "display/display_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

using platform::RoutePhase;
using platform::RouteProgress;

// Plain fields, the record made when the case runs: GCC 12 at -O2 for
// MinGW-w64 takes the string inside a copied RouteProgress for uninitialized
// (-Wmaybe-uninitialized) where GoogleTest copies a case to name it.
struct ProgressFields {
  int stop = 0;
  int stopCount = 0;
  RoutePhase phase = RoutePhase::StartingUp;
  const char* playList = "";
  RouteProgress record() const { return {stop, stopCount, phase, playList}; }
};

struct TextCase {
  const char* name;
  ProgressFields progress;
  int markedStop;
  std::string line;
  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class DisplayTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(DisplayTexts, StopStripHeadlineAndFiles) {
  const display::DisplayText text = display::displayTextFor(GetParam().progress.record());
  EXPECT_EQ(text.markedStop, GetParam().markedStop);
  EXPECT_EQ(text.stopCount, GetParam().progress.stopCount);
  EXPECT_FALSE(text.box);
  EXPECT_EQ(display::oneLine(text), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, DisplayTexts,
    ::testing::Values(
        // Before the first record the route's length is not known: no stop, no strip.
        TextCase{"StartingUp", {}, 0, "起動中 | Starting the board"},
        TextCase{"Guidance",
                 {0, 10, RoutePhase::Guidance, "annai.mp3"},
                 0,
                 "\u2013 / 10 | 案内を放送中 | Playing the guidance | annai.mp3"},
        TextCase{"Stop5",
                 {5, 10, RoutePhase::Announcing, "nextis.mp3,5ban.mp3,5ban.mp3,desu.mp3"},
                 5,
                 "5 / 10 | 停留所 5 を放送中 | Announcing stop 5 | nextis.mp3, 5ban.mp3, "
                 "5ban.mp3, desu.mp3"},
        TextCase{"LastStop",
                 {10, 10, RoutePhase::Announcing, "nextis.mp3,10ban.mp3,10ban.mp3,final.mp3"},
                 10,
                 "10 / 10 | 終点　停留所 10 を放送中 | Announcing stop 10, the last stop | "
                 "nextis.mp3, 10ban.mp3, 10ban.mp3, final.mp3"},
        TextCase{"Waiting",
                 {3, 10, RoutePhase::WaitingForSensor1},
                 3,
                 "3 / 10 | センサー1を待っています | Waiting for sensor 1"},
        TextCase{"StopRequested",
                 {3, 10, RoutePhase::StopRequested, "tomari.mp3"},
                 3,
                 "3 / 10 | 停車要求（センサー2） | Stop requested (sensor 2) | tomari.mp3"},
        TextCase{"Done",
                 {10, 10, RoutePhase::RouteDone},
                 10,
                 "10 / 10 | 終点です | Last stop: the route is done"}),
    [](const auto& param) { return param.param.name; });

// A box keeps the stop and strip; its text keeps its lines, none at the end.
TEST(DisplayTextOfABox, TitleAndTextOverTheStop) {
  const display::DisplayText text = display::displayTextForBox(
      {7, 10, RoutePhase::WaitingForSensor1, ""}, "T", "one\r\ntwo\nthree\r\n");
  EXPECT_TRUE(text.box);
  EXPECT_EQ(text.markedStop, 7);
  EXPECT_EQ(text.subline, "one\ntwo\nthree");
  EXPECT_TRUE(text.files.empty());
  EXPECT_EQ(display::oneLine(text), "7 / 10 | T | one / two / three");
}

// What every backend repaints on: a change of what is shown, not a call. The
// latest open box is shown over the route, and closing it shows what was under it.
TEST(DisplayState, ChangesOnlyWhenWhatIsShownChanges) {
  display::DisplayState state;
  const platform::RouteProgress stop5{5, 10, RoutePhase::Announcing, "nextis.mp3,5ban.mp3"};
  EXPECT_TRUE(state.showProgress(stop5));
  EXPECT_FALSE(state.showProgress(stop5));
  EXPECT_EQ(display::windowTitle(state.shown()), "Passenger display: 5 / 10, Announcing stop 5");

  EXPECT_TRUE(state.openBox("first", "a"));
  EXPECT_TRUE(state.openBox("second", "b"));
  EXPECT_EQ(display::windowTitle(state.shown()), "Passenger display: 5 / 10, second");
  // The route goes on under the boxes; it shows once they are closed.
  EXPECT_FALSE(state.showProgress({5, 10, RoutePhase::WaitingForSensor1, ""}));
  EXPECT_EQ(state.shown().headline, "second");
  EXPECT_TRUE(state.closeBox());
  EXPECT_EQ(state.shown().headline, "first");
  EXPECT_TRUE(state.closeBox());
  EXPECT_EQ(display::windowTitle(state.shown()), "Passenger display: 5 / 10, Waiting for sensor 1");
  EXPECT_FALSE(state.closeBox());
}

// When a backend draws, on the window's clock at its pumps. A record is drawn
// once it has stood 100 ms since the first pump that saw it; one the route
// leaves sooner (the wait for sensor 1 with sensor 1 held) never is; a box is
// drawn at once. Never inside the call that told it.
TEST(DisplayState, DrawsARecordOnceItHasStoodAtAPumpAndABoxAtOnce) {
  using display::kDisplaySettleMs;
  const platform::RouteProgress stop5{5, 10, RoutePhase::Announcing, "5ban.mp3"};
  const platform::RouteProgress waiting5{5, 10, RoutePhase::WaitingForSensor1, ""};
  const platform::RouteProgress stop6{6, 10, RoutePhase::Announcing, "6ban.mp3"};
  enum class Tell { Nothing, Stop5, Waiting5, Stop6, OpenBox, CloseBox };
  struct Step {
    Tell tell;           // told before this pump
    std::uint64_t atMs;  // the pump's clock
    bool due;
  };
  const Step steps[] = {
      {Tell::Nothing, 0, false},
      {Tell::Stop5, 1000, false},  // the first pump that saw it
      {Tell::Nothing, 1000 + kDisplaySettleMs - 1, false},
      {Tell::Nothing, 1000 + kDisplaySettleMs, true},
      {Tell::Nothing, 1000 + kDisplaySettleMs + 50, false},  // drawn once
      {Tell::Stop5, 2000, false},                            // the same again: no change
      {Tell::Nothing, 3000, false},
      // Sensor 1 held: the wait lasts two passes, then stop 6 is told.
      {Tell::Waiting5, 4000, false},
      {Tell::Nothing, 4010, false},
      {Tell::Stop6, 4021, false},
      {Tell::Nothing, 4021 + kDisplaySettleMs - 1, false},
      {Tell::Nothing, 4021 + kDisplaySettleMs, true},
      // A box: drawn at once, and what waited with it.
      {Tell::Waiting5, 6000, false},
      {Tell::OpenBox, 6010, false},
      {Tell::Nothing, 6500, false},
      {Tell::CloseBox, 6600, false},
      {Tell::Nothing, 7000, false},
  };
  display::DisplayState state;
  int draws = 0;
  for (const Step& step : steps) {
    switch (step.tell) {
      case Tell::Nothing:
        break;
      case Tell::Stop5:
        state.showProgress(stop5);
        break;
      case Tell::Waiting5:
        state.showProgress(waiting5);
        break;
      case Tell::Stop6:
        state.showProgress(stop6);
        break;
      case Tell::OpenBox:
        EXPECT_TRUE(state.openBox("t", "p"));
        break;
      case Tell::CloseBox:
        EXPECT_TRUE(state.closeBox());
        break;
    }
    const bool due = state.repaintDue(step.atMs);
    draws += due ? 1 : 0;
    EXPECT_EQ(due, step.due) << "at " << step.atMs;
    if (due) {
      EXPECT_NE(state.shown().headline, display::displayTextFor(waiting5).headline)
          << "the passing wait is drawn";
    }
  }
  EXPECT_EQ(draws, 2);
}

}  // namespace
