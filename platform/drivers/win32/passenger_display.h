#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/api/window_services.h"
#include "platform/host/display_text.h"

namespace platform {
class TraceSink;
}

namespace platform::win32 {

// The DPI hwnd is drawn at: its monitor's where Windows scales per monitor,
// else the system's (also for no window).
UINT dpiOf(HWND hwnd);

// One text of the display as it is drawn: in its box, in a face that has its
// glyphs, at the largest cell height up to its own at which it fits, and
// shortened with an ellipsis where even the smallest size did not fit.
struct PlacedText {
  std::wstring text;
  RECT box;
  std::wstring face;
  int pixels;  // the font's cell height
  bool bold;
  COLORREF color;
  UINT format;  // DrawTextW's
};
// The passenger display: a second top-level window that shows the audience
// what the route is doing, drawn with GDI in text that scales with the
// window. What it shows changes only through showProgress and the boxes, and
// it is invalidated only then: for a box at once, for a record at the pump
// (atPump) where DisplayState says it is due, never inside showProgress. F11
// switches between full screen and a window.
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
  void setTrace(TraceSink* trace) { trace_ = trace; }
  // Shows it beside the given window, or full screen.
  void present(HWND beside);

  void showProgress(const RouteProgress& progress);
  // Called by the window at every pump, before it dispatches, with its clock
  // in ms: invalidates it for a record that is due.
  void atPump(std::uint64_t nowMs);
  // While boxes are open the display shows the latest one instead of the route.
  void openBox(std::string_view title, std::string_view prompt);
  void closeBox();

  HWND hwnd() const { return hwnd_; }
  const DisplayText& shown() const { return state_.shown(); }
  // WM_PAINTs handled so far, and what the last one drew.
  int paints() const { return paints_; }
  const DisplayText& painted() const { return painted_; }
  void toggleFullScreen();

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void publish();
  void invalidate();
  void paint(HDC dc, const RECT& area, const std::vector<PlacedText>& texts);

  HWND hwnd_ = nullptr;
  DisplayState state_;
  TraceSink* trace_ = nullptr;
  int fullScreenOn_ = 0;
  bool fullScreen_ = false;
  RECT windowedFrame_{};
  int paints_ = 0;
  DisplayText painted_;
};

// The monitors, in the order Windows enumerates them; the rectangle of the
// n-th from 1, or false when there is none.
bool monitorRect(int n, RECT& rect);

// Every text of what is shown, laid out in a client area, measured on dc.
std::vector<PlacedText> layOut(HDC dc, const DisplayText& shown, const RECT& area);
// The window's client size at a DPI: 800 by 450 at 96, scaled as Form1 is.
SIZE windowedClientSize(UINT dpi);

}  // namespace platform::win32
