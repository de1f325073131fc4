#include "platform/host/display_text.h"

#include <gtest/gtest.h>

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
  const platform::DisplayText text = platform::displayTextFor(GetParam().progress.record());
  EXPECT_EQ(text.markedStop, GetParam().markedStop);
  EXPECT_EQ(text.stopCount, GetParam().progress.stopCount);
  EXPECT_FALSE(text.box);
  EXPECT_EQ(platform::oneLine(text), GetParam().line);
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
  const platform::DisplayText text = platform::displayTextForBox(
      {7, 10, RoutePhase::WaitingForSensor1, ""}, "T", "one\r\ntwo\nthree\r\n");
  EXPECT_TRUE(text.box);
  EXPECT_EQ(text.markedStop, 7);
  EXPECT_EQ(text.subline, "one\ntwo\nthree");
  EXPECT_TRUE(text.files.empty());
  EXPECT_EQ(platform::oneLine(text), "7 / 10 | T | one / two / three");
}

// What every backend repaints on: a change of what is shown, not a call. The
// latest open box is shown over the route, and closing it shows what was under it.
TEST(DisplayState, ChangesOnlyWhenWhatIsShownChanges) {
  platform::DisplayState state;
  const platform::RouteProgress stop5{5, 10, RoutePhase::Announcing, "nextis.mp3,5ban.mp3"};
  EXPECT_TRUE(state.showProgress(stop5));
  EXPECT_FALSE(state.showProgress(stop5));
  EXPECT_EQ(platform::windowTitle(state.shown()), "Passenger display: 5 / 10, Announcing stop 5");

  EXPECT_TRUE(state.openBox("first", "a"));
  EXPECT_TRUE(state.openBox("second", "b"));
  EXPECT_EQ(platform::windowTitle(state.shown()), "Passenger display: 5 / 10, second");
  // The route goes on under the boxes; it shows once they are closed.
  EXPECT_FALSE(state.showProgress({5, 10, RoutePhase::WaitingForSensor1, ""}));
  EXPECT_EQ(state.shown().headline, "second");
  EXPECT_TRUE(state.closeBox());
  EXPECT_EQ(state.shown().headline, "first");
  EXPECT_TRUE(state.closeBox());
  EXPECT_EQ(platform::windowTitle(state.shown()),
            "Passenger display: 5 / 10, Waiting for sensor 1");
  EXPECT_FALSE(state.closeBox());
}

}  // namespace
