#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <string>
#include <vector>

#include "qt_host.h"
#include "test_support.h"

namespace {

using platform::Label;
using test_support::pumpUntil;
namespace comm_event = platform::comm_event;
namespace driver = platform::driver;

platform::FormLayout formLayout() {
  platform::FormLayout layout;
  layout.caption = "Form1 of Tavrel";
  layout.clientWidth = 416;
  layout.clientHeight = 134;
  layout.label1 = {24, 16, 113, 33};
  layout.label2 = {16, 64, 289, 25};
  layout.label1Caption = "Label1";
  layout.label2Caption = "Label2";
  layout.timer1IntervalMs = 50;
  return layout;
}

class QtWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { window.setUp(formLayout(), form); }

  // Opens the window's serial control on the near end of pty.
  void openOn(const test_support::PtyPair& pty) {
    ASSERT_TRUE(pty.ok());
    ::setenv("COM3_DEVICE", pty.device().c_str(), 1);
    serial.attach(&form);
    serial.setCommPort(3);
    serial.setPortOpen(true);
    ::unsetenv("COM3_DEVICE");
    ASSERT_TRUE(serial.portOpen());
  }

  test_support::QtHost qt;
  platform::FormHost& window = qt.window;
  platform::MSComm& serial = qt.serial;
  test_support::ScriptedForm form;
};

TEST_F(QtWindowTest, IsLaidOutFromTheLayoutAndHiddenUntilShown) {
  QWidget& w = qt.native.widget();
  EXPECT_EQ(w.windowTitle(), "Form1 of Tavrel");
  EXPECT_EQ(w.size(), QSize(416, 134));
  EXPECT_EQ(qt.native.label(Label::Label1).geometry(), QRect(24, 16, 113, 33));
  EXPECT_EQ(qt.native.label(Label::Label2).geometry(), QRect(16, 64, 289, 25));
  EXPECT_EQ(qt.native.label(Label::Label1).text(), "Label1");
  EXPECT_EQ(qt.native.label(Label::Label2).text(), "Label2");
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(window.timer1Enabled());
  EXPECT_EQ(window.timer1Interval(), 50);

  window.show();
  EXPECT_TRUE(w.isVisible());
  window.setCaption(Label::Label2, "Sensor data received count :  7 \xe4\xb8\xad");
  EXPECT_EQ(qt.native.label(Label::Label2).text(),
            QString::fromUtf8("Sensor data received count :  7 \xe4\xb8\xad"));
}

// Pumps until a reference timer with Timer1's interval has fired `periods`
// times: a window in which an enabled Timer1 would have ticked, however slow
// the machine.
void pumpForTimer1Periods(const platform::FormHost& window, int periods) {
  QTimer reference;
  reference.setTimerType(Qt::PreciseTimer);
  int fired = 0;
  QObject::connect(&reference, &QTimer::timeout, [&] { ++fired; });
  reference.start(window.timer1Interval());
  ASSERT_TRUE(pumpUntil([&] { return fired >= periods; })) << "the reference timer stopped";
}

TEST_F(QtWindowTest, Timer1RaisesTimerEventsOnlyWhileEnabledAndNestsWhenItsHandlerPumps) {
  ASSERT_NO_FATAL_FAILURE(pumpForTimer1Periods(window, 3));
  EXPECT_EQ(form.timers, 0);
  int depth = 0;
  std::vector<int> depths;
  form.onTimer = [&] {
    ++depth;
    depths.push_back(depth);
    if (depths.size() == 1) {
      pumpUntil([&] { return depths.size() >= 2; });
    }
    --depth;
  };
  window.setTimer1Enabled(true);
  ASSERT_TRUE(pumpUntil([&] { return form.timers >= 3; }));
  window.setTimer1Enabled(false);
  EXPECT_EQ(std::vector<int>(depths.begin(), depths.begin() + 3), (std::vector<int>{1, 2, 1}));
  const int ticks = form.timers;
  ASSERT_NO_FATAL_FAILURE(pumpForTimer1Periods(window, 3));
  EXPECT_EQ(form.timers, ticks);
}

// Each tick arms the next for the next point of Timer1's grid, on the
// window's clock: what is left of the period after a late tick, one tick for
// periods that went by unpumped, and a tick raised just before its point
// still counts for it.
TEST(QtWindowTimer1, ArmsEachTickForTheNextPointOfItsGrid) {
  std::uint64_t nowMs = 1000;
  test_support::QtHost qt([&] { return nowMs; });
  platform::FormHost& window = qt.window;
  test_support::ScriptedForm form;
  window.setUp(formLayout(), form);
  // The clock as the next tick will read it, set from the tick before, so
  // that no tick can read a time meant for another.
  const std::vector<std::uint64_t> clockAtNextTick = {1230, 1250, 1299};
  std::vector<int> armed;
  form.onTimer = [&] {
    armed.push_back(qt.native.timerArmedMs());
    if (armed.size() <= clockAtNextTick.size()) {
      nowMs = clockAtNextTick[armed.size() - 1];
    }
  };
  window.setTimer1Enabled(true);
  EXPECT_EQ(qt.native.timerArmedMs(), 50);  // for 1050
  nowMs = 1070;
  ASSERT_TRUE(pumpUntil([&] { return armed.size() == 4; }));
  window.setTimer1Enabled(false);
  // For 1100; 1250 (1150 and 1200 went by); 1300; 1350.
  EXPECT_EQ(armed, (std::vector<int>{30, 20, 50, 51}));
}

struct BoxSeen {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};

TEST_F(QtWindowTest, MessageBoxIsCriticalWithOneOkAndTheGivenOrAppTitle) {
  struct Case {
    std::string title;
    QString shown;
  };
  for (const Case& c : {Case{"Board", "Board"}, Case{"", "route-announcer"}}) {
    SCOPED_TRACE(c.title);
    BoxSeen seen;
    test_support::BoxDeadline boxDeadline;
    // Runs inside the box's own loop: that loop keeps dispatching events.
    QTimer finder;
    QObject::connect(&finder, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (box != nullptr && box->isVisible()) {
          seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
          box->button(QMessageBox::Ok)->click();
        }
      }
    });
    finder.start(10);
    window.messageBox("\xe3\x83\x91\xe3\x83\xaa\xe3\x83\x86\xe3\x82\xa3 <b>1</b>", c.title);
    EXPECT_EQ(seen.title, c.shown);
    EXPECT_EQ(seen.text,
              QString::fromUtf8("\xe3\x83\x91\xe3\x83\xaa\xe3\x83\x86\xe3\x82\xa3 <b>1</b>"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }
}

// A box opened while another is up is owned by that one, and the first by
// Form1, so that only the top box takes input.
TEST_F(QtWindowTest, ABoxOpenedInsideAnotherIsOwnedByIt) {
  window.show();
  test_support::BoxDeadline boxDeadline;
  const auto shown = [](const char* text) -> QMessageBox* {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(top);
      if (box != nullptr && box->isVisible() && box->text() == text) {
        return box;
      }
    }
    return nullptr;
  };
  QWidget* outerOwner = nullptr;
  QWidget* innerOwner = nullptr;
  QMessageBox* outer = nullptr;
  QTimer innerFinder;
  QObject::connect(&innerFinder, &QTimer::timeout, [&] {
    if (QMessageBox* inner = shown("inner")) {
      innerOwner = inner->parentWidget();
      innerFinder.stop();
      inner->button(QMessageBox::Ok)->click();
    }
  });
  QTimer outerFinder;
  outerFinder.setSingleShot(true);
  QObject::connect(&outerFinder, &QTimer::timeout, [&] {
    outer = shown("outer");
    ASSERT_NE(outer, nullptr);
    outerOwner = outer->parentWidget();
    innerFinder.start(10);
    window.messageBox("inner", "T");
    outer->button(QMessageBox::Ok)->click();
  });
  outerFinder.start(20);
  ::testing::internal::CaptureStderr();
  window.messageBox("outer", "T");
  ::testing::internal::GetCapturedStderr();
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outerOwner, &qt.native.widget());
  EXPECT_EQ(innerOwner, outer);
}

TEST_F(QtWindowTest, EveryBoxGoesToStandardErrorAndUnseenBoxesAreDismissedAtOnce) {
  struct Case {
    std::string prompt;
    std::string title;
    std::string err;
  };
  const Case cases[] = {
      {"\xe3\x83\x91\xe3\x83\xaa\xe3\x83\x86\xe3\x82\xa3", "",
       "route-announcer\n\xe3\x83\x91\xe3\x83\xaa\xe3\x83\x86\xe3\x82\xa3\n"},
      // Line breaks as the box shows them; a trailing one adds no empty line.
      {"one\r\ntwo\r\n", "T", "T\none\ntwo\n"},
      {"a\nb", "T", "T\na\nb\n"},
  };
  qt.native.setBoxesSeen(false);
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    // Returns without any box being shown: no one could dismiss it.
    window.messageBox(c.prompt, c.title);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

// A stop request or a close while a box is open dismisses the box; the code
// that showed it runs first (a failure ends there with its status), and
// Form_Unload follows at the next pump.
TEST_F(QtWindowTest, ACloseWhileABoxIsOpenDismissesItAndUnloadsAfterwards) {
  window.show();
  // Only the close dismisses the box.
  test_support::BoxDeadline boxDeadline;
  QTimer closer;
  closer.setSingleShot(true);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    ASSERT_NE(QApplication::activeModalWidget(), nullptr);
    qt.native.widget().close();
  });
  closer.start(20);
  ::testing::internal::CaptureStderr();
  window.messageBox("failure");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(form.unloads, 0);
  EXPECT_TRUE(qt.native.widget().isVisible());
  ASSERT_TRUE(pumpUntil([&] { return form.unloads == 1; }));
  EXPECT_FALSE(qt.native.widget().isVisible());
}

TEST_F(QtWindowTest, ClosingTheWindowRaisesFormUnloadOnce) {
  window.show();
  // A second close while Form_Unload runs does not raise it again.
  form.onUnload = [&] { qt.native.widget().close(); };
  EXPECT_TRUE(qt.native.widget().close());
  EXPECT_EQ(form.unloads, 1);
  EXPECT_FALSE(qt.native.widget().isVisible());
}

// The receive notification is queued (never raised from inside QSerialPort's
// signal), yet a single pump that reads bytes in also hands them to the handler.
TEST_F(QtWindowTest, OnePumpHandlesWhatItReadsFromTheLine) {
  test_support::PtyPair pty;
  ASSERT_NO_FATAL_FAILURE(openOn(pty));
  std::string received;
  form.onComm = [&] { received += serial.input(); };

  pty.send("OK\r\n");
  ASSERT_TRUE(pty.waitDriverHolds(4));
  window.doEvents();
  EXPECT_EQ(received, "OK\r\n");
  EXPECT_EQ(form.comms, 1);
}

// A sensor report that came in during a sleep is handled before the Timer1
// tick of the same pump, so the tick samples it at once.
TEST_F(QtWindowTest, APumpHandlesTheLineBeforeATimer1TickDueWithIt) {
  test_support::PtyPair pty;
  ASSERT_NO_FATAL_FAILURE(openOn(pty));
  std::string order;
  form.onComm = [&] {
    serial.input();
    order += 'c';
  };
  form.onTimer = [&] { order += 't'; };

  window.setTimer1Enabled(true);
  // Started after Timer1 and 1 ms longer: once it is due (remainingTime()
  // rounds down to 0), so is the tick.
  QTimer later;
  later.setTimerType(Qt::PreciseTimer);
  later.setSingleShot(true);
  later.start(window.timer1Interval() + 1);
  pty.send("\xC1");
  ASSERT_TRUE(pty.waitDriverHolds(1));
  // Nothing is pumped while the tick falls due.
  while (later.remainingTime() > 0) {
    ::usleep(1000);
  }
  window.doEvents();
  window.setTimer1Enabled(false);
  EXPECT_EQ(order, "ct");
}

// The rule of every backend: a pump raises one receive notification for all
// that came before it, in however many writes; what comes while its handler
// runs waits for the next pump.
TEST_F(QtWindowTest, APumpRaisesOneReceiveForAllThatCameAndLeavesLaterArrivalsToTheNext) {
  test_support::PtyPair pty;
  ASSERT_NO_FATAL_FAILURE(openOn(pty));
  std::vector<std::string> taken;
  form.onComm = [&] {
    taken.push_back(serial.input());
    if (taken.size() == 1) {
      pty.send("late\r\n");
      ASSERT_TRUE(pty.waitDriverHolds(6));
    }
  };

  pty.send("+\r\n");
  pty.send("OK\r\n");
  ASSERT_TRUE(pty.waitDriverHolds(7));
  window.doEvents();
  EXPECT_EQ(taken, (std::vector<std::string>{"+\r\nOK\r\n"}));
  window.doEvents();
  EXPECT_EQ(taken, (std::vector<std::string>{"+\r\nOK\r\n", "late\r\n"}));
}

// A pump raises the line errors it finds before its receive notification,
// even one for bytes that were noticed before the error.
TEST_F(QtWindowTest, APumpRaisesLineErrorsBeforeAReceiveNotificationAlreadyWaiting) {
  driver::LineCounters counters;
  qt.port.readLineCountersWith([&] { return std::optional(counters); });
  test_support::PtyPair pty;
  ASSERT_NO_FATAL_FAILURE(openOn(pty));
  std::vector<int> codes;
  form.onComm = [&] {
    codes.push_back(serial.commEvent());
    if (serial.commEvent() == comm_event::kReceive) {
      serial.input();
    }
  };

  pty.send("a");
  ASSERT_TRUE(pty.waitDriverHolds(1));
  // Read in outside any pump: its receive notification waits.
  ASSERT_EQ(serial.inBufferCount(), 1);
  ++counters.frame;
  pty.send("b");
  ASSERT_TRUE(pty.waitDriverHolds(1));
  window.doEvents();
  EXPECT_EQ(codes, (std::vector<int>{comm_event::kFrame, comm_event::kReceive}));
}

}  // namespace
