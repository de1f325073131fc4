#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/api/window_services.h"
#include "platform/host/display_text.h"

namespace platform {
class Trace;
}

namespace platform::win32 {

// The passenger display: a second top-level window that shows the audience
// what the route is doing, drawn with GDI in text that scales with the
// window. What it shows changes only through showProgress and the boxes, and
// it is invalidated only then. F11 switches between full screen and a window.
class PassengerDisplay {
 public:
  PassengerDisplay() = default;
  PassengerDisplay(const PassengerDisplay&) = delete;
  PassengerDisplay& operator=(const PassengerDisplay&) = delete;
  ~PassengerDisplay();

  // Creates the window (hidden); false when it cannot be made.
  bool create();
  // Full screen on the monitor numbered from 1 when it is shown; 0: a window.
  void setFullScreenOn(int monitor) { fullScreenOn_ = monitor; }
  // Each change of what it shows is traced as "display: " and its one line.
  void setTrace(Trace* trace) { trace_ = trace; }
  // Shows it beside the given window, or full screen.
  void present(HWND beside);

  void showProgress(const RouteProgress& progress);
  // While boxes are open the display shows the latest one instead of the route.
  void openBox(std::string_view title, std::string_view prompt);
  void closeBox();

  HWND hwnd() const { return hwnd_; }
  const DisplayText& shown() const { return state_.shown(); }
  int paints() const { return paints_; }
  void toggleFullScreen();

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void publish();
  void paint(HDC dc, const RECT& area);

  HWND hwnd_ = nullptr;
  DisplayState state_;
  Trace* trace_ = nullptr;
  int fullScreenOn_ = 0;
  bool fullScreen_ = false;
  RECT windowedFrame_{};
  int paints_ = 0;
};

// The monitors, in the order Windows enumerates them; the rectangle of the
// n-th from 1, or false when there is none.
bool monitorRect(int n, RECT& rect);

}  // namespace platform::win32
