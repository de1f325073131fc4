#pragma once

#include <QFont>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

#include "display/passenger_display.h"

class QScreen;

namespace display::qt {

// The display's texts measured in Qt's fonts, on the screen's metrics.
class QtMetrics final : public TextMetrics {
 public:
  bool hasGlyphs(const std::string& face, std::string_view text) override;
  Size measure(const Font& font, std::string_view text, double wrapWidth) override;
};

// A display font as a QFont, and how a placed text is laid out
// (QPainter::drawText's flags).
QFont qtFont(const Font& font);
int qtFlags(const PlacedText& text);

// Faces with Japanese glyphs in the order the display prefers them, the
// usual ones of Linux first; the system's general font last, which is there
// wherever Qt runs.
std::vector<std::string> defaultFaces();

// The passenger display as a second top-level Qt window, painted on the
// window thread in paintEvent, when what it shows changes. F11 switches
// between full screen and a window.
class QtDisplay final : public QWidget, private DisplayWindow {
 public:
  // beside: the window it opens beside (Form1); fullScreenOn: the screen it
  // fills instead, or nullptr.
  explicit QtDisplay(const QWidget* beside = nullptr, QScreen* fullScreenOn = nullptr);

  // What follows the route.
  PassengerDisplay& core() { return core_; }
  const PassengerDisplay& core() const { return core_; }
  void toggleFullScreen();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void retitle(const std::string& title, const std::string& line) override;
  void invalidate() override { update(); }
  void present() override;
  void fillScreen(const QScreen& on);

  const QWidget* beside_;
  QScreen* fullScreenOn_;
  QtMetrics metrics_;
  PassengerDisplay core_;
};

}  // namespace display::qt
