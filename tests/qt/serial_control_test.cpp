#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/drivers/qt/qt_serial_mapping.h"
#include "qt_host.h"
#include "test_support.h"

namespace {

using test_support::allByteValues;
using test_support::pumpUntil;
namespace comm_event = platform::comm_event;

class SerialOnPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    ::setenv("COM3_DEVICE", pty.device().c_str(), 1);
    // The window stays hidden; it is what raises the line's notifications.
    ASSERT_FALSE(qt.window.setUp(platform::FormLayout{}, form));
    serial.onFailure({});
    serial.setCommPort(3);
    serial.setSettings("38400,n,8,1");
    serial.setInputMode(0);
    serial.setInputLen(0);
    // By default the handler takes what came, as the program does.
    form.onComm = [this] {
      codes.push_back(serial.commEvent());
      if (serial.commEvent() == comm_event::kReceive) {
        chunks.push_back(serial.input());
        received += chunks.back();
      }
    };
  }
  void TearDown() override { ::unsetenv("COM3_DEVICE"); }

  void open() {
    serial.setPortOpen(true);
    ASSERT_TRUE(serial.portOpen());
  }

  test_support::PtyPair pty;
  test_support::QtHost qt;
  platform::MSComm& serial = qt.serial;
  test_support::ScriptedForm form;
  std::vector<int> codes;
  std::vector<std::string> chunks;
  std::string received;
};

TEST_F(SerialOnPtyTest, EveryByteValueArrivesUnchangedInBothInputModes) {
  open();
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    serial.setInputMode(mode);
    received.clear();
    codes.clear();
    pty.send(allByteValues());
    ASSERT_TRUE(pumpUntil([&] { return received.size() >= 256; }));
    EXPECT_EQ(received, allByteValues());
    EXPECT_EQ(codes, std::vector<int>(codes.size(), comm_event::kReceive));
  }
}

// A pty ignores RTS/CTS, so the line would work whatever the port was told:
// what it is told is what guards against flow control, of either kind.
TEST_F(SerialOnPtyTest, ThePortIsToldNoFlowControl) {
  open();
  EXPECT_EQ(qt.port.flowControlSet(), QSerialPort::NoFlowControl);
}

TEST_F(SerialOnPtyTest, OutputWritesExactBytesToTheFarEnd) {
  open();
  serial.output("SENSORMODE 0\r\n");
  serial.output(allByteValues());
  EXPECT_EQ(pty.receive(14 + 256), "SENSORMODE 0\r\n" + allByteValues());
}

TEST_F(SerialOnPtyTest, BytesTheDriverHoldsAreSeenBeforeAnyPump) {
  const std::string stale("stale\x00\xff\r\n", 9);
  struct Case {
    const char* name;
    bool sendBeforeOpen;
  };
  for (const Case& c : {Case{"before open", true}, Case{"after open", false}}) {
    SCOPED_TRACE(c.name);
    if (c.sendBeforeOpen) {
      pty.send(stale);
      ASSERT_TRUE(pty.waitDriverHolds(9));
    }
    open();
    if (!c.sendBeforeOpen) {
      pty.send(stale);
      ASSERT_TRUE(pty.waitDriverHolds(9));
    }
    EXPECT_EQ(serial.inBufferCount(), 9);
    EXPECT_EQ(serial.input(), stale);
    EXPECT_EQ(serial.inBufferCount(), 0);
    // Bytes already taken raise no empty notification later: once the
    // control holds none, none was raised.
    ASSERT_TRUE(pumpUntil([&] { return serial.notificationsQueued() == 0; }));
    EXPECT_EQ(form.comms, 0);
    serial.setPortOpen(false);
  }
}

TEST_F(SerialOnPtyTest, InputLenSplitsWhatWaitsAndEveryPartIsNotified) {
  serial.setInputLen(4);
  open();
  pty.send("0123456789");
  ASSERT_TRUE(pumpUntil([&] { return received.size() >= 10; }));
  EXPECT_EQ(received, "0123456789");
  for (const std::string& chunk : chunks) {
    EXPECT_LE(chunk.size(), 4u);
  }
  EXPECT_GE(chunks.size(), 3u);
}

TEST_F(SerialOnPtyTest, ArrivalDuringAHandlerIsNotifiedAtTheNextPumpInsideIt) {
  int depth = 0;
  std::vector<std::pair<int, std::string>> calls;  // depth, bytes taken
  form.onComm = [&] {
    ++depth;
    const std::string bytes = serial.input();
    calls.emplace_back(depth, bytes);
    if (calls.size() == 1) {
      pty.send("second");
      // The handler pumps events itself, as Show_sensor does.
      pumpUntil([&] { return calls.size() >= 2; });
    }
    --depth;
  };
  open();
  pty.send("first");
  ASSERT_TRUE(pumpUntil([&] { return calls.size() >= 2; }));
  const std::vector<std::pair<int, std::string>> expected = {{1, "first"}, {2, "second"}};
  EXPECT_EQ(calls, expected);
}

TEST_F(SerialOnPtyTest, FarEndHangUpIsOneLineLostFailureAndLeavesTheProcessIdle) {
  std::vector<platform::SerialFailure> failures;
  std::vector<bool> openDuringLost;
  serial.onFailure([&](const platform::SerialFailure& failure) {
    failures.push_back(failure);
    openDuringLost.push_back(serial.portOpen());
  });
  test_support::WakeupCounter wakeups;
  open();
  pty.send("x");
  ASSERT_TRUE(pumpUntil([&] { return received == "x"; }));
  EXPECT_GT(wakeups.descriptors, 0) << "the counter sees the line's wakeups";
  codes.clear();

  pty.closeMaster();
  ASSERT_TRUE(pumpUntil([&] { return !failures.empty(); }));
  // A port that kept its descriptor, or re-armed a timer, after the loss would
  // wake every one of these pumps.
  wakeups.reset();
  pumpUntil([] { return false; }, 200);
  EXPECT_EQ(wakeups.descriptors, 0) << "the dead line still wakes the loop";
  EXPECT_EQ(wakeups.timers, 0) << "a timer still runs after the loss";

  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].kind, platform::SerialFailure::Kind::LineLost);
  EXPECT_NE(failures[0].report.find("COM3 (\"" + pty.device() + "\") was lost"), std::string::npos)
      << failures[0].report;
  EXPECT_TRUE(codes.empty()) << "the loss is no notification";
  EXPECT_EQ(openDuringLost, std::vector<bool>{false});
  EXPECT_FALSE(serial.portOpen());
  // A closed port takes nothing and sends nothing.
  serial.output("lost");
  EXPECT_EQ(serial.inBufferCount(), 0);
  EXPECT_EQ(serial.input(), "");
}

TEST(QtSerialMappingTest, TheLineSettingsAndOpenErrorsInQSerialPortsTerms) {
  using platform::Parity;
  using platform::PortProblem;
  using platform::StopBits;
  using P = QSerialPort;
  EXPECT_EQ(platform::qt::qtParity(Parity::None), P::NoParity);
  EXPECT_EQ(platform::qt::qtParity(Parity::Even), P::EvenParity);
  EXPECT_EQ(platform::qt::qtParity(Parity::Odd), P::OddParity);
  EXPECT_EQ(platform::qt::qtParity(Parity::Mark), P::MarkParity);
  EXPECT_EQ(platform::qt::qtParity(Parity::Space), P::SpaceParity);
  EXPECT_EQ(platform::qt::qtDataBits(5), P::Data5);
  EXPECT_EQ(platform::qt::qtDataBits(8), P::Data8);
  EXPECT_EQ(platform::qt::qtStopBits(StopBits::One), P::OneStop);
  EXPECT_EQ(platform::qt::qtStopBits(StopBits::Two), P::TwoStop);
  // termios has no 1.5: UARTs send 1.5 for 2 with 5 data bits.
  EXPECT_EQ(platform::qt::qtStopBits(StopBits::OneAndHalf), P::TwoStop);
  EXPECT_EQ(platform::qt::openProblem(P::DeviceNotFoundError), PortProblem::Missing);
  EXPECT_EQ(platform::qt::openProblem(P::PermissionError), PortProblem::InUse);
  EXPECT_EQ(platform::qt::openProblem(P::ResourceError), PortProblem::NotASerialPort);
  EXPECT_EQ(platform::qt::openProblem(P::UnsupportedOperationError), PortProblem::Other);
}

TEST(LineCountersTest, EachCounterThatRoseGivesItsCodeOnce) {
  using platform::driver::LineCounters;
  using platform::driver::lineErrorEvents;
  const LineCounters base{1, 2, 3, 4, 5};
  struct Case {
    LineCounters after;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {base, {}},
      {{2, 2, 3, 4, 5}, {comm_event::kBreak}},
      {{1, 9, 3, 4, 5}, {comm_event::kFrame}},
      {{1, 2, 4, 4, 5}, {comm_event::kOverrun}},
      {{1, 2, 3, 5, 5}, {comm_event::kRxOver}},
      {{1, 2, 3, 4, 6}, {comm_event::kRxParity}},
      {{1, 3, 3, 4, 8}, {comm_event::kFrame, comm_event::kRxParity}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lineErrorEvents(base, c.after), c.codes);
  }
}

}  // namespace
