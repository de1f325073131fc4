#pragma once

#include <QWidget>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/api/window_services.h"
#include "platform/host/display_text.h"

class QScreen;

namespace platform {
class Trace;
}  // namespace platform

namespace platform::qt {

// The passenger display: a second top-level window that shows the audience
// what the route is doing, in text that scales with the window. What it shows
// changes only through showProgress and the boxes, and it repaints only then.
// F11 switches between full screen and a window.
class PassengerDisplay final : public QWidget {
 public:
  PassengerDisplay();

  // Each change of what it shows is traced as "display: " and its one line.
  void setTrace(Trace* trace) { trace_ = trace; }
  // Full screen on that screen when it is shown; nullptr: a window.
  void setFullScreenOn(QScreen* screen) { fullScreenOn_ = screen; }
  // Shows it, beside the given window when it is not full screen (below it
  // when there is no room beside it on that screen).
  void present(const QWidget& beside);

  void showProgress(const RouteProgress& progress);
  // While boxes are open the display shows the latest one instead of the route.
  void openBox(std::string_view title, std::string_view prompt);
  void closeBox();

  const DisplayText& shown() const { return state_.shown(); }
  // Paint events handled so far.
  int paints() const { return paints_; }
  void toggleFullScreen();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void fillScreen(const QScreen& on);
  // The title, accessible text and trace entry of what it shows; a repaint.
  void publish();

  DisplayState state_;
  Trace* trace_ = nullptr;
  QScreen* fullScreenOn_ = nullptr;
  int paints_ = 0;
};

}  // namespace platform::qt
