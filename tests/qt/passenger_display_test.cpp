#include "platform/drivers/qt/passenger_display.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/display_text.h"
#include "platform/host/port_report.h"
#include "qt_host.h"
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
  std::uint64_t now = 5000;
  display.showProgress(kStop5);
  const int before = display.paints();
  display.atPump(now);
  display.atPump(now += platform::kDisplaySettleMs);
  ASSERT_TRUE(pumpUntil([&] { return display.paints() > before; }));
  EXPECT_EQ(display.painted(), platform::displayTextFor(kStop5));

  const int painted = display.paints();
  display.showProgress(kStop5);
  display.showProgress(RouteProgress(kStop5));
  display.atPump(now += 1000);
  display.atPump(now += 1000);
  pumpRounds();
  EXPECT_EQ(display.paints(), painted);

  // Told of a change, it paints at a pump once due, never inside the call.
  display.showProgress({5, 10, RoutePhase::WaitingForSensor1, ""});
  EXPECT_EQ(display.paints(), painted);
  display.atPump(now += 1);
  display.atPump(now + platform::kDisplaySettleMs - 1);
  pumpRounds();
  EXPECT_EQ(display.paints(), painted);
  display.atPump(now + platform::kDisplaySettleMs);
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

// Sensor 1 held when a stop's playback ends: the route passes through the
// wait in two pumps and writes the next stop's PLAY. The display draws neither
// inside showProgress nor for the passing wait, and draws the next stop only
// at a pump after its PLAY is on the line: its one paint in all that is stop 6.
TEST(PassengerDisplayOnTheRoute, DrawsAStopAfterItsPlayAndNeverThePassingWait) {
  std::uint64_t now = 1'000'000;
  test_support::QtHost qt([&] { return now; });
  platform::FormHost& window = qt.window;
  test_support::ScriptedForm form;
  platform::FormLayout layout;
  layout.clientWidth = 416;
  layout.clientHeight = 134;
  window.setUp(layout, form);
  qt.native.addPassengerDisplay();
  PassengerDisplay& display = *qt.native.passengerDisplay();
  window.show();
  ASSERT_TRUE(pumpUntil([&] { return display.paints() > 0; }));
  window.showProgress(kStop5);
  for (int pass = 0; pass < 20; ++pass) {
    window.doEvents();
    now += 10;
  }
  ASSERT_TRUE(pumpUntil([&] { return display.painted() == display.shown(); }));

  const RouteProgress stop6{6, 10, RoutePhase::Announcing, "nextis.mp3,6ban.mp3,6ban.mp3,desu.mp3"};
  const int before = display.paints();
  const int drawnHere = display.drawnOnWindowThread();
  // The end line was read; Play_list returns and the wait is told.
  window.showProgress({5, 10, RoutePhase::WaitingForSensor1, ""});
  EXPECT_EQ(display.paints(), before);
  window.doEvents();  // the wait's pump, then its sleep
  now += 10;
  pumpRounds();
  window.doEvents();  // sensor 1 is on: one more pump, then the next stop
  pumpRounds();
  EXPECT_EQ(display.paints(), before) << "the passing wait was drawn";
  window.showProgress(stop6);
  // Play_list writes the PLAY here, before it pumps; nothing was drawn yet.
  EXPECT_EQ(display.paints(), before);
  for (int pass = 0; pass < 20; ++pass) {
    window.doEvents();
    now += 10;
  }
  ASSERT_TRUE(pumpUntil([&] { return display.paints() > before; }));
  pumpRounds();
  EXPECT_EQ(display.paints(), before + 1);
  EXPECT_EQ(display.painted(), platform::displayTextFor(stop6));
  // Drawn off the window thread: the pump only copied the picture.
  EXPECT_EQ(display.drawnOnWindowThread(), drawnHere);

  // Stop 6 ends at once and the wait is told while stop 7's picture is being
  // drawn: that picture is never shown, nor the wait before it is due.
  window.showProgress({7, 10, RoutePhase::Announcing, "nextis.mp3,7ban.mp3,7ban.mp3,desu.mp3"});
  for (int pass = 0; pass < 11; ++pass) {
    window.doEvents();
    now += 10;
  }
  window.showProgress({7, 10, RoutePhase::WaitingForSensor1, ""});
  const int shown = display.paints();
  pumpUntil([] { return false; }, 200);
  EXPECT_EQ(display.paints(), shown);
  EXPECT_EQ(display.drawnOnWindowThread(), drawnHere);
  display.hide();
  qt.native.widget().hide();
}

// A family list without the first choices: names that are not installed
// come first, and the glyphs, not Qt's stand-in, decide.
TEST(PassengerDisplayFonts, TheChosenFamilyHasTheTextsGlyphsFromAListThatLacksTheFirstChoices) {
  const QString latin = QStringLiteral("Sensor Value(Hex) Announcing stop 5");
  const QString japanese = QString::fromUtf8("センサー1を待っています");
  EXPECT_FALSE(platform::qt::familyHasGlyphs(QStringLiteral("No Such Family At All"), latin));
  QString latinOnly;
  QString withJapanese;
  for (const QString& family : QFontDatabase::families()) {
    const bool hasLatin = platform::qt::familyHasGlyphs(family, latin);
    const bool hasKana = platform::qt::familyHasGlyphs(family, japanese);
    if (hasLatin && !hasKana && latinOnly.isEmpty()) {
      latinOnly = family;
    }
    if (hasLatin && hasKana && withJapanese.isEmpty()) {
      withJapanese = family;
    }
  }
  ASSERT_FALSE(latinOnly.isEmpty()) << "no family with Latin letters only is installed";
  {
    platform::qt::FamilyChoice choice({QStringLiteral("Noto Sans CJK JP (not here)"), latinOnly});
    EXPECT_EQ(choice.familyFor(latin), latinOnly);
    // No family here has the Japanese: the one with its Latin letters.
    EXPECT_EQ(choice.familyFor(QString::fromUtf8("停留所 5 を放送中")), latinOnly);
  }
  {
    platform::qt::FamilyChoice choice({QStringLiteral("Not Here"), QStringLiteral("Last Resort")});
    EXPECT_EQ(choice.familyFor(latin), QStringLiteral("Last Resort"));
  }
  ASSERT_FALSE(withJapanese.isEmpty()) << "no family with Japanese glyphs is installed";
  platform::qt::FamilyChoice choice(
      {QStringLiteral("IPAGothic (not here)"), latinOnly, withJapanese});
  EXPECT_EQ(choice.familyFor(japanese), withJapanese);
  EXPECT_EQ(choice.familyFor(latin), latinOnly);
  // The display draws with what it chose.
  PassengerDisplay display;
  display.setFamilies({QStringLiteral("Not Here"), latinOnly, withJapanese});
  display.showProgress({5, 10, RoutePhase::WaitingForSensor1, ""});
  platform::qt::FamilyChoice same({QStringLiteral("Not Here"), latinOnly, withJapanese});
  for (const platform::qt::PlacedText& text :
       platform::qt::layOut(display.shown(), QSizeF(800, 450), same)) {
    EXPECT_TRUE(platform::qt::familyHasGlyphs(text.font.family(), text.text))
        << text.text.toStdString();
  }
}

std::vector<platform::DisplayText> displayTexts() {
  using platform::displayTextFor;
  using platform::displayTextForBox;
  std::vector<platform::DisplayText> texts;
  texts.push_back(displayTextFor({}));
  texts.push_back(displayTextFor({0, 10, RoutePhase::Guidance, "annai.mp3"}));
  for (int stop = 1; stop <= 10; ++stop) {
    texts.push_back(displayTextFor(
        {stop, 10, RoutePhase::Announcing, "nextis.mp3,10ban.mp3,10ban.mp3,final.mp3"}));
    texts.push_back(displayTextFor({stop, 10, RoutePhase::WaitingForSensor1, ""}));
    texts.push_back(displayTextFor({stop, 10, RoutePhase::StopRequested, "tomari.mp3"}));
  }
  texts.push_back(displayTextFor({10, 10, RoutePhase::RouteDone, ""}));
  const RouteProgress six{6, 10, RoutePhase::WaitingForSensor1, ""};
  texts.push_back(displayTextForBox(six, "route-announcer", "プレイコマンドが通りません"));
  texts.push_back(
      displayTextForBox(six, "ＳＶＡ７起動失敗",
                        "SVA7ボードの応答を確認できません。\r\n"
                        "電源、ケーブル、ポート番号、スピード設定などを調べてみてください。"));
  texts.push_back(displayTextForBox(six, "route-announcer",
                                    platform::lineLostReport(3,
                                                             "/dev/serial/by-id/usb-1a86_USB_"
                                                             "Serial-if00-port0")));
  return texts;
}

// Every text's bounding box, as Qt lays it out in the chosen font on a device
// of each DPI, lies in its rect, at every window size and full screen.
TEST(PassengerDisplayFit, EveryTextLiesInsideItsRectAtEverySizeAndDpi) {
  const QSize sizes[] = {{800, 450},   {320, 180},   {640, 360},
                         {1280, 1024}, {1920, 1080}, {480, 800}};
  platform::qt::FamilyChoice families(platform::qt::defaultFamilies());
  const std::vector<platform::DisplayText> texts = displayTexts();
  int checked = 0;
  for (const qreal ratio : {1.0, 1.5, 2.0}) {  // 96, 144 and 192 DPI
    for (const QSize& size : sizes) {
      QImage device(size * ratio, QImage::Format_RGB32);
      device.setDevicePixelRatio(ratio);
      const QRectF window(QPointF(0, 0), QSizeF(size));
      for (const platform::DisplayText& text : texts) {
        for (const platform::qt::PlacedText& placed :
             platform::qt::layOut(text, QSizeF(size), families)) {
          const QRectF needed = QFontMetricsF(placed.font, &device)
                                    .boundingRect(placed.rect, placed.flags, placed.text);
          const std::string where = std::to_string(size.width()) + "x" +
                                    std::to_string(size.height()) + " @" + std::to_string(ratio) +
                                    " \"" + placed.text.toStdString() + "\"";
          constexpr qreal kSlack = 0.01;
          EXPECT_LE(needed.width(), placed.rect.width() + kSlack) << where;
          EXPECT_LE(needed.height(), placed.rect.height() + kSlack) << where;
          EXPECT_TRUE(window.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(placed.rect))
              << where;
          if (!placed.chip.isEmpty()) {
            EXPECT_TRUE(placed.chip.contains(placed.rect)) << where;
          }
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 3000);
}

// At the window's own size the headline stays whole on one line, the lost
// line's text is shortened with an ellipsis only where it must be.
TEST(PassengerDisplayFit, TheHeadlineStaysWholeAndALongBoxTextEndsInAnEllipsis) {
  platform::qt::FamilyChoice families(platform::qt::defaultFamilies());
  const platform::DisplayText waiting =
      platform::displayTextFor({6, 10, RoutePhase::WaitingForSensor1, ""});
  bool whole = false;
  for (const auto& placed : platform::qt::layOut(waiting, QSizeF(800, 450), families)) {
    whole = whole || placed.text == QString::fromUtf8(waiting.headline);
    EXPECT_FALSE(placed.text.endsWith(QChar(0x2026))) << placed.text.toStdString();
  }
  EXPECT_TRUE(whole);
  const std::vector<platform::DisplayText> texts = displayTexts();
  bool elided = false;
  for (const auto& placed : platform::qt::layOut(texts.back(), QSizeF(160, 90), families)) {
    elided = elided || placed.text.endsWith(QChar(0x2026));
  }
  EXPECT_TRUE(elided) << "the lost line's text at 160x90";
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

  test_support::QtHost qt;
  platform::FormHost& window = qt.window;
  test_support::ScriptedForm form;
};

TEST_F(QtWindowDisplay, WithoutOneProgressIsIgnored) {
  window.showProgress(kStop5);
  window.show();
  EXPECT_EQ(qt.native.passengerDisplay(), nullptr);
  int shown = 0;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    shown += top->isVisible() ? 1 : 0;
  }
  EXPECT_EQ(shown, 1);
  qt.native.widget().hide();
}

TEST_F(QtWindowDisplay, ShowsBesideTheWindowAndShowsAnOpenBox) {
  qt.native.addPassengerDisplay();
  PassengerDisplay& display = *qt.native.passengerDisplay();
  window.show();
  EXPECT_TRUE(display.isVisible());
  EXPECT_FALSE(display.isFullScreen());
  EXPECT_FALSE(display.frameGeometry().intersects(qt.native.widget().frameGeometry()));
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
  qt.native.widget().hide();
}

}  // namespace
