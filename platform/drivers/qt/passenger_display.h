#pragma once

#include <QWidget>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/api/window_services.h"
#include "platform/host/display_text.h"

class QScreen;

namespace platform::qt {

// The passenger display: a second top-level window that shows the audience
// what the route is doing, in text that scales with the window. It draws the
// texts it is given (the host core decides them, and when). F11 switches between full screen and a
// window.
class PassengerDisplay final : public QWidget {
 public:
  PassengerDisplay();

  // Full screen on that screen when it is shown; nullptr: a window.
  void setFullScreenOn(QScreen* screen) { fullScreenOn_ = screen; }
  // Shows it, beside the given window when it is not full screen (below it
  // when there is no room beside it on that screen).
  void present(const QWidget& beside);

  // From now on it shows text, repainted at the next pump. The host core
  // tells it only what changed.
  void show(const DisplayText& text);
  using QWidget::show;

  const DisplayText& shown() const { return shown_; }
  // Paint events handled so far.
  int paints() const { return paints_; }
  void toggleFullScreen();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void fillScreen(const QScreen& on);
  // The title and accessible text of what it shows; a repaint.
  void publish();

  DisplayText shown_;
  QScreen* fullScreenOn_ = nullptr;
  int paints_ = 0;
};

}  // namespace platform::qt
