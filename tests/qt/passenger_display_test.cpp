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
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "display/display_text.h"
#include "display/qt/qt_display.h"
#include "platform/host/port_report.h"
#include "qt_host.h"
#include "test_support.h"

namespace {

using display::qt::QtDisplay;
using platform::RoutePhase;
using platform::RouteProgress;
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
  QtDisplay display;
  display.core().progress(kStop5);
  EXPECT_EQ(display.accessibleName(), "Passenger display");
  EXPECT_EQ(display.accessibleDescription(),
            QString::fromUtf8("5 / 10 | 停留所 5 を放送中 | Announcing stop 5 | nextis.mp3, "
                              "5ban.mp3, 5ban.mp3, desu.mp3"));
  EXPECT_EQ(display.windowTitle(), "Passenger display: 5 / 10, Announcing stop 5");

  // Boxes over the route, the latest on top, then the route again.
  display.core().boxOpened("ＳＶＡ７起動失敗", "first\r\nline");
  display.core().boxOpened("route-announcer", "second");
  EXPECT_EQ(display.windowTitle(), "Passenger display: 5 / 10, route-announcer");
  EXPECT_EQ(display.accessibleDescription(), "5 / 10 | route-announcer | second");
  display.core().boxClosed();
  EXPECT_EQ(display.accessibleDescription(),
            QString::fromUtf8("5 / 10 | ＳＶＡ７起動失敗 | first / line"));
  display.core().boxClosed();
  EXPECT_EQ(display.core().shown(), display::displayTextFor(kStop5));
}

TEST(PassengerDisplay, RepaintsOnlyWhenWhatItShowsChanges) {
  QtDisplay display;
  display::PassengerDisplay& core = display.core();
  display.show();
  ASSERT_TRUE(pumpUntil([&] { return core.paints() > 0; }));
  std::uint64_t now = 5000;
  core.progress(kStop5);
  const int before = core.paints();
  core.pump(now);
  core.pump(now += display::kDisplaySettleMs);
  ASSERT_TRUE(pumpUntil([&] { return core.paints() > before; }));
  EXPECT_EQ(core.painted(), display::displayTextFor(kStop5));

  const int painted = core.paints();
  core.progress(kStop5);
  core.progress(RouteProgress(kStop5));
  core.pump(now += 1000);
  core.pump(now += 1000);
  pumpRounds();
  EXPECT_EQ(core.paints(), painted);

  // Told of a change, it paints at a pump once due, never inside the call.
  core.progress({5, 10, RoutePhase::WaitingForSensor1, ""});
  EXPECT_EQ(core.paints(), painted);
  core.pump(now += 1);
  core.pump(now + display::kDisplaySettleMs - 1);
  pumpRounds();
  EXPECT_EQ(core.paints(), painted);
  core.pump(now + display::kDisplaySettleMs);
  ASSERT_TRUE(pumpUntil([&] { return core.paints() > painted; }));
}

TEST(PassengerDisplay, F11SwitchesFullScreen) {
  QtDisplay display;
  display.show();
  QKeyEvent f11(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
  QCoreApplication::sendEvent(&display, &f11);
  EXPECT_TRUE(display.isFullScreen());
  QCoreApplication::sendEvent(&display, &f11);
  EXPECT_FALSE(display.isFullScreen());
}

TEST(PassengerDisplay, ItsTextScalesWithTheWindow) {
  QtDisplay display;
  display.core().progress(kStop5);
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
  QtDisplay display(&form, screen);
  display.core().formShown();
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
  QtDisplay display(&qt.native.widget());
  const display::PassengerDisplay& core = display.core();
  window.observe(&display.core());
  window.show();
  ASSERT_TRUE(pumpUntil([&] { return core.paints() > 0; }));
  window.showProgress(kStop5);
  for (int pass = 0; pass < 20; ++pass) {
    window.doEvents();
    now += 10;
  }
  ASSERT_TRUE(pumpUntil([&] { return core.painted() == core.shown(); }));

  const RouteProgress stop6{6, 10, RoutePhase::Announcing, "nextis.mp3,6ban.mp3,6ban.mp3,desu.mp3"};
  const int before = core.paints();
  // The end line was read; Play_list returns and the wait is told.
  window.showProgress({5, 10, RoutePhase::WaitingForSensor1, ""});
  EXPECT_EQ(core.paints(), before);
  window.doEvents();  // the wait's pump, then its sleep
  now += 10;
  pumpRounds();
  window.doEvents();  // sensor 1 is on: one more pump, then the next stop
  pumpRounds();
  EXPECT_EQ(core.paints(), before) << "the passing wait was drawn";
  window.showProgress(stop6);
  // Play_list writes the PLAY here, before it pumps; nothing was drawn yet.
  EXPECT_EQ(core.paints(), before);
  for (int pass = 0; pass < 20; ++pass) {
    window.doEvents();
    now += 10;
  }
  ASSERT_TRUE(pumpUntil([&] { return core.paints() > before; }));
  pumpRounds();
  EXPECT_EQ(core.paints(), before + 1);
  EXPECT_EQ(core.painted(), display::displayTextFor(stop6));

  // Stop 7 is drawn at the pump where it is due; the wait told after it is
  // not drawn before it is due, however long the events run meanwhile.
  window.showProgress({7, 10, RoutePhase::Announcing, "nextis.mp3,7ban.mp3,7ban.mp3,desu.mp3"});
  for (int pass = 0; pass < 11; ++pass) {
    window.doEvents();
    now += 10;
  }
  EXPECT_EQ(core.paints(), before + 2);
  window.showProgress({7, 10, RoutePhase::WaitingForSensor1, ""});
  pumpUntil([] { return false; }, 200);
  EXPECT_EQ(core.paints(), before + 2);
  display.hide();
  qt.native.widget().hide();
}

// A face list without the first choices: names that are not installed
// come first, and the glyphs, not Qt's stand-in, decide.
TEST(PassengerDisplayFonts, TheChosenFamilyHasTheTextsGlyphsFromAListThatLacksTheFirstChoices) {
  display::qt::QtMetrics metrics;
  const std::string latin = "Sensor Value(Hex) Announcing stop 5";
  const std::string japanese = "センサー1を待っています";
  EXPECT_FALSE(metrics.hasGlyphs("No Such Family At All", latin));
  std::string latinOnly;
  std::string withJapanese;
  for (const QString& family : QFontDatabase::families()) {
    const bool hasLatin = metrics.hasGlyphs(family.toStdString(), latin);
    const bool hasKana = metrics.hasGlyphs(family.toStdString(), japanese);
    if (hasLatin && !hasKana && latinOnly.empty()) {
      latinOnly = family.toStdString();
    }
    if (hasLatin && hasKana && withJapanese.empty()) {
      withJapanese = family.toStdString();
    }
  }
  ASSERT_FALSE(latinOnly.empty()) << "no family with Latin letters only is installed";
  {
    display::FaceChoice choice({"Noto Sans CJK JP (not here)", latinOnly});
    EXPECT_EQ(choice.faceFor(latin, metrics), latinOnly);
    // No family here has the Japanese: the one with its Latin letters.
    EXPECT_EQ(choice.faceFor("停留所 5 を放送中", metrics), latinOnly);
  }
  {
    display::FaceChoice choice({"Not Here", "Last Resort"});
    EXPECT_EQ(choice.faceFor(latin, metrics), "Last Resort");
  }
  ASSERT_FALSE(withJapanese.empty()) << "no family with Japanese glyphs is installed";
  display::FaceChoice choice({"IPAGothic (not here)", latinOnly, withJapanese});
  EXPECT_EQ(choice.faceFor(japanese, metrics), withJapanese);
  EXPECT_EQ(choice.faceFor(latin, metrics), latinOnly);
  // The display draws with what it chose.
  QtDisplay display;
  display.core().setFaces({"Not Here", latinOnly, withJapanese});
  display.core().progress({5, 10, RoutePhase::WaitingForSensor1, ""});
  for (const display::PlacedText& text : display.core().picture({800, 450}, metrics).texts) {
    EXPECT_TRUE(metrics.hasGlyphs(text.font.face, text.text)) << text.text;
  }
}

std::vector<display::DisplayText> displayTexts() {
  using display::displayTextFor;
  using display::displayTextForBox;
  std::vector<display::DisplayText> texts;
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

QRectF qtRect(const display::Rect& rect) {
  return {rect.left, rect.top, rect.width, rect.height};
}

// Every text's bounding box, as Qt lays it out in the chosen font on a device
// of each DPI, lies in its rect, at every window size and full screen.
TEST(PassengerDisplayFit, EveryTextLiesInsideItsRectAtEverySizeAndDpi) {
  const QSize sizes[] = {{800, 450},   {320, 180},   {640, 360},
                         {1280, 1024}, {1920, 1080}, {480, 800}};
  display::qt::QtMetrics metrics;
  display::FaceChoice faces(display::qt::defaultFaces());
  const std::vector<display::DisplayText> texts = displayTexts();
  int checked = 0;
  for (const qreal ratio : {1.0, 1.5, 2.0}) {  // 96, 144 and 192 DPI
    for (const QSize& size : sizes) {
      QImage device(size * ratio, QImage::Format_RGB32);
      device.setDevicePixelRatio(ratio);
      const QRectF window(QPointF(0, 0), QSizeF(size));
      for (const display::DisplayText& text : texts) {
        const display::Picture picture = display::compose(
            text, {static_cast<double>(size.width()), static_cast<double>(size.height())}, metrics,
            faces);
        std::vector<QRectF> chips;
        for (const display::Shape& shape : picture.shapes) {
          if (shape.kind == display::Shape::Kind::RoundedRect) {
            chips.push_back(qtRect(shape.rect));
          }
        }
        for (const display::PlacedText& placed : picture.texts) {
          const QRectF rect = qtRect(placed.rect);
          const QRectF needed = QFontMetricsF(display::qt::qtFont(placed.font), &device)
                                    .boundingRect(rect, display::qt::qtFlags(placed),
                                                  QString::fromStdString(placed.text));
          const std::string where = std::to_string(size.width()) + "x" +
                                    std::to_string(size.height()) + " @" + std::to_string(ratio) +
                                    " \"" + placed.text + "\"";
          constexpr qreal kSlack = 0.01;
          EXPECT_LE(needed.width(), rect.width() + kSlack) << where;
          EXPECT_LE(needed.height(), rect.height() + kSlack) << where;
          EXPECT_TRUE(window.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(rect)) << where;
          if (!chips.empty() && rect.top() >= chips.front().top()) {
            EXPECT_TRUE(std::any_of(chips.begin(), chips.end(), [&](const QRectF& chip) {
              return chip.contains(rect);
            })) << where;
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
  display::qt::QtMetrics metrics;
  display::FaceChoice faces(display::qt::defaultFaces());
  const display::DisplayText waiting =
      display::displayTextFor({6, 10, RoutePhase::WaitingForSensor1, ""});
  bool whole = false;
  for (const auto& placed : display::compose(waiting, {800, 450}, metrics, faces).texts) {
    whole = whole || placed.text == waiting.headline;
    EXPECT_FALSE(placed.text.ends_with("\u2026")) << placed.text;
  }
  EXPECT_TRUE(whole);
  const std::vector<display::DisplayText> texts = displayTexts();
  bool elided = false;
  for (const auto& placed : display::compose(texts.back(), {160, 90}, metrics, faces).texts) {
    elided = elided || placed.text.ends_with("\u2026");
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
  int shown = 0;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    shown += top->isVisible() ? 1 : 0;
  }
  EXPECT_EQ(shown, 1);
  qt.native.widget().hide();
}

TEST_F(QtWindowDisplay, ShowsBesideTheWindowAndShowsAnOpenBox) {
  QtDisplay display(&qt.native.widget());
  window.observe(&display.core());
  window.show();
  EXPECT_TRUE(display.isVisible());
  EXPECT_FALSE(display.isFullScreen());
  EXPECT_FALSE(display.frameGeometry().intersects(qt.native.widget().frameGeometry()));
  window.showProgress(kStop5);
  EXPECT_EQ(display.core().shown(), display::displayTextFor(kStop5));

  display::DisplayText whileOpen;
  test_support::BoxDeadline boxDeadline;
  QTimer finder;
  QObject::connect(&finder, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      whileOpen = display.core().shown();
      box->button(QMessageBox::Ok)->click();
    }
  });
  finder.start(10);
  ::testing::internal::CaptureStderr();
  window.messageBox("プレイコマンドが通りません");
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(whileOpen.box);
  EXPECT_EQ(display::oneLine(whileOpen), "5 / 10 | route-announcer | プレイコマンドが通りません");
  EXPECT_EQ(display.core().shown(), display::displayTextFor(kStop5));
  display.hide();
  qt.native.widget().hide();
}

}  // namespace
