#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "display/passenger_display.h"

namespace display::win32 {

// The display's texts measured with GDI on dc, at scale device pixels to
// each of the display's own (the DPI over 96).
class GdiMetrics final : public TextMetrics {
 public:
  GdiMetrics(HDC dc, double scale) : dc_(dc), scale_(scale) {}
  bool hasGlyphs(const std::string& face, std::string_view text) override;
  Size measure(const Font& font, std::string_view text, double wrapWidth) override;

 private:
  HDC dc_;
  double scale_;
};

// A display rect in device pixels, at scale: grown outward to whole pixels,
// so that what fits the rect fits the pixels.
RECT deviceRect(const Rect& rect, double scale);
// A display font at scale, as GDI makes it (its em pixels high).
HFONT createFont(const Font& font, double scale);
// DrawTextW's format for a placed text.
UINT drawFormat(const PlacedText& text);

// Faces with Japanese glyphs in the order the display prefers them on
// Windows (platform/drivers/win32/font_faces.h).
std::vector<std::string> defaultFaces();

// The window's client size at a DPI: 800 by 450 at 96, scaled as Form1 is.
SIZE windowedClientSize(UINT dpi);

// The monitors, in the order Windows enumerates them; the rectangle of the
// n-th from 1, or false when there is none.
bool monitorRect(int n, RECT& rect);

// The passenger display as a second top-level window drawn with GDI on the
// window thread, at WM_PAINT, when what it shows changes. F11 switches
// between full screen and a window; closing it hides it for good.
class Win32Display final : private DisplayWindow {
 public:
  Win32Display();
  Win32Display(const Win32Display&) = delete;
  Win32Display& operator=(const Win32Display&) = delete;
  ~Win32Display();

  // Creates the window (hidden), to open beside the window form gives
  // (Form1) when it is shown, or full screen on the monitor numbered from 1
  // (0: a window); false when it cannot be made.
  bool create(std::function<HWND()> form, int fullScreenOn);

  // What follows the route.
  PassengerDisplay& core() { return core_; }
  const PassengerDisplay& core() const { return core_; }
  HWND hwnd() const { return hwnd_; }
  void toggleFullScreen();

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void paint();

  void retitle(const std::string& title, const std::string& line) override;
  void invalidate() override;
  void present() override;

  HWND hwnd_ = nullptr;
  std::function<HWND()> form_;
  int fullScreenOn_ = 0;
  bool fullScreen_ = false;
  RECT windowedFrame_{};
  PassengerDisplay core_;
};

}  // namespace display::win32
