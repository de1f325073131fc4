#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_text.h"
#include "display/picture.h"
#include "platform/host/route_observer.h"

namespace display {

// What the display asks of its window in a toolkit.
class DisplayWindow {
 public:
  // Its title and its one-line text (for the accessible description), UTF-8.
  virtual void retitle(const std::string& title, const std::string& line) = 0;
  // A paint of the whole window at the next dispatch of the window's events.
  virtual void invalidate() = 0;
  // Shows it: full screen where it was asked for, else beside Form1 (placeBeside).
  virtual void present() = 0;

 protected:
  ~DisplayWindow() = default;
};

// The passenger display, free of any toolkit: it follows the route as an
// observer and tells its window when to retitle and repaint. What it shows
// changes only through the observer's calls, and it repaints only then: a
// box at once, a record at a pump where DisplayState says it is due, never
// inside progress. Its title, accessible text and trace follow each change.
class PassengerDisplay final : public platform::RouteObserver {
 public:
  // faces: the faces its texts are drawn in, in order of preference.
  PassengerDisplay(DisplayWindow& window, std::vector<std::string> faces)
      : window_(window), faces_(std::move(faces)) {}

  // Each change of what it shows goes to note as "display: " and its one line.
  void traceTo(std::function<void(std::string_view)> note) { note_ = std::move(note); }
  void setFaces(std::vector<std::string> faces) { faces_ = FaceChoice(std::move(faces)); }

  void formShown() override { window_.present(); }
  void progress(const RouteProgress& progress) override;
  void boxOpened(std::string_view title, std::string_view prompt) override;
  void boxClosed() override;
  void pump(std::uint64_t nowMs) override;

  const DisplayText& shown() const { return state_.shown(); }
  std::string title() const { return windowTitle(shown()); }
  // Every text and shape of what it shows in a window of that size.
  Picture picture(Size size, TextMetrics& metrics) {
    return compose(shown(), size, metrics, faces_);
  }
  // A paint begins: the picture of what it shows in a window of that size,
  // to be drawn with paint(). Paints are counted, with what the last one showed.
  Picture startPaint(Size size, TextMetrics& metrics);
  int paints() const { return paints_; }
  const DisplayText& painted() const { return painted_; }

 private:
  void publish();

  DisplayWindow& window_;
  DisplayState state_;
  FaceChoice faces_;
  std::function<void(std::string_view)> note_;
  int paints_ = 0;
  DisplayText painted_;
};

}  // namespace display
