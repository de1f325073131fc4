// A line that reports a framing error with every arrival, on the Qt backend
// with the receive path of the program: the driver's counters are faked, as a
// pty keeps none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "link/board_link.h"
#include "platform/host/trace.h"
#include "qt_host.h"
#include "test_support.h"

namespace {

using test_support::pumpUntil;
namespace driver = platform::driver;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<QMessageBox*> visibleBoxes() {
  std::vector<QMessageBox*> boxes;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(top); box != nullptr && box->isVisible()) {
      boxes.push_back(box);
    }
  }
  return boxes;
}

class NoisyLine : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/noisy-line.XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    trace_.open(dir_ + "/trace");
    qt_.host.traceTo(trace_);
    window_.setUp(platform::FormLayout{}, form_);
    form_.onComm = [this] { link_.MSComm1_OnComm(); };
    state_.AcceptLines = true;
    // Every reading after the one at the open finds one more framing error.
    qt_.port.readLineCountersWith([this] {
      if (noisy_ && opened_) {
        ++counters_.frame;
      }
      return std::optional(counters_);
    });
    ASSERT_TRUE(pty_.ok());
    ::setenv("COM3_DEVICE", pty_.device().c_str(), 1);
    serial_.attach(&form_);
    serial_.setCommPort(3);
    serial_.setPortOpen(true);
    ::unsetenv("COM3_DEVICE");
    ASSERT_TRUE(serial_.portOpen());
    opened_ = true;
  }
  void TearDown() override {
    serial_.release();
    std::remove((dir_ + "/trace").c_str());
    ::rmdir(dir_.c_str());
  }

  std::string dir_;
  platform::Trace trace_{[] { return std::uint64_t{0}; }};
  test_support::QtHost qt_;
  platform::FormHost& window_ = qt_.window;
  platform::MSComm& serial_ = qt_.serial;
  test_support::ScriptedForm form_;
  boardlink::Form1State state_;
  boardlink::BoardLink link_{state_, window_, serial_};
  test_support::PtyPair pty_;
  driver::LineCounters counters_;
  bool noisy_ = true;
  bool opened_ = false;
};

// The far end sends a sensor report at a time, each as soon as the last was
// read, and each with a framing error; the box stays open until all have come.
TEST_F(NoisyLine, ShowsOneBoxCountsTheRestAndTheRouteGoesOnWhenItIsClosed) {
  // The far end below closes the box only once every arrival has come while it was open.
  test_support::BoxDeadline boxDeadline;
  constexpr int kArrivals = 100;
  const std::string report(1, static_cast<char>(boardlink::wire::sensorReportByte(0)));
  int sent = 0;
  std::size_t mostOpen = 0;
  int boxesSeen = 0;
  QMessageBox* lastSeen = nullptr;
  QTimer farEnd;
  QObject::connect(&farEnd, &QTimer::timeout, [&] {
    const std::vector<QMessageBox*> boxes = visibleBoxes();
    mostOpen = std::max(mostOpen, boxes.size());
    if (!boxes.empty() && boxes.back() != lastSeen) {
      lastSeen = boxes.back();
      ++boxesSeen;
      EXPECT_EQ(lastSeen->text(), QString::fromUtf8("フレーム エラー"));
    }
    if (sent < kArrivals && state_.SensorCount == sent && pty_.driverHolds() == 0) {
      pty_.send(report);
      ++sent;
    } else if (sent == kArrivals && state_.SensorCount == kArrivals && !boxes.empty()) {
      boxes.back()->button(QMessageBox::Ok)->click();
    }
  });
  farEnd.start(1);
  // The first framing error opens the box; this pump returns when it is closed.
  ASSERT_TRUE(pumpUntil([&] {
    window_.doEvents();
    return state_.SensorCount == kArrivals;
  }));
  farEnd.stop();
  EXPECT_EQ(boxesSeen, 1);
  EXPECT_EQ(mostOpen, 1u);
  // The trace reaches its file from a writer of its own, soon after.
  const std::string counted = "* line error 1004 came " + std::to_string(kArrivals - 1) +
                              " more times while its box was open\n";
  EXPECT_TRUE(pumpUntil(
      [&] { return contents(dir_ + "/trace").find(counted) != std::string::npos; }, 30000))
      << contents(dir_ + "/trace");

  // The line is clean again: a play is accepted and its end is read.
  noisy_ = false;
  QTimer board;
  std::string commands;
  QObject::connect(&board, &QTimer::timeout, [&] {
    commands += pty_.readNow();
    if (commands == "PLAY annai.mp3\r\n") {
      pty_.send("+\r\n");
      commands += "(accepted)";
    } else if (commands == "PLAY annai.mp3\r\n(accepted)") {
      pty_.send("OK\r\n");
      commands += "(ended)";
    }
  });
  board.start(5);
  link_.Play_list("annai.mp3");
  board.stop();
  EXPECT_EQ(commands, "PLAY annai.mp3\r\n(accepted)(ended)");

  // Once the box is closed, the next framing error has one again.
  noisy_ = true;
  QTimer dismiss;
  QObject::connect(&dismiss, &QTimer::timeout, [&] {
    for (QMessageBox* box : visibleBoxes()) {
      ++boxesSeen;
      box->button(QMessageBox::Ok)->click();
    }
  });
  dismiss.start(1);
  pty_.send(report);
  ASSERT_TRUE(pumpUntil([&] {
    window_.doEvents();
    return state_.SensorCount == kArrivals + 1;
  }));
  EXPECT_EQ(boxesSeen, 2);
}

}  // namespace
