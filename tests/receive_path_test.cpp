#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "link/board_link.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/link_on_sim.h"

namespace {

using platform::Label;
using platform::sim::SimPlatform;

// The receive path on its own: chunks arrive from the simulated line and raise
// the handler while events are pumped.
class ReceivePath : public ::testing::Test {
 protected:
  ReceivePath() {
    sim.setPortOpen(true);
    state.AcceptLines = true;
  }

  void receive(const std::vector<std::string>& chunks) {
    for (const std::string& chunk : chunks) {
      sim.deliverAt(sim.now(), chunk);
      sim.doEvents();
    }
  }

  test::LinkOnSim onSim;
  SimPlatform& sim = onSim.sim;
  boardlink::Form1State& state = onSim.state;
};

struct ChunkCase {
  const char* name;
  std::vector<std::string> chunks;
  std::string responseLine;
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

class ReceivedChunks : public ReceivePath, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ReceivedChunks, SplitIntoSensorReportsAndOneLinePerEvent) {
  const ChunkCase& c = GetParam();
  receive(c.chunks);
  EXPECT_EQ(state.ResponseLine, c.responseLine);
  EXPECT_EQ(state.RxBuffer, c.rxBuffer);
  EXPECT_EQ(state.ResponseReady, c.responseReady);
  EXPECT_EQ(state.SensorValue, c.sensorValue);
  EXPECT_EQ(state.SensorCount, c.sensorCount);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceivedChunks,
    ::testing::Values(
        ChunkCase{"TextWithoutLineFeedWaits", {"OK\r"}, "", "OK\r", false, 0, 0},
        ChunkCase{"LineSplitOverChunks",
                  {"ERR", "OR 3\r", "\n tail"},
                  "ERROR 3\r\n",
                  " tail",
                  true,
                  0,
                  0},
        ChunkCase{
            "TwoLinesInOneChunkTakeTwoEvents", {"+\r\nOK\r\n"}, "+\r\n", "OK\r\n", true, 0, 0},
        ChunkCase{"SensorOnlyChunkTakesALineAlreadyComplete",
                  {"+\r\nOK\r\n", "\xC3"},
                  "OK\r\n",
                  "",
                  true,
                  3,
                  1},
        ChunkCase{"SearchStartsAfreshAfterALine", {"abcdef", "\nxy", "\n"}, "xy\n", "", true, 0, 0},
        ChunkCase{"BareLineFeed", {"\n"}, "\n", "", true, 0, 0},
        ChunkCase{"SeveralReportsInAChunkCountOnce", {"\xC1\xC5\xCA"}, "", "", false, 0xA, 1},
        ChunkCase{"EachEventWithReportsCounts", {"\xC1", "\xC2"}, "", "", false, 2, 2},
        ChunkCase{"ReportsInsideALineAreTakenOut", {"O\xC1K\xC4\r\n"}, "OK\r\n", "", true, 4, 1},
        ChunkCase{"OnlyC0ToCFAreReports",
                  {"\x80\xBF\xC0\xCF\xD0\xFF"},
                  "",
                  "\x80\xBF\xD0\xFF",
                  false,
                  0xF,
                  1},
        ChunkCase{"LongLineByteByByte", oneBytePerChunk(std::string(3000, 'x') + "\n"),
                  std::string(3000, 'x') + "\n", "", true, 0, 0}),
    [](const auto& param) { return param.param.name; });

TEST_F(ReceivePath, LabelsShowTheLastReportAndTheCount) {
  receive({"\xC1\xC5\xCA"});
  EXPECT_EQ(sim.caption(Label::Label1), "Sensor Value(Hex) : A");
  EXPECT_EQ(sim.caption(Label::Label2), "Sensor data received count :  1");
  receive({"\xC0"});
  EXPECT_EQ(sim.caption(Label::Label1), "Sensor Value(Hex) : 0");
  EXPECT_EQ(sim.caption(Label::Label2), "Sensor data received count :  2");
}

TEST_F(ReceivePath, CountStopsAtItsLimitInsteadOfOverflowing) {
  state.SensorCount = std::numeric_limits<std::int32_t>::max();
  receive({"\xC1"});
  EXPECT_EQ(state.SensorCount, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(sim.caption(Label::Label2), "Sensor data received count :  2147483647");
}

TEST_F(ReceivePath, LinesAreThrownAwayUntilAccepted) {
  state.AcceptLines = false;
  state.ResponseReady = true;
  state.ResponseLine = "kept\r\n";
  receive({"stale\r\nmore"});
  EXPECT_EQ(state.RxBuffer, "");
  EXPECT_TRUE(state.ResponseReady);
  EXPECT_EQ(state.ResponseLine, "kept\r\n");

  state.AcceptLines = true;
  receive({"OK\r\n"});
  EXPECT_EQ(state.ResponseLine, "OK\r\n");
}

TEST_F(ReceivePath, ANewLineReplacesOneNotYetRead) {
  receive({"first\n", "second\n"});
  EXPECT_EQ(state.ResponseLine, "second\n");
}

// The sensor display pumps events, so the second chunk is handled inside the
// first one's handler; the outer handler then goes on with what the inner left.
TEST_F(ReceivePath, ReceiveNestedInsideTheSensorDisplay) {
  sim.deliverAt(0, "AB\xC1");
  sim.deliverAt(0, "C\nD\n");
  sim.doEvents();
  EXPECT_EQ(state.ResponseLine, "D\n");
  EXPECT_EQ(state.RxBuffer, "");
  EXPECT_EQ(state.SensorCount, 1);
}

struct ErrorCase {
  int code;
  const char* message;
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.code; }
};

class LineErrors : public ReceivePath, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(LineErrors, ShowTheirTextAndChangeNothing) {
  state.RxBuffer = "partial";
  sim.lineErrorAt(0, GetParam().code);
  sim.doEvents();
  ASSERT_EQ(sim.messageBoxes().size(), 1u);
  EXPECT_EQ(sim.messageBoxes()[0].prompt, GetParam().message);
  EXPECT_EQ(sim.messageBoxes()[0].title, "");
  EXPECT_EQ(state.RxBuffer, "partial");
  EXPECT_FALSE(state.ResponseReady);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, LineErrors,
    ::testing::Values(ErrorCase{1001, "中断信号を受信"}, ErrorCase{1002, "CTSタイムアウト"},
                      ErrorCase{1003, "DSRタイムアウト"}, ErrorCase{1004, "フレーム エラー"},
                      ErrorCase{1005, "その他の通信エラー"}, ErrorCase{1006, "ポート オーバーラン"},
                      ErrorCase{1007, "CDタイムアウト"},
                      ErrorCase{1008, "受信バッファ オーバーフロー"},
                      ErrorCase{1009, "パリティ エラー"}, ErrorCase{1010, "送信バッファがいっぱい"},
                      ErrorCase{1011, "予期しないDCBエラー"},
                      ErrorCase{platform::comm_event::kDeviceLost, "その他の通信エラー"},
                      ErrorCase{0, "その他の通信エラー"}),
    [](const auto& param) { return std::to_string(param.param.code); });

TEST_F(ReceivePath, OtherLineEventsAreIgnored) {
  for (const int code : {1, 3, 4, 5, 6, 7}) {
    sim.lineErrorAt(0, code);
  }
  sim.doEvents();
  EXPECT_TRUE(sim.messageBoxes().empty());
}

}  // namespace
