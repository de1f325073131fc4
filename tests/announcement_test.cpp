#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/play_lists.h"
#include "platform/drivers/simulated/sim_platform.h"
#include "tests/support/scripted_board.h"
#include "tests/support/stop_play_lists.h"

namespace {

using platform::sim::SimPlatform;

const std::vector<std::string> kStopLists = test_support::stopPlayLists();

std::string playOf(int stop) {
  return "PLAY " + kStopLists.at(static_cast<std::size_t>(stop - 1));
}

// Each kind of stop's list, written out by hand: stops 1 to 3 one file each,
// stop 4 its number once, the others twice, the last ending in "final.mp3".
TEST(PlayLists, EachKindOfStop) {
  const std::string last = std::to_string(app::kStopCount) + "ban.mp3";
  const struct {
    int stop;
    std::string list;
  } cases[] = {{1, "1bandesu.mp3"},
               {2, "2bandesu.mp3"},
               {3, "3bandesu.mp3"},
               {4, "nextis.mp3,4ban.mp3,desu.mp3"},
               {5, "nextis.mp3,5ban.mp3,5ban.mp3,desu.mp3"},
               {6, "nextis.mp3,6ban.mp3,6ban.mp3,desu.mp3"},
               {7, "nextis.mp3,7ban.mp3,7ban.mp3,desu.mp3"},
               {8, "nextis.mp3,8ban.mp3,8ban.mp3,desu.mp3"},
               {9, "nextis.mp3,9ban.mp3,9ban.mp3,desu.mp3"},
               {app::kStopCount, "nextis.mp3," + last + "," + last + ",final.mp3"}};
  for (const auto& c : cases) {
    EXPECT_EQ(app::stopPlayList(c.stop), c.list) << c.stop;
  }
  EXPECT_THROW(app::stopPlayList(0), std::out_of_range);
  EXPECT_THROW(app::stopPlayList(app::kStopCount + 1), std::out_of_range);
}

// The route's table that scripts and tests read is the route: the guidance,
// every stop in turn, sensor 2's file last.
TEST(PlayLists, TheTableTheBuildWritesIsTheRoute) {
  ASSERT_EQ(kStopLists.size(), static_cast<std::size_t>(app::kStopCount));
  for (int stop = 1; stop <= app::kStopCount; ++stop) {
    EXPECT_EQ(app::stopPlayList(stop), kStopLists[static_cast<std::size_t>(stop - 1)]) << stop;
  }
  const std::vector<app::RoutePlay> plays = app::routePlays();
  ASSERT_EQ(plays.size(), static_cast<std::size_t>(app::kStopCount) + 2);
  EXPECT_EQ(plays.front().when, "guidance");
  EXPECT_EQ(plays.front().list, "annai.mp3");
  EXPECT_EQ(plays[5].when, "stop 5");
  EXPECT_EQ(plays.back().when, "sensor 2");
  EXPECT_EQ(plays.back().list, "tomari.mp3");
}

// A sensor state the board reports relative to the end of a playback.
struct Press {
  std::uint8_t state;
  std::int64_t fromEndMs;
  std::uint32_t holdMs;
};

constexpr Press kSensor1{1, 30, 100};

// The whole program on the simulated platform, with a board that presses the
// sensors as each case says after each playback (sensor 1 when it says nothing).
class Route : public ::testing::Test {
 protected:
  Route() {
    board.onCommand = [this](const std::string& command, std::optional<std::uint64_t> endMs) {
      if (command == "PLAY annai.mp3") {
        timerStartMs = sim.now();
      }
      if (!endMs) {
        return;
      }
      playEndMs[command] = *endMs;
      const auto custom = presses.find(command);
      for (const Press& p :
           custom == presses.end() ? std::vector<Press>{kSensor1} : custom->second) {
        board.press(static_cast<std::uint64_t>(static_cast<std::int64_t>(*endMs) + p.fromEndMs),
                    p.state, p.holdMs);
      }
      if (const auto hook = onPlay.find(command); hook != onPlay.end()) {
        hook->second(*endMs);
      }
    };
  }

  std::optional<int> run() { return sim.run(form, app::Form1::layout()); }

  std::uint64_t sentAt(const std::string& command) const {
    for (const auto& record : sim.outputs()) {
      if (record.bytes == command + "\r\n") {
        return record.atMs;
      }
    }
    ADD_FAILURE() << command << " was not sent";
    return 0;
  }

  static std::vector<std::string> route(const std::map<int, std::vector<std::string>>& after = {}) {
    std::vector<std::string> commands = {"SENSORMODE 0", "SENSORMODE 1", "PLAY annai.mp3"};
    for (int stop = 1; stop <= app::kStopCount; ++stop) {
      commands.push_back(playOf(stop));
      if (const auto extra = after.find(stop); extra != after.end()) {
        commands.insert(commands.end(), extra->second.begin(), extra->second.end());
      }
    }
    return commands;
  }

  SimPlatform sim;
  test::ScriptedBoard board{sim};
  app::Form1 form{sim, sim};
  std::map<std::string, std::vector<Press>> presses;
  std::map<std::string, std::function<void(std::uint64_t endMs)>> onPlay;
  std::map<std::string, std::uint64_t> playEndMs;
  std::uint64_t timerStartMs = 0;
};

TEST_F(Route, WindowIsLaidOutAndTheTimerWaitsForTheBoard) {
  std::vector<bool> timerWhenSent;
  board.onCommand = [&](const std::string&, std::optional<std::uint64_t>) {
    timerWhenSent.push_back(sim.timer1Enabled());
  };
  board.script = {test::Reply::Answer, test::Reply::Answer, test::Reply::AcceptOnly};
  sim.setTimeLimit(5000);
  EXPECT_THROW(run(), platform::sim::TimeLimitReached);

  const platform::FormLayout& layout = sim.layout();
  EXPECT_EQ(layout.caption, "Form1 of Tavrel");
  EXPECT_EQ(layout.clientWidth, 416);
  EXPECT_EQ(layout.clientHeight, 134);
  EXPECT_EQ(layout.label1, (platform::PixelRect{24, 16, 113, 33}));
  EXPECT_EQ(layout.label2, (platform::PixelRect{16, 64, 289, 25}));
  EXPECT_EQ(layout.timer1IntervalMs, 50);
  EXPECT_EQ(sim.caption(platform::Label::Label1), "Label1");
  EXPECT_EQ(sim.caption(platform::Label::Label2), "Label2");
  EXPECT_TRUE(sim.visible());
  EXPECT_EQ(timerWhenSent, (std::vector<bool>{false, false, true}));
}

struct RouteCase {
  const char* name;
  std::map<std::string, std::vector<Press>> presses;
  std::map<int, std::vector<std::string>> extraAfterStop;
  friend void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }
};

class Routes : public Route, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(Routes, SendEveryCommandInOrderAndEndWithStatus0) {
  presses = GetParam().presses;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(board.commands(), route(GetParam().extraAfterStop));
  EXPECT_FALSE(sim.portOpen());
  EXPECT_TRUE(sim.messageBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sensors, Routes,
    ::testing::Values(
        RouteCase{"Sensor1Only", {}, {}},
        RouteCase{"Sensor2AfterStop3", {{playOf(3), {{2, 30, 100}}}}, {{3, {"PLAY tomari.mp3"}}}},
        RouteCase{
            "Sensor2AfterStop10", {{playOf(10), {{2, 30, 100}}}}, {{10, {"PLAY tomari.mp3"}}}},
        RouteCase{"BothSensorsAtOnceSensor1Wins", {{playOf(5), {{3, 30, 100}}}}, {}},
        RouteCase{
            "ChangesDuringPlaybackWaitForItsEnd",
            {{playOf(2), {{2, -200, 100}, kSensor1}}, {playOf(6), {{1, -200, 100}, kSensor1}}},
            {}}),
    [](const auto& param) { return param.param.name; });

// Ends of playback and pumps fall on a 10 ms grid here: the "OK" at endMs is
// handled by the first pump at or after it.
std::uint64_t firstPumpAtOrAfter(std::uint64_t ms) {
  return (ms + 9) / 10 * 10;
}

TEST_F(Route, Sensor1AlreadyOnWhenPlaybackEndsStartsTheNextStopAfterOnePass) {
  presses[playOf(2)] = {{1, -100, 140}};
  EXPECT_EQ(run(), 0);
  // One pass to see the end line, one more before sensor 1 is tested.
  EXPECT_EQ(sentAt(playOf(3)), firstPumpAtOrAfter(playEndMs[playOf(2)]) + 20);
}

TEST_F(Route, ChangesDuringPlaybackTakeEffectOnlyAfterItsEnd) {
  presses[playOf(2)] = {{1, -200, 100}, {1, 500, 100}};
  EXPECT_EQ(run(), 0);
  EXPECT_GE(sentAt(playOf(3)), playEndMs[playOf(2)] + 500);
}

// Stop 2's announcement ends soon after its command. The press that started
// it (30 ms after stop 1's playback) is let go at the command, or held until
// 100 ms after stop 2's playback; the next press comes 500 ms after that.
// Only a sample taken since stop 2's command may start stop 3.
struct QuickEndCase {
  const char* name;
  std::uint32_t playMs;  // from the "+" to the line that ends playback
  bool lineAfterAck;     // a status line right after the "+": any line ends playback
  bool held;
  // Held: stop 3 is sent this long after stop 2's command. Let go: stop 3
  // waits for the next press.
  std::uint64_t nextStopAfterMs = 0;
  // The board's "+" and its report of the release (when let go) this long
  // after the command.
  std::uint32_t ackMs = 0;
  std::uint32_t releaseMs = 0;
  friend void PrintTo(const QuickEndCase& c, std::ostream* os) { *os << c.name; }
};

class QuickEnds : public Route, public ::testing::WithParamInterface<QuickEndCase> {};

TEST_P(QuickEnds, OnePressStartsOneStop) {
  const QuickEndCase& c = GetParam();
  board.answerDelayMs = c.ackMs;
  const auto sensorReport = [](std::uint8_t state) {
    return std::string(1, static_cast<char>(boardlink::wire::sensorReportByte(state)));
  };
  presses[playOf(1)] = {};
  const std::uint32_t usualPlayMs = board.playMs;
  onPlay[playOf(1)] = [&](std::uint64_t endMs) {
    sim.deliverAt(endMs + 30, sensorReport(1));
    board.playMs = c.playMs;
  };
  presses[playOf(2)] = {{1, 500, 100}};
  onPlay[playOf(2)] = [&](std::uint64_t endMs) {
    board.playMs = usualPlayMs;
    sim.deliverAt(c.held ? endMs + 100 : sim.now() + c.releaseMs, sensorReport(0));
    if (c.lineAfterAck) {
      sim.deliverAt(sim.now(), "STATUS 1\r\n");
    }
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(board.commands(), route());
  const std::uint64_t stop2Ms = sentAt(playOf(2));
  if (c.held) {
    EXPECT_EQ(sentAt(playOf(3)), stop2Ms + c.nextStopAfterMs);
  } else {
    const std::uint64_t nextPressMs = playEndMs[playOf(2)] + 500;
    EXPECT_GE(sentAt(playOf(3)), nextPressMs);
    EXPECT_LE(sentAt(playOf(3)), nextPressMs + 60);
  }
}

// The press for stop 2 is seen by a sample and stop 2 is sent 10 ms later, so
// the first sample after the command comes 40 ms after it.
INSTANTIATE_TEST_SUITE_P(
    Stop2, QuickEnds,
    ::testing::Values(QuickEndCase{"Play0ms", 0, false, false},
                      QuickEndCase{"Play5ms", 5, false, false},
                      QuickEndCase{"Play20ms", 20, false, false},
                      // The sample 40 ms after the command falls within the
                      // playback and reads the release, as it did before.
                      QuickEndCase{"Play40ms", 40, false, false},
                      QuickEndCase{"StatusLineAfterTheAck", 300, true, false},
                      // A sample taken after the command but before the
                      // release was reported does not count either.
                      QuickEndCase{"ReleaseReportedAfterASample", 0, false, false, 0, 45, 42},
                      // Seen by the first sample after the command, 40 ms on;
                      // sent one pass later.
                      QuickEndCase{"HeldThroughA0msPlay", 0, false, true, 50},
                      // As Sensor1AlreadyOn...: one pass for the end line, one more.
                      QuickEndCase{"HeldThroughA300msPlay", 300, false, true, 320}),
    [](const auto& param) { return param.param.name; });

// Timer1 samples at timerStartMs + 50 k; a pulse that falls between two samples
// is not seen, one that spans a sample is.
struct PulseCase {
  std::uint32_t holdMs;
  bool seen;
  friend void PrintTo(const PulseCase& c, std::ostream* os) { *os << c.holdMs << " ms"; }
};

class Pulses : public Route, public ::testing::WithParamInterface<PulseCase> {};

TEST_P(Pulses, ShorterThanTheTimerPeriodCanBeMissed) {
  std::uint64_t sampleMs = 0;
  presses[playOf(1)] = {};
  onPlay[playOf(1)] = [&](std::uint64_t endMs) {
    sampleMs = timerStartMs + ((endMs + 100 - timerStartMs) / 50 + 1) * 50;
    board.press(sampleMs + 10, 1, GetParam().holdMs);
    board.press(sampleMs + 1000, 1, 100);
  };
  EXPECT_EQ(run(), 0);
  if (GetParam().seen) {
    EXPECT_LT(sentAt(playOf(2)), sampleMs + 100);
  } else {
    EXPECT_GT(sentAt(playOf(2)), sampleMs + 1000);
  }
}

INSTANTIATE_TEST_SUITE_P(Holds, Pulses,
                         ::testing::Values(PulseCase{20, false}, PulseCase{39, false},
                                           PulseCase{41, true}, PulseCase{60, true}));

struct CloseCase {
  const char* name;
  std::string whilePlaying;  // close while this PLAY plays...
  std::int64_t fromEndMs;    // ...at this time from the end of its playback
  std::vector<std::string> sent;
  friend void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
};

class Closing : public Route, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(Closing, ClosesThePortAndEndsWithStatus0) {
  const CloseCase& c = GetParam();
  presses[c.whilePlaying] = {};
  std::uint64_t closeMs = 0;
  onPlay[c.whilePlaying] = [&](std::uint64_t endMs) {
    closeMs = static_cast<std::uint64_t>(static_cast<std::int64_t>(endMs) + c.fromEndMs);
    sim.closeWindowAt(closeMs);
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(sim.closeCount(), 1);
  EXPECT_FALSE(sim.portOpen());
  EXPECT_EQ(board.commands(), c.sent);
  EXPECT_LE(sim.outputs().back().atMs, closeMs);
  EXPECT_LE(sim.now(), closeMs + 10);
}

INSTANTIATE_TEST_SUITE_P(When, Closing,
                         ::testing::Values(CloseCase{"WhilePlaying",
                                                     playOf(2),
                                                     -150,
                                                     {"SENSORMODE 0", "SENSORMODE 1",
                                                      "PLAY annai.mp3", playOf(1), playOf(2)}},
                                           CloseCase{"WhileWaitingForASensor",
                                                     playOf(2),
                                                     5000,
                                                     {"SENSORMODE 0", "SENSORMODE 1",
                                                      "PLAY annai.mp3", playOf(1), playOf(2)}},
                                           CloseCase{
                                               "WhileWaitingAfterTheGuidance",
                                               "PLAY annai.mp3",
                                               100,
                                               {"SENSORMODE 0", "SENSORMODE 1", "PLAY annai.mp3"}}),
                         [](const auto& param) { return param.param.name; });

TEST_F(Route, ClosingDuringStartUpSendsNothingMore) {
  board.script = {test::Reply::Silent};
  sim.closeWindowAt(300);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(board.commands(), (std::vector<std::string>{"SENSORMODE 0"}));
  EXPECT_TRUE(sim.messageBoxes().empty());
}

TEST_F(Route, PortThatCannotBeOpenedEndsWithStatus2) {
  sim.failOpen("cannot open /dev/ttyS2");
  EXPECT_EQ(run(), 2);
  EXPECT_TRUE(sim.outputs().empty());
}

}  // namespace

namespace {

// A minute of unsolicited lines at the line rate while the program waits for
// sensor 1 after the guidance, a stray "+" among them; then the board is
// normal again. None of them may answer a later play.
TEST_F(Route, AMinuteOfUnsolicitedLinesAnswersNoLaterPlay) {
  constexpr std::uint64_t kChatterMs = 60'000;
  constexpr int kLines = 57'600;  // "OK" CR LF at 3840 bytes a second
  presses["PLAY annai.mp3"] = {{1, static_cast<std::int64_t>(kChatterMs) + 100, 100}};
  onPlay["PLAY annai.mp3"] = [&](std::uint64_t endMs) {
    for (int i = 0; i < kLines; ++i) {
      sim.deliverAt(endMs + static_cast<std::uint64_t>(i) * kChatterMs / kLines,
                    i % 100 == 99 ? "+\r\n" : "OK\r\n");
    }
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(board.commands(), route());
  EXPECT_TRUE(sim.messageBoxes().empty());
  EXPECT_GE(sentAt(playOf(1)), playEndMs["PLAY annai.mp3"] + kChatterMs);
}

}  // namespace

namespace {

// Ten seconds of a line that reports a framing error with every byte, while
// the program waits for sensor 1 after the guidance and its box is left open:
// one box, the rest counted; the program reads the line meanwhile, and when the
// box is closed the route goes on and the next error has a box again.
TEST_F(Route, ANoisyLineShowsOneBoxAtATimeAndTheRouteGoesOnWhenItIsClosed) {
  constexpr std::uint64_t kNoiseMs = 10'000;
  constexpr int kNoisyBytes = 100;
  std::uint64_t closedAtMs = 0;
  std::uint64_t laterErrorMs = 0;
  presses["PLAY annai.mp3"] = {{1, static_cast<std::int64_t>(kNoiseMs) + 2'500, 100}};
  onPlay["PLAY annai.mp3"] = [&](std::uint64_t endMs) {
    const std::uint64_t noiseFromMs = endMs + 100;
    for (int i = 0; i < kNoisyBytes; ++i) {
      const std::uint64_t at = noiseFromMs + static_cast<std::uint64_t>(i) * kNoiseMs / kNoisyBytes;
      sim.deliverAt(at, std::string(1, static_cast<char>(boardlink::wire::sensorReportByte(0))));
      sim.lineErrorAt(at, platform::comm_event::kFrame);
    }
    closedAtMs = noiseFromMs + kNoiseMs + 50;
    sim.boxesStayOpenUntil(closedAtMs);
    laterErrorMs = closedAtMs + 1'000;
    sim.lineErrorAt(laterErrorMs, platform::comm_event::kFrame);
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(board.commands(), route());
  ASSERT_EQ(sim.messageBoxes().size(), 2u);
  EXPECT_EQ(sim.messageBoxes()[0].prompt, "フレーム エラー");
  EXPECT_EQ(sim.messageBoxes()[0].closedAtMs, closedAtMs);
  EXPECT_EQ(sim.messageBoxes()[1].prompt, "フレーム エラー");
  EXPECT_GE(sim.messageBoxes()[1].atMs, laterErrorMs);
  EXPECT_LT(sim.messageBoxes()[1].atMs, laterErrorMs + 10);
  EXPECT_EQ(sim.mostBoxesOpen(), 1);
  EXPECT_EQ(sim.countedErrors(), (std::vector<platform::sim::CountedErrors>{
                                     {platform::comm_event::kFrame, kNoisyBytes - 1, closedAtMs}}));
  // Every noisy byte was a sensor report, read while the box was open.
  const std::string label2 = sim.caption(platform::Label::Label2);
  EXPECT_GE(std::stoi(label2.substr(label2.rfind(' ') + 1)), kNoisyBytes);
}

// What the passenger display was told, placed among the commands on the line:
// "→ PLAY x" for a command, "5 Announcing x" for a record, "box: x" for a
// message box (boxes end the route here, so they come last).
class Progress : public Route {
 protected:
  std::vector<std::string> timeline() const {
    static const char* const kPhases[] = {"StartingUp",        "Guidance",      "Announcing",
                                          "WaitingForSensor1", "StopRequested", "RouteDone"};
    std::vector<std::string> lines;
    const std::vector<std::string> commands = board.commands();
    std::size_t sent = 0;
    for (const auto& record : sim.progress()) {
      for (; sent < record.outputsBefore; ++sent) {
        lines.push_back("→ " + commands[sent]);
      }
      const platform::RouteProgress& p = record.progress;
      EXPECT_EQ(p.stopCount, app::kStopCount);
      std::string line = std::to_string(p.stop) + " " + kPhases[static_cast<int>(p.phase)];
      lines.push_back(p.playList.empty() ? line : line + " " + p.playList);
    }
    for (; sent < commands.size(); ++sent) {
      lines.push_back("→ " + commands[sent]);
    }
    for (const auto& box : sim.messageBoxes()) {
      lines.push_back("box: " + box.prompt);
    }
    return lines;
  }
};

// Stop `stop` announced: its record, its play sent `sends` times, the wait.
std::vector<std::string> announced(int stop, int sends = 1) {
  const std::string list = kStopLists.at(static_cast<std::size_t>(stop - 1));
  std::vector<std::string> lines = {std::to_string(stop) + " Announcing " + list};
  lines.insert(lines.end(), static_cast<std::size_t>(sends), "→ PLAY " + list);
  lines.push_back(std::to_string(stop) + " WaitingForSensor1");
  return lines;
}

std::vector<std::string> startAndGuidance() {
  return {"→ SENSORMODE 0", "→ SENSORMODE 1", "0 Guidance annai.mp3", "→ PLAY annai.mp3",
          "0 WaitingForSensor1"};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> stops(int first, int last) {
  std::vector<std::string> lines;
  for (int stop = first; stop <= last; ++stop) {
    lines = lines + announced(stop);
  }
  return lines;
}

// The end of the route, at its last stop.
std::vector<std::string> routeDone() {
  return {std::to_string(app::kStopCount) + " RouteDone"};
}

using Lines = std::vector<std::string>;
using test::Reply;

struct ProgressCase {
  const char* name;
  std::map<std::string, std::vector<Press>> presses;
  std::deque<Reply> script;
  int status;
  Lines timeline;
  friend void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }
};

class ProgressOfWholeRoutes : public Progress,
                              public ::testing::WithParamInterface<ProgressCase> {};

// A resent play is still one record; the wait is told once playback has ended,
// the next stop before its play goes out.
TEST_P(ProgressOfWholeRoutes, TellTheDisplayEachStepBeforeItsCommand) {
  presses = GetParam().presses;
  board.script = GetParam().script;
  EXPECT_EQ(run(), GetParam().status);
  EXPECT_EQ(timeline(), GetParam().timeline);
  // The display draws only inside a pump: a play's command goes out before
  // any pump after its record, so it is on the line before the display can
  // draw for it.
  int plays = 0;
  for (const auto& record : sim.progress()) {
    if (record.progress.playList.empty()) {
      continue;
    }
    ++plays;
    ASSERT_LT(record.outputsBefore, sim.outputs().size());
    const platform::sim::OutputRecord& next = sim.outputs()[record.outputsBefore];
    EXPECT_EQ(next.bytes, "PLAY " + record.progress.playList + "\r\n");
    EXPECT_EQ(next.pumpsBefore, record.pumpsBefore) << "a pump between the record and its PLAY";
  }
  EXPECT_GE(plays, 6);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, ProgressOfWholeRoutes,
    ::testing::Values(
        ProgressCase{
            "Plain", {}, {}, 0, startAndGuidance() + stops(1, app::kStopCount) + routeDone()},
        // The first play of stop 3 is refused, the second accepted; then sensor 2.
        ProgressCase{
            "Sensor2AfterStop3AndARefusalBeforeItsAcceptance",
            {{playOf(3), {{2, 30, 100}}}},
            {Reply::Answer, Reply::Answer, Reply::Answer, Reply::Answer, Reply::Answer,
             Reply::Refuse},
            0,
            startAndGuidance() + stops(1, 2) + announced(3, 2) +
                Lines{"3 StopRequested tomari.mp3", "→ PLAY tomari.mp3", "3 WaitingForSensor1"} +
                stops(4, app::kStopCount) + routeDone()},
        ProgressCase{"SixRefusalsAtStop5",
                     {},
                     {Reply::Answer, Reply::Answer, Reply::Answer, Reply::Answer, Reply::Answer,
                      Reply::Answer, Reply::Answer, Reply::Refuse, Reply::Refuse, Reply::Refuse,
                      Reply::Refuse, Reply::Refuse, Reply::Refuse},
                     1,
                     startAndGuidance() + stops(1, 4) + Lines{"5 Announcing " + kStopLists[4]} +
                         Lines(6, "→ " + playOf(5)) + Lines{"box: プレイコマンドが通りません"}}),
    [](const auto& param) { return param.param.name; });

}  // namespace
