#include "display/passenger_display.h"

namespace display {

void PassengerDisplay::progress(const RouteProgress& progress) {
  if (state_.showProgress(progress)) {
    publish();
  }
}

void PassengerDisplay::boxOpened(std::string_view title, std::string_view prompt) {
  if (state_.openBox(title, prompt)) {
    publish();
    window_.invalidate();
  }
}

void PassengerDisplay::boxClosed() {
  if (state_.closeBox()) {
    publish();
    window_.invalidate();
  }
}

void PassengerDisplay::pump(std::uint64_t nowMs) {
  if (state_.repaintDue(nowMs)) {
    window_.invalidate();
  }
}

Picture PassengerDisplay::startPaint(Size size, TextMetrics& metrics) {
  ++paints_;
  painted_ = shown();
  return picture(size, metrics);
}

void PassengerDisplay::publish() {
  const std::string line = oneLine(shown());
  window_.retitle(title(), line);
  if (note_) {
    note_("display: " + line);
  }
}

}  // namespace display
