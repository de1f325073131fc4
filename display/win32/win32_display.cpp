#include "display/win32/win32_display.h"

#include <algorithm>
#include <cmath>

#include "display/placement.h"
#include "platform/drivers/win32/font_faces.h"
#include "platform/drivers/win32/top_window.h"
#include "platform/os/windows/wide_text.h"

namespace display::win32 {

namespace {

using platform::win32::dpiOf;
using platform::win32::toUtf8;
using platform::win32::toWide;

constexpr wchar_t kDisplayClass[] = L"route-announcer passenger display";
constexpr DWORD kWindowedStyle = WS_OVERLAPPEDWINDOW;
// The most memory a repaint's off-screen band takes.
constexpr int kBandBytes = 4 << 20;

COLORREF gdiColor(Color color) {
  return RGB(color.red, color.green, color.blue);
}

double scaleOf(HWND hwnd) {
  return static_cast<double>(dpiOf(hwnd)) / USER_DEFAULT_SCREEN_DPI;
}

// A GDI object selected into a DC for as long as it lives, then deleted
// (stock objects are not).
class Selected {
 public:
  Selected(HDC dc, HGDIOBJ object, bool owned = true)
      : dc_(dc), object_(object), owned_(owned), before_(SelectObject(dc, object)) {}
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;
  ~Selected() {
    SelectObject(dc_, before_);
    if (owned_) {
      DeleteObject(object_);
    }
  }

 private:
  HDC dc_;
  HGDIOBJ object_;
  bool owned_;
  HGDIOBJ before_;
};

class GdiPainter final : public Painter {
 public:
  GdiPainter(HDC dc, double scale) : dc_(dc), scale_(scale) { SetBkMode(dc_, TRANSPARENT); }

  void fill(const Rect& rect, Color color) override {
    const RECT area = deviceRect(rect, scale_);
    HBRUSH brush = CreateSolidBrush(gdiColor(color));
    FillRect(dc_, &area, brush);
    DeleteObject(brush);
  }

  void shape(const Shape& shape) override {
    const RECT r = deviceRect(shape.rect, scale_);
    const int penWidth = std::max(1, static_cast<int>(std::lround(shape.outlineWidth * scale_)));
    const Selected pen(dc_,
                       shape.outline ? CreatePen(PS_SOLID, penWidth, gdiColor(*shape.outline))
                                     : GetStockObject(NULL_PEN),
                       shape.outline.has_value());
    const Selected brush(
        dc_, shape.fill ? CreateSolidBrush(gdiColor(*shape.fill)) : GetStockObject(NULL_BRUSH),
        shape.fill.has_value());
    switch (shape.kind) {
      case Shape::Kind::Line: {
        const auto at = [&](double v) { return static_cast<int>(std::lround(v * scale_)); };
        MoveToEx(dc_, at(shape.rect.left), at(shape.rect.top), nullptr);
        LineTo(dc_, at(shape.rect.right()), at(shape.rect.bottom()));
        break;
      }
      case Shape::Kind::Ellipse:
        Ellipse(dc_, r.left, r.top, r.right, r.bottom);
        break;
      case Shape::Kind::RoundedRect: {
        const int corner = static_cast<int>(std::lround(2 * shape.cornerRadius * scale_));
        RoundRect(dc_, r.left, r.top, r.right, r.bottom, corner, corner);
        break;
      }
    }
  }

  void text(const PlacedText& text) override {
    const Selected font(dc_, createFont(text.font, scale_));
    SetTextColor(dc_, gdiColor(text.color));
    RECT box = deviceRect(text.rect, scale_);
    const std::wstring wide = toWide(text.text);
    DrawTextW(dc_, wide.c_str(), static_cast<int>(wide.size()), &box, drawFormat(text));
  }

 private:
  HDC dc_;
  double scale_;
};

struct MonitorSearch {
  int wanted = 0;
  int seen = 0;
  RECT rect{};
  bool found = false;
};

BOOL CALLBACK noteMonitor(HMONITOR, HDC, LPRECT rect, LPARAM data) {
  auto* search = reinterpret_cast<MonitorSearch*>(data);
  if (++search->seen == search->wanted) {
    search->rect = *rect;
    search->found = true;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

RECT deviceRect(const Rect& rect, double scale) {
  return {static_cast<LONG>(std::floor(rect.left * scale)),
          static_cast<LONG>(std::floor(rect.top * scale)),
          static_cast<LONG>(std::ceil(rect.right() * scale)),
          static_cast<LONG>(std::ceil(rect.bottom() * scale))};
}

HFONT createFont(const Font& font, double scale) {
  LOGFONTW logical{};
  // A negative height is the em's, as Qt's pixel size is.
  logical.lfHeight = -std::max(1, static_cast<int>(std::lround(font.pixels * scale)));
  logical.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
  logical.lfCharSet = DEFAULT_CHARSET;
  logical.lfQuality = CLEARTYPE_QUALITY;
  logical.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
  const std::wstring face = toWide(font.face);
  face.copy(logical.lfFaceName, std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
  return CreateFontIndirectW(&logical);
}

UINT drawFormat(const PlacedText& text) {
  const UINT across = text.centred ? DT_CENTER : DT_LEFT;
  return DT_NOPREFIX | across | (text.wrapped ? DT_WORDBREAK | DT_TOP : DT_SINGLELINE | DT_VCENTER);
}

bool GdiMetrics::hasGlyphs(const std::string& face, std::string_view text) {
  return platform::win32::faceHasGlyphs(toWide(face), toWide(text));
}

Size GdiMetrics::measure(const Font& font, std::string_view text, double wrapWidth) {
  const Selected selected(dc_, createFont(font, scale_));
  constexpr LONG kUnbounded = 1 << 24;
  // Measured no wider than the pixels it is drawn in: wrapped there, it
  // takes no more lines.
  RECT needed{0, 0, wrapWidth > 0 ? static_cast<LONG>(std::floor(wrapWidth * scale_)) : kUnbounded,
              0};
  const std::wstring wide = toWide(text);
  DrawTextW(dc_, wide.c_str(), static_cast<int>(wide.size()), &needed,
            DT_CALCRECT | DT_NOPREFIX | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  return {(needed.right - needed.left) / scale_, (needed.bottom - needed.top) / scale_};
}

std::vector<std::string> defaultFaces() {
  std::vector<std::string> faces;
  for (const std::wstring_view face : platform::win32::kJapaneseFaces) {
    faces.push_back(toUtf8(std::wstring(face)));
  }
  return faces;
}

SIZE windowedClientSize(UINT dpi) {
  return {MulDiv(kWindowedWidth, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
          MulDiv(kWindowedHeight, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
}

bool monitorRect(int n, RECT& rect) {
  MonitorSearch search;
  search.wanted = n;
  EnumDisplayMonitors(nullptr, nullptr, noteMonitor, reinterpret_cast<LPARAM>(&search));
  if (search.found) {
    rect = search.rect;
  }
  return search.found;
}

Win32Display::Win32Display() : core_(*this, defaultFaces()) {}

Win32Display::~Win32Display() {
  if (hwnd_ != nullptr) {
    DestroyWindow(hwnd_);
  }
}

bool Win32Display::create(std::function<HWND()> form, int fullScreenOn) {
  form_ = std::move(form);
  fullScreenOn_ = fullScreenOn;
  if (!platform::win32::registerTopWindowClass(kDisplayClass, windowProc, nullptr)) {
    return false;
  }
  hwnd_ = CreateWindowExW(0, kDisplayClass, L"Passenger display", kWindowedStyle, CW_USEDEFAULT,
                          CW_USEDEFAULT, kWindowedWidth, kWindowedHeight, nullptr, nullptr,
                          GetModuleHandleW(nullptr), this);
  if (hwnd_ == nullptr) {
    return false;
  }
  // What it shows before the first record; traced only once it changes.
  retitle(core_.title(), {});
  return true;
}

void Win32Display::retitle(const std::string& title, const std::string&) {
  if (hwnd_ != nullptr) {
    SetWindowTextW(hwnd_, toWide(title).c_str());
  }
}

void Win32Display::invalidate() {
  // Drawn at the next dispatch of WM_PAINT, a box's own loop included.
  if (hwnd_ != nullptr) {
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
}

void Win32Display::present() {
  if (HWND beside = form_ ? form_() : nullptr; beside != nullptr) {
    // As large as Form1 is scaled, on the monitor Form1 is on, beside it.
    const UINT dpi = dpiOf(beside);
    const SIZE client = windowedClientSize(dpi);
    RECT frame{0, 0, client.cx, client.cy};
    AdjustWindowRectEx(&frame, kWindowedStyle, FALSE, 0);
    RECT form{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetWindowRect(beside, &form) &&
        GetMonitorInfoW(MonitorFromWindow(beside, MONITOR_DEFAULTTONEAREST), &monitor)) {
      const RECT& w = monitor.rcWork;
      const PixelRect at =
          placeBeside({form.left, form.top, form.right - form.left, form.bottom - form.top},
                      frame.right - frame.left, frame.bottom - frame.top,
                      {w.left, w.top, w.right - w.left, w.bottom - w.top},
                      MulDiv(kGapPixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI));
      SetWindowPos(hwnd_, nullptr, at.left, at.top, at.width, at.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  if (fullScreenOn_ > 0) {
    toggleFullScreen();
  }
  UpdateWindow(hwnd_);
}

void Win32Display::toggleFullScreen() {
  if (!fullScreen_) {
    RECT screen{};
    if (!monitorRect(fullScreenOn_ > 0 ? fullScreenOn_ : 1, screen)) {
      HMONITOR monitor = MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST);
      MONITORINFO info{};
      info.cbSize = sizeof info;
      GetMonitorInfoW(monitor, &info);
      screen = info.rcMonitor;
    }
    GetWindowRect(hwnd_, &windowedFrame_);
    SetWindowLongPtrW(hwnd_, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    SetWindowPos(hwnd_, HWND_TOP, screen.left, screen.top, screen.right - screen.left,
                 screen.bottom - screen.top, SWP_FRAMECHANGED);
    fullScreen_ = true;
  } else {
    SetWindowLongPtrW(hwnd_, GWL_STYLE, kWindowedStyle | WS_VISIBLE);
    SetWindowPos(hwnd_, nullptr, windowedFrame_.left, windowedFrame_.top,
                 windowedFrame_.right - windowedFrame_.left,
                 windowedFrame_.bottom - windowedFrame_.top, SWP_FRAMECHANGED | SWP_NOZORDER);
    fullScreen_ = false;
  }
}

LRESULT CALLBACK Win32Display::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    // Messages come before CreateWindowExW returns the handle.
    static_cast<Win32Display*>(create->lpCreateParams)->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<Win32Display*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return self->handle(message, wParam, lParam);
}

void Win32Display::paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT area{};
  GetClientRect(hwnd_, &area);
  const double scale = scaleOf(hwnd_);
  const Size size{area.right / scale, area.bottom / scale};
  GdiMetrics metrics(dc, scale);
  const Picture picture = core_.startPaint(size, metrics);
  // Drawn off screen first, so that a repaint does not flicker, a band of
  // rows at a time, so that a full screen of 8K costs no more memory than
  // one of 1080p: each band draws the whole picture, clipped to its rows.
  const int width = std::max<int>(1, area.right);
  const int rows = std::clamp<int>(kBandBytes / (width * 4), 1, std::max<int>(1, area.bottom));
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, rows);
  const HGDIOBJ before = SelectObject(memory, bitmap);
  GdiPainter painter(memory, scale);
  for (int top = 0; top < area.bottom; top += rows) {
    SetViewportOrgEx(memory, 0, -top, nullptr);
    display::paint(picture, size, painter);
    BitBlt(dc, 0, top, width, std::min<int>(rows, area.bottom - top), memory, 0, top, SRCCOPY);
  }
  SelectObject(memory, before);
  DeleteObject(bitmap);
  DeleteDC(memory);
  EndPaint(hwnd_, &ps);
}

LRESULT Win32Display::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE:
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_F11) {
        toggleFullScreen();
        return 0;
      }
      break;
    case WM_CLOSE:
      // The route goes on without it; Form1 alone ends the program.
      ShowWindow(hwnd_, SW_HIDE);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

}  // namespace display::win32
