#include "platform/drivers/qt/passenger_display.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <string>

#include "platform/drivers/qt/qt_serial_control.h"
#include "platform/drivers/qt/qt_window.h"
#include "platform/host/display_text.h"
#include "test_support.h"

namespace {

using platform::RoutePhase;
using platform::RouteProgress;
using platform::qt::PassengerDisplay;
using test_support::pumpUntil;

const RouteProgress kStop5{5, 10, RoutePhase::Announcing, "nextis.mp3,5ban.mp3,5ban.mp3,desu.mp3"};

// Pumps a few rounds: enough for a pending repaint to be painted.
void pumpRounds(int rounds = 20) {
  for (int i = 0; i < rounds; ++i) {
    QCoreApplication::processEvents();
  }
}

// The rows of the image that hold a pixel of exactly the headline's colour:
// the inside of the headline's glyphs.
int headlineRows(const QImage& image) {
  const QRgb amber = qRgb(0xff, 0xb3, 0x00);
  int rows = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == amber) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

TEST(PassengerDisplay, ItsTitleAndAccessibleTextSayWhatItShows) {
  PassengerDisplay display;
  display.showProgress(kStop5);
  EXPECT_EQ(display.accessibleName(), "Passenger display");
  EXPECT_EQ(display.accessibleDescription(),
            QString::fromUtf8("5 / 10 | 停留所 5 を放送中 | Announcing stop 5 | nextis.mp3, "
                              "5ban.mp3, 5ban.mp3, desu.mp3"));
  EXPECT_EQ(display.windowTitle(), "Passenger display: 5 / 10, Announcing stop 5");

  // Boxes over the route, the latest on top, then the route again.
  display.openBox("ＳＶＡ７起動失敗", "first\r\nline");
  display.openBox("route-announcer", "second");
  EXPECT_EQ(display.windowTitle(), "Passenger display: 5 / 10, route-announcer");
  EXPECT_EQ(display.accessibleDescription(), "5 / 10 | route-announcer | second");
  display.closeBox();
  EXPECT_EQ(display.accessibleDescription(),
            QString::fromUtf8("5 / 10 | ＳＶＡ７起動失敗 | first / line"));
  display.closeBox();
  EXPECT_EQ(display.shown(), platform::displayTextFor(kStop5));
}

TEST(PassengerDisplay, RepaintsOnlyWhenWhatItShowsChanges) {
  PassengerDisplay display;
  display.show();
  ASSERT_TRUE(pumpUntil([&] { return display.paints() > 0; }));
  display.showProgress(kStop5);
  const int before = display.paints();
  ASSERT_TRUE(pumpUntil([&] { return display.paints() > before; }));

  const int painted = display.paints();
  display.showProgress(kStop5);
  display.showProgress(RouteProgress(kStop5));
  pumpRounds();
  EXPECT_EQ(display.paints(), painted);

  // Told of a change, it paints at the next pump, never inside the call.
  display.showProgress({5, 10, RoutePhase::WaitingForSensor1, ""});
  EXPECT_EQ(display.paints(), painted);
  ASSERT_TRUE(pumpUntil([&] { return display.paints() > painted; }));
}

TEST(PassengerDisplay, F11SwitchesFullScreen) {
  PassengerDisplay display;
  display.show();
  QKeyEvent f11(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
  QCoreApplication::sendEvent(&display, &f11);
  EXPECT_TRUE(display.isFullScreen());
  QCoreApplication::sendEvent(&display, &f11);
  EXPECT_FALSE(display.isFullScreen());
}

TEST(PassengerDisplay, ItsTextScalesWithTheWindow) {
  PassengerDisplay display;
  display.showProgress(kStop5);
  int rows[2] = {};
  const QSize sizes[2] = {{640, 360}, {1280, 720}};
  for (int i = 0; i < 2; ++i) {
    display.resize(sizes[i]);
    QImage image(sizes[i], QImage::Format_RGB32);
    display.render(&image);
    rows[i] = headlineRows(image);
  }
  ASSERT_GT(rows[0], 10);
  EXPECT_NEAR(static_cast<double>(rows[1]) / rows[0], 2.0, 0.3);
}

// Full screen from the start on the chosen screen; F11 leaves a window on it.
TEST(PassengerDisplay, FillsTheChosenScreen) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  QWidget form;
  PassengerDisplay display;
  display.setFullScreenOn(screen);
  display.present(form);
  EXPECT_TRUE(display.isFullScreen());
  EXPECT_EQ(display.geometry(), screen->geometry());
  display.toggleFullScreen();
  EXPECT_FALSE(display.isFullScreen());
  EXPECT_NE(display.size(), screen->geometry().size());
  EXPECT_TRUE(screen->geometry().contains(display.geometry().center()));
}

class QtWindowDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::FormLayout layout;
    layout.caption = "Form1 of Tavrel";
    layout.clientWidth = 416;
    layout.clientHeight = 134;
    window.setUp(layout, form);
  }

  platform::qt::QtSerialControl serial;
  platform::qt::QtWindow window{serial};
  test_support::ScriptedForm form;
};

TEST_F(QtWindowDisplay, WithoutOneProgressIsIgnored) {
  window.showProgress(kStop5);
  window.show();
  EXPECT_EQ(window.passengerDisplay(), nullptr);
  int shown = 0;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    shown += top->isVisible() ? 1 : 0;
  }
  EXPECT_EQ(shown, 1);
  window.widget().hide();
}

TEST_F(QtWindowDisplay, ShowsBesideTheWindowAndShowsAnOpenBox) {
  window.addPassengerDisplay();
  PassengerDisplay& display = *window.passengerDisplay();
  window.show();
  EXPECT_TRUE(display.isVisible());
  EXPECT_FALSE(display.isFullScreen());
  EXPECT_FALSE(display.frameGeometry().intersects(window.widget().frameGeometry()));
  window.showProgress(kStop5);
  EXPECT_EQ(display.shown(), platform::displayTextFor(kStop5));

  platform::DisplayText whileOpen;
  test_support::BoxDeadline boxDeadline;
  QTimer finder;
  QObject::connect(&finder, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      whileOpen = display.shown();
      box->button(QMessageBox::Ok)->click();
    }
  });
  finder.start(10);
  ::testing::internal::CaptureStderr();
  window.messageBox("プレイコマンドが通りません");
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(whileOpen.box);
  EXPECT_EQ(platform::oneLine(whileOpen), "5 / 10 | route-announcer | プレイコマンドが通りません");
  EXPECT_EQ(display.shown(), platform::displayTextFor(kStop5));
  display.hide();
  window.widget().hide();
}

}  // namespace
