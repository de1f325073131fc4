#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/api/window_services.h"
#include "platform/host/display_text.h"

class QPainter;
class QScreen;

namespace platform {
class TraceSink;
}  // namespace platform

namespace platform::qt {

// One text of the display as it is drawn: in its rect, in a family that has
// its glyphs, at the largest pixel size up to its own at which it fits, and
// shortened with an ellipsis where even the smallest size did not fit. chip:
// the rounded box drawn behind it (a file's), empty for none.
struct PlacedText {
  QString text;
  QRectF rect;
  QFont font;
  int flags;  // QPainter::drawText's
  QColor color;
  QRectF chip;
};

// Families with Japanese glyphs in the order the display prefers them, the
// usual ones of Linux first; the system's general font last, which is there
// wherever Qt runs.
QStringList defaultFamilies();
// Whether family is installed as itself (not a stand-in Qt picked) and has a
// glyph for every character of text.
bool familyHasGlyphs(const QString& family, const QString& text);

// The family for each text: the first of the list with all its glyphs, else
// the first with its Latin ones, else the last of the list. Each text is
// looked up once.
class FamilyChoice {
 public:
  explicit FamilyChoice(QStringList families);
  QString familyFor(const QString& text);

 private:
  QStringList families_;
  QHash<QString, QString> chosen_;
};

// Every text of what is shown, laid out in a window of that size.
std::vector<PlacedText> layOut(const DisplayText& shown, const QSizeF& size,
                               FamilyChoice& families);

// Draws what is shown, every text as layOut places it, in a window of that size.
void drawDisplay(QPainter& painter, const DisplayText& shown, const QSizeF& size,
                 FamilyChoice& families);

// The largest picture the display draws off the window thread, in device
// pixels: a larger window shows it scaled up by a whole factor.
inline constexpr QSize kMostFramePixels{1920, 1080};

// The passenger display: a second top-level window that shows the audience
// what the route is doing, in text that scales with the window. What it shows
// changes only through showProgress and the boxes, and it repaints only then:
// a box at once, a record at the pump (atPump) where DisplayState says it is
// due, never inside showProgress. A record's picture is drawn by a thread of
// its own at low priority, and the window thread only copies it to the
// window; a box, a new size and the first paint are drawn on the window
// thread. F11 switches between full screen and a window.
class PassengerDisplay final : public QWidget {
 public:
  PassengerDisplay();
  ~PassengerDisplay() override;

  // Each change of what it shows is traced as "display: " and its one line.
  void setTrace(TraceSink* trace) { trace_ = trace; }
  // Full screen on that screen when it is shown; nullptr: a window.
  void setFullScreenOn(QScreen* screen) { fullScreenOn_ = screen; }
  // Shows it, beside the given window when it is not full screen (below it
  // when there is no room beside it), kept on that window's screen.
  void present(const QWidget& beside);

  void showProgress(const RouteProgress& progress);
  // Called by the window at every pump, before it dispatches, with its clock
  // in ms: asks for the repaint of a record that is due.
  void atPump(std::uint64_t nowMs);
  // While boxes are open the display shows the latest one instead of the route.
  void openBox(std::string_view title, std::string_view prompt);
  void closeBox();

  const DisplayText& shown() const { return state_.shown(); }
  // Paint events handled so far, and what the last one showed; of those, the
  // ones that drew the picture on the window thread rather than copying one.
  int paints() const { return paints_; }
  const DisplayText& painted() const { return painted_; }
  int drawnOnWindowThread() const { return drawnHere_; }
  void toggleFullScreen();
  // The families its texts' fonts are chosen from (defaultFamilies()).
  void setFamilies(QStringList families);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class Renderer;
  struct Frame;

  void fillScreen(const QScreen& on);
  // A picture the renderer finished: shown at the next paint if still current.
  void frameReady();
  // The title, accessible text and trace entry of what it shows; a repaint.
  void publish();

  DisplayState state_;
  TraceSink* trace_ = nullptr;
  QScreen* fullScreenOn_ = nullptr;
  int paints_ = 0;
  int drawnHere_ = 0;
  DisplayText painted_;
  FamilyChoice families_{defaultFamilies()};
  std::unique_ptr<Frame> frame_;
  std::unique_ptr<Renderer> renderer_;
};

}  // namespace platform::qt
