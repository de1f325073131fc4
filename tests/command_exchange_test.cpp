#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "link/board_link.h"
#include "platform/drivers/simulated/sim_platform.h"
#include "tests/support/link_on_sim.h"
#include "tests/support/scripted_board.h"

namespace {

using platform::sim::SimPlatform;
using platform::sim::TimeLimitReached;
using test::exitStatusOf;
using test::Reply;

TEST(WireProtocol, CommandBytes) {
  EXPECT_EQ(boardlink::wire::sensorModeCommand(0), "SENSORMODE 0\r\n");
  EXPECT_EQ(boardlink::wire::sensorModeCommand(1), "SENSORMODE 1\r\n");
  EXPECT_EQ(boardlink::wire::playCommand("nextis.mp3,5ban.mp3,5ban.mp3,desu.mp3"),
            "PLAY nextis.mp3,5ban.mp3,5ban.mp3,desu.mp3\r\n");
}

struct AckCase {
  std::string line;
  std::optional<std::int16_t> result;
  friend void PrintTo(const AckCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.line);
  }
};

class AckLines : public ::testing::TestWithParam<AckCase> {};

TEST_P(AckLines, MeanAcceptanceRefusalOrNothing) {
  EXPECT_EQ(boardlink::wire::ackResult(GetParam().line), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, AckLines,
    ::testing::Values(AckCase{"+\r\n", 1}, AckCase{"OK+\r\n", 1}, AckCase{"ERROR +3\r\n", 1},
                      AckCase{"ERROR 3\r\n", -3}, AckCase{"ERROR 12abc\r\n", -12},
                      AckCase{"ERROR 32768\r\n", -32768},
                      // Out of the 16-bit result, no room for a number, or no number: a
                      // refusal all the same.
                      AckCase{"ERROR 32769\r\n", 0},
                      AckCase{"ERROR 99999999999999999999999\r\n", 0}, AckCase{"ERROR \n", 0},
                      AckCase{"ERROR \r\n", 0}, AckCase{"ERROR x\r\n", 0},
                      // A sign would turn "ERROR -1" into an acceptance.
                      AckCase{"ERROR -1\r\n", 0}, AckCase{"OK\r\n", std::nullopt},
                      AckCase{"ERROR\r\n", std::nullopt}, AckCase{"\n", std::nullopt},
                      AckCase{std::string("\x80\xFF\r\n"), std::nullopt}));

// The command side against a scripted board on the virtual clock.
class CommandExchange : public ::testing::Test {
 protected:
  explicit CommandExchange(std::uint32_t startTick = 0) : onSim(startTick) {}

  std::optional<int> startUp() {
    return exitStatusOf([&] { link.Inizialize_sva7(); });
  }
  std::optional<int> play(std::string_view list) {
    return exitStatusOf([&] { link.Play_list(list); });
  }
  // Start-up with the board answering, then the line is quiet for the test.
  void startedUp() {
    ASSERT_EQ(startUp(), std::nullopt);
    baseMs = sim.now();
    sentBefore = sim.outputs().size();
  }
  std::vector<std::uint64_t> playTimes() const {
    std::vector<std::uint64_t> times;
    for (std::size_t i = sentBefore; i < sim.outputs().size(); ++i) {
      times.push_back(sim.outputs()[i].atMs - baseMs);
    }
    return times;
  }

  test::LinkOnSim onSim;
  SimPlatform& sim = onSim.sim;
  boardlink::Form1State& state = onSim.state;
  boardlink::BoardLink& link = onSim.link;
  test::ScriptedBoard board{sim};
  std::uint64_t baseMs = 0;
  std::size_t sentBefore = 0;
};

TEST_F(CommandExchange, StartUpOpensPort3AndGetsBothAnswers) {
  sim.staleAtOpen("OLD\r\n\xC3");
  EXPECT_EQ(startUp(), std::nullopt);
  EXPECT_EQ(sim.written(), "SENSORMODE 0\r\nSENSORMODE 1\r\n");
  EXPECT_EQ(sim.commPort(), 3);
  EXPECT_EQ(sim.settings(), "38400,n,8,1");
  EXPECT_EQ(sim.inputMode(), 0);
  EXPECT_EQ(sim.openCount(), 1);
  EXPECT_TRUE(state.ResponseReady);
  EXPECT_TRUE(state.AcceptLines);
  EXPECT_EQ(state.ResponseLine, "OK\r\n");
  EXPECT_EQ(state.SensorCount, 0) << "stale bytes must be flushed, not handled";
}

TEST_F(CommandExchange, StartUpReopensAPortAlreadyOpen) {
  sim.setPortOpen(true);
  EXPECT_EQ(startUp(), std::nullopt);
  EXPECT_EQ(sim.closeCount(), 1);
  EXPECT_EQ(sim.openCount(), 2);
}

TEST_F(CommandExchange, StaleLineIsNotTakenForAnAnswer) {
  sim.staleAtOpen("OK\r\n");
  board.script = {Reply::Silent};
  EXPECT_EQ(startUp(), 1);
  ASSERT_EQ(sim.messageBoxes().size(), 1u);
  EXPECT_EQ(sim.messageBoxes()[0].prompt, boardlink::kNoAnswerPrompt);
}

TEST_F(CommandExchange, SilentBoardFailsTheFirstCheckAfter1000ms) {
  board.script = {Reply::Silent};
  EXPECT_EQ(startUp(), 1);
  EXPECT_EQ(sim.written(), "SENSORMODE 0\r\n");
  ASSERT_EQ(sim.messageBoxes().size(), 1u);
  const auto& box = sim.messageBoxes()[0];
  EXPECT_EQ(box.prompt,
            "SVA7ボードの応答を確認できません。\r\n"
            "電源、ケーブル、ポート番号、スピード設定などを調べてみてください。");
  EXPECT_EQ(box.title, "ＳＶＡ７起動失敗");
  EXPECT_EQ(box.atMs, 1000u);
}

TEST_F(CommandExchange, BoardThatIgnoresSensorModeFailsTheSecondCheck) {
  board.script = {Reply::Answer, Reply::Silent};
  EXPECT_EQ(startUp(), 1);
  EXPECT_EQ(sim.written(), "SENSORMODE 0\r\nSENSORMODE 1\r\n");
  ASSERT_EQ(sim.messageBoxes().size(), 1u);
  EXPECT_EQ(sim.messageBoxes()[0].prompt, "SVA7ボードがセンサーコマンドに応答しませんでした\r\n");
  EXPECT_EQ(sim.messageBoxes()[0].title, "ＳＶＡ７起動失敗");
}

TEST_F(CommandExchange, AnyLineAnswersTheFirstCommand) {
  board.script = {Reply::Silent};
  sim.deliverAt(20, "ERROR 5\r\n");
  EXPECT_EQ(startUp(), std::nullopt);
  EXPECT_EQ(sim.written(), "SENSORMODE 0\r\nSENSORMODE 1\r\n");
}

// The wait pumps at 0, 10, ..., 990 ms and gives up at the check that finds
// 1000 ms gone: a line completed at 990 ms is seen, one at 991 ms is too late.
// The same must hold when the tick counter wraps during the wait.
struct LimitCase {
  std::uint32_t startTick;
  std::uint64_t answerAtMs;
  bool answered;
  friend void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << "tick " << c.startTick << ", answer at " << c.answerAtMs;
  }
};

class StartUpLimit : public CommandExchange, public ::testing::WithParamInterface<LimitCase> {
 protected:
  StartUpLimit() : CommandExchange(GetParam().startTick) {}
};

TEST_P(StartUpLimit, AnswerCountsOnlyWithin1000ms) {
  board.script = {Reply::Silent, Reply::Silent};
  sim.deliverAt(GetParam().answerAtMs, "O");
  sim.deliverAt(GetParam().answerAtMs, "K\r\n");
  const std::optional<int> status = startUp();
  if (GetParam().answered) {
    EXPECT_EQ(sim.written(), "SENSORMODE 0\r\nSENSORMODE 1\r\n");
    EXPECT_EQ(sim.messageBoxes().size(), 1u);  // the second command gets no answer
    EXPECT_EQ(sim.messageBoxes()[0].prompt, boardlink::kNoSensorAnswerPrompt);
  } else {
    EXPECT_EQ(sim.written(), "SENSORMODE 0\r\n");
    ASSERT_EQ(sim.messageBoxes().size(), 1u);
    EXPECT_EQ(sim.messageBoxes()[0].prompt, boardlink::kNoAnswerPrompt);
    EXPECT_EQ(sim.messageBoxes()[0].atMs, 1000u);
  }
  EXPECT_EQ(status, 1);
}

INSTANTIATE_TEST_SUITE_P(Ticks, StartUpLimit,
                         ::testing::Values(LimitCase{0, 990, true}, LimitCase{0, 991, false},
                                           LimitCase{0xFFFFFF00u, 990, true},
                                           LimitCase{0xFFFFFF00u, 991, false},
                                           LimitCase{0xFFFFFFFFu, 5, true},
                                           LimitCase{0xFFFFFFFFu, 1200, false}),
                         [](const auto& param) {
                           return "Tick" + std::to_string(param.param.startTick) + "AnswerAt" +
                                  std::to_string(param.param.answerAtMs);
                         });

TEST_F(CommandExchange, PlayAcceptedAtOnceWaitsForTheEndOfPlayback) {
  startedUp();
  EXPECT_EQ(play("5ban.mp3,desu.mp3"), std::nullopt);
  EXPECT_EQ(sim.written().substr(28), "PLAY 5ban.mp3,desu.mp3\r\n");
  EXPECT_EQ(playTimes(), (std::vector<std::uint64_t>{0}));
  // "+" at 5 ms and "OK" at 305 ms are each handled by the next pump, at 10 and
  // 310 ms, and seen after the sleep that follows it.
  EXPECT_EQ(sim.now() - baseMs, 320u);
  EXPECT_FALSE(state.ResponseReady);
}

TEST_F(CommandExchange, RefusedPlayIsSentAgain) {
  startedUp();
  board.script = {Reply::Refuse, Reply::Refuse, Reply::Answer};
  EXPECT_EQ(play("annai.mp3"), std::nullopt);
  EXPECT_EQ(sim.written().substr(28), "PLAY annai.mp3\r\nPLAY annai.mp3\r\nPLAY annai.mp3\r\n");
  EXPECT_TRUE(sim.messageBoxes().empty());
}

struct FailCase {
  const char* name;
  Reply reply;
  std::vector<std::uint64_t> times;
  friend void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }
};

class PlayFailures : public CommandExchange, public ::testing::WithParamInterface<FailCase> {};

TEST_P(PlayFailures, SixFailedAttemptsEndTheProgram) {
  startedUp();
  board.script = std::deque<Reply>(6, GetParam().reply);
  EXPECT_EQ(play("annai.mp3"), 1);
  EXPECT_EQ(playTimes(), GetParam().times);
  ASSERT_EQ(sim.messageBoxes().size(), 1u);
  EXPECT_EQ(sim.messageBoxes()[0].prompt, "プレイコマンドが通りません");
  EXPECT_EQ(sim.messageBoxes()[0].title, "");
}

INSTANTIATE_TEST_SUITE_P(Replies, PlayFailures,
                         ::testing::Values(
                             // A refusal at 5 ms is handled by the pump at 10 ms and seen at 20 ms.
                             FailCase{"Refusals", Reply::Refuse, {0, 20, 40, 60, 80, 100}},
                             FailCase{"Silence", Reply::Silent, {0, 500, 1000, 1500, 2000, 2500}}),
                         [](const auto& param) { return param.param.name; });

TEST_F(CommandExchange, StrayLinesArePassedOverWithinTheSame500ms) {
  startedUp();
  board.script = {Reply::Silent, Reply::Silent};
  sim.deliverAt(baseMs + 100, "HELLO\r\n");
  sim.deliverAt(baseMs + 200, "OK\r\n");
  sim.deliverAt(baseMs + 600, "HELLO\r\n");
  sim.deliverAt(baseMs + 700, "ERROR 1 +\r\n");
  sim.deliverAt(baseMs + 800, "OK\r\n");
  EXPECT_EQ(play("annai.mp3"), std::nullopt);
  // The second attempt takes the line with both "+" and "ERROR " as acceptance.
  EXPECT_EQ(playTimes(), (std::vector<std::uint64_t>{0, 500}));
  EXPECT_EQ(sim.now() - baseMs, 810u);
}

// A receive event takes one line; a second line that came in the same chunk
// must still be seen when nothing else arrives after it.
struct TogetherCase {
  const char* name;
  std::string chunk;
  std::string laterLine;  // 300 ms later, or nothing
  friend void PrintTo(const TogetherCase& c, std::ostream* os) { *os << c.name; }
};

class LinesInOneChunk : public CommandExchange,
                        public ::testing::WithParamInterface<TogetherCase> {};

TEST_P(LinesInOneChunk, AreAllSeenByThePlayCommand) {
  startedUp();
  board.script = {Reply::Silent};
  sim.deliverAt(baseMs + 5, GetParam().chunk);
  if (!GetParam().laterLine.empty()) {
    sim.deliverAt(baseMs + 300, GetParam().laterLine);
  }
  sim.setTimeLimit(baseMs + 60'000);
  EXPECT_EQ(play("annai.mp3"), std::nullopt);
  EXPECT_EQ(playTimes(), (std::vector<std::uint64_t>{0}));
}

INSTANTIATE_TEST_SUITE_P(Chunks, LinesInOneChunk,
                         ::testing::Values(TogetherCase{"AcceptanceAndEnd", "+\r\nOK\r\n", ""},
                                           TogetherCase{"StrayAndAcceptance", "HELLO\r\n+\r\n",
                                                        "OK\r\n"}),
                         [](const auto& param) { return param.param.name; });

TEST_F(CommandExchange, PlaybackThatNeverEndsKeepsWaiting) {
  startedUp();
  board.script = {Reply::AcceptOnly};
  sim.setTimeLimit(baseMs + 10 * 60 * 1000);
  EXPECT_THROW(play("annai.mp3"), TimeLimitReached);
  EXPECT_EQ(playTimes().size(), 1u);
  EXPECT_TRUE(sim.messageBoxes().empty());
}

// Playback that ends right after the acceptance: the end line arrives in the
// same pump as "+", or in the same write. Both must be read, in order.
class QuickPlayback : public CommandExchange,
                      public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(QuickPlayback, IsAcceptedOnceAndItsEndIsSeen) {
  startedUp();
  board.playMs = GetParam();
  EXPECT_EQ(play("annai.mp3"), std::nullopt);
  EXPECT_EQ(playTimes(), (std::vector<std::uint64_t>{0}));
  EXPECT_TRUE(sim.messageBoxes().empty());
  EXPECT_TRUE(state.WaitingLines.empty());
  // "+" at 5 ms and the end by 10 ms are both handled by the pump at 10 ms.
  EXPECT_EQ(sim.now() - baseMs, 30u);
}

INSTANTIATE_TEST_SUITE_P(PlayMs, QuickPlayback, ::testing::Values(0u, 1u, 2u, 3u, 4u, 5u),
                         [](const auto& param) { return std::to_string(param.param) + "ms"; });

TEST_F(CommandExchange, PlaybackEndInTheSameWriteAsTheAcceptance) {
  startedUp();
  board.script = {Reply::Silent};
  sim.deliverAt(baseMs + 5, "+\r\nOK\r\n");
  EXPECT_EQ(play("annai.mp3"), std::nullopt);
  EXPECT_EQ(playTimes(), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(sim.now() - baseMs, 30u);
}

// Lines the board sends unasked: those complete before a command is written
// are not its answer, and lines faster than one a pass do not fall behind.
TEST_F(CommandExchange, LinesBeforeThePlayCommandAreNotItsAnswer) {
  startedUp();
  // Unsolicited lines at the line rate (4 bytes about every 1.04 ms) for 60 s
  // while the program waits for a sensor, a stray "+" among them.
  std::uint64_t at = baseMs;
  for (int i = 0; i < 57'600; ++i) {
    at = baseMs + static_cast<std::uint64_t>(i) * 60'000 / 57'600;
    sim.deliverAt(at, i % 1000 == 999 ? "+\r\n" : "OK\r\n");
  }
  while (sim.now() < at + 10) {
    sim.doEvents();
    sim.sleep(10);
  }
  EXPECT_LE(state.WaitingLines.size(), boardlink::kMaxWaitingLines);
  const std::uint64_t playAt = sim.now();
  EXPECT_EQ(play("annai.mp3"), std::nullopt);
  ASSERT_EQ(playTimes().size(), 1u);
  EXPECT_TRUE(sim.messageBoxes().empty());
  // Returned on the board's own "OK" at 305 ms, not on a stale one.
  EXPECT_EQ(sim.now() - playAt, 320u);
  EXPECT_GT(onSim.link.dropped().staleLines, 0u);
}

TEST_F(CommandExchange, UnsolicitedLinesDuringTheAckWaitAreAllPassedOver) {
  startedUp();
  board.answerDelayMs = 200;
  // 960 lines a second from the moment the command goes out, through the wait.
  for (int i = 0; i < 480; ++i) {
    sim.deliverAt(baseMs + static_cast<std::uint64_t>(i) * 1000 / 960, "STATUS 0\r\n");
  }
  EXPECT_EQ(play("annai.mp3"), std::nullopt);
  EXPECT_EQ(playTimes(), (std::vector<std::uint64_t>{0}));
  EXPECT_TRUE(sim.messageBoxes().empty());
  EXPECT_EQ(onSim.link.dropped().overflowLines, 0u);
}

TEST_F(CommandExchange, AStaleLineIsNotTheAnswerToSensorMode1) {
  // Two answers to "SENSORMODE 0", none to "SENSORMODE 1".
  board.script = {Reply::Silent, Reply::Silent};
  sim.deliverAt(5, "OK\r\nOK\r\n");
  EXPECT_EQ(startUp(), 1);
  EXPECT_EQ(sim.written(), "SENSORMODE 0\r\nSENSORMODE 1\r\n");
  ASSERT_EQ(sim.messageBoxes().size(), 1u);
  EXPECT_EQ(sim.messageBoxes()[0].prompt, boardlink::kNoSensorAnswerPrompt);
  EXPECT_EQ(onSim.link.dropped().staleLines, 1u);
}

// The process is stopped for 2 s just after a command went out while the
// board answered at once: the answer came in time and waits in the driver.
struct StallCase {
  const char* name;
  std::uint64_t stallAtMs;  // from the command
  std::uint64_t stallMs;
  bool boardAnswers;
  bool passes;
  friend void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }
};

class StalledStartUp : public CommandExchange, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledStartUp, ReadsWhatCameInTimeBeforeGivingUp) {
  const StallCase& c = GetParam();
  if (!c.boardAnswers) {
    board.script = {Reply::Silent};
  }
  sim.stallAt(c.stallAtMs, c.stallMs);
  const std::optional<int> status = startUp();
  if (c.passes) {
    EXPECT_EQ(status, std::nullopt);
    EXPECT_EQ(sim.written(), "SENSORMODE 0\r\nSENSORMODE 1\r\n");
  } else {
    EXPECT_EQ(status, 1);
    EXPECT_EQ(sim.written(), "SENSORMODE 0\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Stalls, StalledStartUp,
                         ::testing::Values(StallCase{"InTheFirstSleep", 1, 2000, true, true},
                                           StallCase{"LateInTheWait", 500, 2000, true, true},
                                           StallCase{"JustBeforeTheLimit", 995, 200, true, true},
                                           StallCase{"SilentBoardStillFails", 1, 2000, false,
                                                     false}),
                         [](const auto& param) { return param.param.name; });

TEST_F(CommandExchange, StalledAckWaitSendsThePlayOnce) {
  startedUp();
  sim.stallAt(baseMs + 1, 2000);
  EXPECT_EQ(play("annai.mp3"), std::nullopt);
  EXPECT_EQ(playTimes(), (std::vector<std::uint64_t>{0}));
}

TEST_F(CommandExchange, StalledAckWaitWithASilentBoardStillFails) {
  startedUp();
  board.script = std::deque<Reply>(6, Reply::Silent);
  sim.stallAt(baseMs + 1, 2000);
  EXPECT_EQ(play("annai.mp3"), 1);
  EXPECT_EQ(playTimes(), (std::vector<std::uint64_t>{0, 2010, 2510, 3010, 3510, 4010}));
}

// The end of playback arrives while the handler of the "+" still runs: inside
// the pump of the sensor display. It must wait behind the "+", not replace it.
TEST(CommandExchangeNested, EndOfPlaybackInsideTheSensorDisplayOfTheAcceptance) {
  struct Nesting : test::LinkOnSim {
    bool sent = false;
    void MSComm1_OnComm() override {
      if (!sent && sim.inBufferCount() > 0 && state.AcceptLines && !sim.outputs().empty() &&
          sim.outputs().back().bytes.starts_with("PLAY ")) {
        sent = true;
        sim.deliverAt(sim.now(), "OK\r\n");
      }
      link.MSComm1_OnComm();
    }
  } onSim;
  test::ScriptedBoard board{onSim.sim};
  ASSERT_EQ(exitStatusOf([&] { onSim.link.Inizialize_sva7(); }), std::nullopt);
  const std::size_t before = onSim.sim.outputs().size();
  board.script = {Reply::AcceptOnly};
  onSim.sim.deliverAt(onSim.sim.now() + 5, "\xC1");
  EXPECT_EQ(exitStatusOf([&] { onSim.link.Play_list("annai.mp3"); }), std::nullopt);
  EXPECT_TRUE(onSim.sent);
  EXPECT_EQ(onSim.sim.outputs().size(), before + 1) << "the play went out once";
  EXPECT_TRUE(onSim.sim.messageBoxes().empty());
}

}  // namespace
