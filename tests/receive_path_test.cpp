/*
 * Drives the board link's serial handler on the simulated platform and checks how arriving bytes
 * become lines, sensor readings and message boxes. Bytes queued with deliverAt reach the handler
 * only when doEvents pumps. The first complete line then goes to ResponseLine, later ones to
 * WaitingLines and an unfinished tail to RxBuffer, with sensor bytes taken out on the way. The
 * fixture's constructor opens the port and sets AcceptLines, so both hold before a test delivers
 * anything. Two tests build their own LinkOnSim instead, to watch or nest the handler calls, and
 * must do this set-up themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "link/board_link.h"
#include "platform/drivers/simulated/sim_platform.h"
#include "tests/support/link_on_sim.h"

namespace {

using platform::Label;
using platform::sim::SimPlatform;

// The receive path on its own: chunks arrive from the simulated line and raise
// the handler while events are pumped.
class ReceivePath : public ::testing::Test {
 protected:
  // Without AcceptLines the link throws text away, as LinesAreThrownAwayUntilAccepted shows, so
  // tests about kept lines need it set first.
  ReceivePath() {
    sim.setPortOpen(true);
    state.AcceptLines = true;
  }

  // Pumps after each delivery, so each chunk gets a receive event of its own. Queuing several
  // before one pump would merge them into a single event and change the sensor count, which goes
  // up per event and not per report.
  void receive(const std::vector<std::string>& chunks) {
    for (const std::string& chunk : chunks) {
      sim.deliverAt(sim.now(), chunk);
      sim.doEvents();
    }
  }

  // Must stay declared before sim and state: members are initialised in declaration order, and
  // both references are bound to parts of this object.
  test::LinkOnSim onSim;
  SimPlatform& sim = onSim.sim;
  boardlink::Form1State& state = onSim.state;
};

// The expected state after the last chunk. sensorCount is the number of receive events that held
// at least one report, while sensorValue is the low half of the last report byte: C1 C5 CA in one
// chunk gives value 0xA and count 1.
struct ChunkCase {
  const char* name;
  std::vector<std::string> chunks;
  std::string responseLine;
  std::vector<std::string> waitingLines;
  std::string rxBuffer;
  bool responseReady;
  std::uint8_t sensorValue;
  std::int32_t sensorCount;
  friend void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<std::string> oneBytePerChunk(const std::string& text) {
  std::vector<std::string> chunks;
  for (const char c : text) {
    chunks.emplace_back(1, c);
  }
  return chunks;
}

// Copies the queue into a vector so that it can be compared with the expected list and printed on
// failure.
std::vector<std::string> waiting(const boardlink::Form1State& state) {
  return {state.WaitingLines.begin(), state.WaitingLines.end()};
}

class ReceivedChunks : public ReceivePath, public ::testing::WithParamInterface<ChunkCase> {};

// Nobody reads here, so the first line stays in ResponseLine and every later
// one waits behind it, in the order it came.
TEST_P(ReceivedChunks, SplitIntoSensorReportsAndLinesInOrder) {
  const ChunkCase& c = GetParam();
  receive(c.chunks);
  EXPECT_EQ(state.ResponseLine, c.responseLine);
  EXPECT_EQ(waiting(state), c.waitingLines);
  EXPECT_EQ(state.RxBuffer, c.rxBuffer);
  EXPECT_EQ(state.ResponseReady, c.responseReady);
  EXPECT_EQ(state.SensorValue, c.sensorValue);
  EXPECT_EQ(state.SensorCount, c.sensorCount);
  // None of these cases goes past a limit, so every drop counter must still be zero. This includes
  // the longest line, whose line feed comes on top of kMaxLineBytes.
  EXPECT_EQ(onSim.link.dropped(), boardlink::DroppedCounts{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceivedChunks,
    ::testing::Values(
        ChunkCase{"TextWithoutLineFeedWaits", {"OK\r"}, "", {}, "OK\r", false, 0, 0},
        ChunkCase{"LineSplitOverChunks",
                  {"ERR", "OR 3\r", "\n tail"},
                  "ERROR 3\r\n",
                  {},
                  " tail",
                  true,
                  0,
                  0},
        ChunkCase{
            "TwoLinesInOneChunkBothKept", {"+\r\nOK\r\n"}, "+\r\n", {"OK\r\n"}, "", true, 0, 0},
        // Two receive events before the command side looks: the second line
        // used to replace the first, and an acceptance was lost.
        ChunkCase{"ALaterLineNeverReplacesAnUnreadOne",
                  {"+\r\n", "OK\r\n", "STATUS 1\r\n"},
                  "+\r\n",
                  {"OK\r\n", "STATUS 1\r\n"},
                  "",
                  true,
                  0,
                  0},
        ChunkCase{"SensorOnlyChunkChangesNoLine",
                  {"+\r\nOK\r\n", "\xC3"},
                  "+\r\n",
                  {"OK\r\n"},
                  "",
                  true,
                  3,
                  1},
        ChunkCase{
            "LinesAcrossChunks", {"abcdef", "\nxy", "\n"}, "abcdef\n", {"xy\n"}, "", true, 0, 0},
        ChunkCase{"BareLineFeed", {"\n"}, "\n", {}, "", true, 0, 0},
        ChunkCase{"SeveralReportsInAChunkCountOnce", {"\xC1\xC5\xCA"}, "", {}, "", false, 0xA, 1},
        ChunkCase{"EachEventWithReportsCounts", {"\xC1", "\xC2"}, "", {}, "", false, 2, 2},
        ChunkCase{
            "ReportsInsideALineAreTakenOut", {"O\xC1K\xC4\r\n"}, "OK\r\n", {}, "", true, 4, 1},
        ChunkCase{"ReportsBetweenLinesKeepTheLinesInOrder",
                  {"A\n\xC1"
                   "B\n\xC2"
                   "C"},
                  "A\n",
                  {"B\n"},
                  "C",
                  true,
                  2,
                  1},
        ChunkCase{"OnlyC0ToCFAreReports",
                  {"\x80\xBF\xC0\xCF\xD0\xFF"},
                  "",
                  {},
                  "\x80\xBF\xD0\xFF",
                  false,
                  0xF,
                  1},
        ChunkCase{"LongestLineByteByByte",
                  oneBytePerChunk(std::string(boardlink::kMaxLineBytes, 'x') + "\n"),
                  std::string(boardlink::kMaxLineBytes, 'x') + "\n",
                  {},
                  "",
                  true,
                  0,
                  0}),
    [](const auto& param) { return param.param.name; });

// What is kept stays within the stated limits however the board talks; what
// goes is counted.
TEST_F(ReceivePath, MoreLinesThanMayWaitDropTheOldest) {
  // L0 goes to ResponseLine, and kMaxWaitingLines + 10 lines are left for the queue. The ten
  // oldest of those, L1 to L10, are dropped, so L11 is in front and L(kMaxWaitingLines + 10) is at
  // the back.
  std::string lines;
  const std::size_t extra = 10;
  for (std::size_t i = 0; i < 1 + boardlink::kMaxWaitingLines + extra; ++i) {
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) on a literal + string&&.
    lines += 'L';
    lines += std::to_string(i);
    lines += "\r\n";
  }
  receive({lines});
  EXPECT_EQ(state.ResponseLine, "L0\r\n");
  ASSERT_EQ(state.WaitingLines.size(), boardlink::kMaxWaitingLines);
  EXPECT_EQ(state.WaitingLines.front(), "L" + std::to_string(1 + extra) + "\r\n");
  EXPECT_EQ(state.WaitingLines.back(),
            "L" + std::to_string(boardlink::kMaxWaitingLines + extra) + "\r\n");
  EXPECT_EQ(onSim.link.dropped().overflowLines, extra);
  // Lines lost from the queue are counted apart from bytes cut off an overlong line, so this
  // counter stays at zero here.
  EXPECT_EQ(onSim.link.dropped().overflowBytes, 0u);
}

// droppedBytes counts what was cut from the front of the text. An empty responseLine also means
// that ResponseReady must be false, so a case cannot expect an empty line to be ready.
struct LongTextCase {
  const char* name;
  std::vector<std::string> chunks;
  std::string responseLine;  // empty: none
  std::size_t rxBufferBytes;
  std::uint64_t droppedBytes;
  friend void PrintTo(const LongTextCase& c, std::ostream* os) { *os << c.name; }
};

class LongText : public ReceivePath, public ::testing::WithParamInterface<LongTextCase> {};

TEST_P(LongText, KeepsTheEndOfALineUpToTheLimit) {
  const LongTextCase& c = GetParam();
  for (const std::string& chunk : c.chunks) {
    // One chunk at a time, so that the limit is checked after each event and not just at the end.
    receive({chunk});
    EXPECT_LE(state.RxBuffer.size(), boardlink::kMaxLineBytes);
  }
  EXPECT_EQ(state.ResponseLine, c.responseLine);
  EXPECT_EQ(state.ResponseReady, !c.responseLine.empty());
  EXPECT_EQ(state.RxBuffer.size(), c.rxBufferBytes);
  EXPECT_EQ(onSim.link.dropped().overflowBytes, c.droppedBytes);
}

constexpr std::size_t kMax = boardlink::kMaxLineBytes;

// The line feed is not counted against the limit. In AnswerAfterNoise 8192 bytes of noise and
// "+\r" make 8194 bytes before it; the last kMax are kept, which leaves kMax - 2 of the noise, and
// 8194 - kMax are counted as dropped. The four bytes of "tail" start the next line.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongText,
    ::testing::Values(
        LongTextCase{"OneHugeChunk", {std::string(1 << 20, 'x')}, "", kMax, (1 << 20) - kMax},
        LongTextCase{"ManyChunks", std::vector<std::string>(100, std::string(4096, 'x')), "", kMax,
                     100 * 4096 - kMax},
        // Noise without a line feed, then the acceptance: "+" survives at the end.
        LongTextCase{"AnswerAfterNoise",
                     {std::string(4096, 'x'), std::string(4096, 'x'), "+\r\ntail"},
                     std::string(kMax - 2, 'x') + "+\r\n",
                     4,
                     2 * 4096 + 2 - kMax},
        LongTextCase{"HugeLineInOneChunk",
                     {std::string(1 << 20, 'y') + "OK\r\n"},
                     std::string(kMax - 3, 'y') + "OK\r\n",
                     0,
                     (1 << 20) + 3 - kMax}),
    [](const auto& param) { return param.param.name; });

TEST_F(ReceivePath, LabelsShowTheLastReportAndTheCount) {
  receive({"\xC1\xC5\xCA"});
  EXPECT_EQ(sim.caption(Label::Label1), "Sensor Value(Hex) : A");
  EXPECT_EQ(sim.caption(Label::Label2), "Sensor data received count :  1");
  // A report of value 0 is still a report: the label shows 0 and the count goes up.
  receive({"\xC0"});
  EXPECT_EQ(sim.caption(Label::Label1), "Sensor Value(Hex) : 0");
  EXPECT_EQ(sim.caption(Label::Label2), "Sensor data received count :  2");
}

TEST_F(ReceivePath, CountStopsAtItsLimitInsteadOfOverflowing) {
  // Starts at the largest value, so a single further report would overflow the signed counter if
  // it were simply incremented.
  state.SensorCount = std::numeric_limits<std::int32_t>::max();
  receive({"\xC1"});
  EXPECT_EQ(state.SensorCount, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(sim.caption(Label::Label2), "Sensor data received count :  2147483647");
}

TEST_F(ReceivePath, LinesAreThrownAwayUntilAccepted) {
  state.AcceptLines = false;
  // Holds a complete line and the start of another. Both must go: a "more" left in RxBuffer would
  // be glued to the front of the "OK" received below.
  receive({"stale\r\nmore"});
  EXPECT_EQ(state.RxBuffer, "");
  EXPECT_FALSE(state.ResponseReady);
  EXPECT_TRUE(state.WaitingLines.empty());

  state.AcceptLines = true;
  receive({"OK\r\n"});
  EXPECT_EQ(state.ResponseLine, "OK\r\n");
  EXPECT_TRUE(state.ResponseReady);
}

// Writes of the far end that arrive before a pump come in one notification.
TEST_F(ReceivePath, WritesBeforeOnePumpArriveTogether) {
  // Overrides the serial handler to count its calls, then passes each on to the link, so the
  // receive path itself runs as usual.
  struct Counting : test::LinkOnSim {
    int events = 0;
    void MSComm1_OnComm() override {
      ++events;
      link.MSComm1_OnComm();
    }
  } counting;
  counting.sim.setPortOpen(true);
  counting.state.AcceptLines = true;
  counting.sim.deliverAt(0, "+\r\n");
  counting.sim.deliverAt(0, "OK\r\n");
  // Due at 3 ms while the clock is moved to 5 ms before the pump. Sleeping raises no event, so
  // this write joins the two due at 0.
  counting.sim.deliverAt(3, "late\r\n");
  counting.sim.sleep(5);
  counting.sim.doEvents();
  EXPECT_EQ(counting.events, 1);
  EXPECT_EQ(counting.state.ResponseLine, "+\r\n");
  EXPECT_EQ(waiting(counting.state), (std::vector<std::string>{"OK\r\n", "late\r\n"}));
}

// The sensor display pumps events, so bytes that arrive while the handler runs
// are handled inside it; their lines come after the outer chunk's.
TEST_F(ReceivePath, ReceiveNestedInsideTheSensorDisplay) {
  // Queues a second chunk from within the first handler call, so that the pump inside the sensor
  // display finds it and calls the handler again. Once that nested call has raised deepest to 2,
  // the condition no longer holds and nothing more is queued.
  struct Nesting : test::LinkOnSim {
    int depth = 0;
    int deepest = 0;
    void MSComm1_OnComm() override {
      ++depth;
      deepest = std::max(deepest, depth);
      if (depth == 1 && deepest == 1) {
        sim.deliverAt(sim.now(), "C\nD\n");
      }
      link.MSComm1_OnComm();
      --depth;
    }
  } nesting;
  nesting.sim.setPortOpen(true);
  nesting.state.AcceptLines = true;
  nesting.sim.deliverAt(0, "A\nB\xC1");
  nesting.sim.doEvents();
  EXPECT_EQ(nesting.deepest, 2);
  EXPECT_EQ(nesting.state.ResponseLine, "A\n");
  // The outer call has stored "A\n" and left "B" in RxBuffer before the display pumps. The nested
  // "C\nD\n" therefore completes "BC\n" and then adds "D\n". Updating the display before storing
  // the text would change this order.
  EXPECT_EQ(waiting(nesting.state), (std::vector<std::string>{"BC\n", "D\n"}));
  EXPECT_EQ(nesting.state.SensorCount, 1);
}

struct ErrorCase {
  int code;
  const char* message;
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.code; }
};

class LineErrors : public ReceivePath, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(LineErrors, ShowTheirTextAndChangeNothing) {
  // A half-received line is put in place first, to show that reporting an error does not disturb
  // it.
  state.RxBuffer = "partial";
  sim.lineErrorAt(0, GetParam().code);
  sim.doEvents();
  ASSERT_EQ(sim.messageBoxes().size(), 1u);
  EXPECT_EQ(sim.messageBoxes()[0].prompt, GetParam().message);
  EXPECT_EQ(sim.messageBoxes()[0].title, "");
  EXPECT_EQ(state.RxBuffer, "partial");
  EXPECT_FALSE(state.ResponseReady);
}

// 1005, 1012 and 0 share the general text. The code also serves as the test name, so a code may be
// listed just once.
INSTANTIATE_TEST_SUITE_P(
    Codes, LineErrors,
    ::testing::Values(ErrorCase{1001, "中断信号を受信"}, ErrorCase{1002, "CTSタイムアウト"},
                      ErrorCase{1003, "DSRタイムアウト"}, ErrorCase{1004, "フレーム エラー"},
                      ErrorCase{1005, "その他の通信エラー"}, ErrorCase{1006, "ポート オーバーラン"},
                      ErrorCase{1007, "CDタイムアウト"},
                      ErrorCase{1008, "受信バッファ オーバーフロー"},
                      ErrorCase{1009, "パリティ エラー"}, ErrorCase{1010, "送信バッファがいっぱい"},
                      ErrorCase{1011, "予期しないDCBエラー"}, ErrorCase{1012, "その他の通信エラー"},
                      ErrorCase{0, "その他の通信エラー"}),
    [](const auto& param) { return std::to_string(param.param.code); });

// Unlike code 0, which shows the general error text, these codes must stay silent. They are all
// queued before the one pump, so a box raised by any of them would be found.
TEST_F(ReceivePath, OtherLineEventsAreIgnored) {
  for (const int code : {1, 3, 4, 5, 6, 7}) {
    sim.lineErrorAt(0, code);
  }
  sim.doEvents();
  EXPECT_TRUE(sim.messageBoxes().empty());
}

}  // namespace
