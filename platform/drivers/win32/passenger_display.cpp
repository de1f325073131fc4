#include "platform/drivers/win32/passenger_display.h"

#include <algorithm>

#include "platform/host/trace.h"
#include "platform/os/windows/wide_text.h"

namespace platform::win32 {

namespace {

constexpr wchar_t kDisplayClass[] = L"route-announcer passenger display";
constexpr DWORD kWindowedStyle = WS_OVERLAPPEDWINDOW;
constexpr int kWindowedWidth = 800;
constexpr int kWindowedHeight = 450;
constexpr COLORREF kBackground = RGB(0x10, 0x18, 0x20);
constexpr COLORREF kText = RGB(0xF0, 0xF0, 0xF0);
constexpr COLORREF kAccent = RGB(0xFF, 0xB0, 0x20);
constexpr COLORREF kDim = RGB(0x70, 0x78, 0x80);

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

// A face with Japanese glyphs at a pixel height.
HFONT fontOfHeight(int pixels, bool bold) {
  return CreateFontW(-std::max(pixels, 6), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, L"MS UI Gothic");
}

void drawText(HDC dc, const std::string& utf8, RECT box, int pixels, bool bold, COLORREF color,
              UINT format) {
  if (utf8.empty()) {
    return;
  }
  HFONT font = fontOfHeight(pixels, bold);
  const HGDIOBJ before = SelectObject(dc, font);
  SetTextColor(dc, color);
  const std::wstring wide = toWide(utf8);
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &box,
            format | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(dc, before);
  DeleteObject(font);
}

}  // namespace

bool monitorRect(int n, RECT& rect) {
  MonitorSearch search;
  search.wanted = n;
  EnumDisplayMonitors(nullptr, nullptr, noteMonitor, reinterpret_cast<LPARAM>(&search));
  if (search.found) {
    rect = search.rect;
  }
  return search.found;
}

PassengerDisplay::~PassengerDisplay() {
  if (hwnd_ != nullptr) {
    DestroyWindow(hwnd_);
  }
}

bool PassengerDisplay::create() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.hIconSm = windowClass.hIcon;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kDisplayClass;
  if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return false;
  }
  hwnd_ = CreateWindowExW(0, kDisplayClass, L"Passenger display", kWindowedStyle, CW_USEDEFAULT,
                          CW_USEDEFAULT, kWindowedWidth, kWindowedHeight, nullptr, nullptr,
                          instance, this);
  if (hwnd_ == nullptr) {
    return false;
  }
  // What it shows before the first record; traced only once it changes.
  SetWindowTextW(hwnd_, toWide(platform::windowTitle(shown())).c_str());
  return true;
}

void PassengerDisplay::present(HWND beside) {
  RECT next{};
  if (beside != nullptr && GetWindowRect(beside, &next)) {
    SetWindowPos(hwnd_, nullptr, next.right + 8, next.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  if (fullScreenOn_ > 0) {
    toggleFullScreen();
  }
  UpdateWindow(hwnd_);
}

void PassengerDisplay::toggleFullScreen() {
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

void PassengerDisplay::showProgress(const RouteProgress& progress) {
  if (state_.showProgress(progress)) {
    publish();
  }
}

void PassengerDisplay::openBox(std::string_view title, std::string_view prompt) {
  if (state_.openBox(title, prompt)) {
    publish();
  }
}

void PassengerDisplay::closeBox() {
  if (state_.closeBox()) {
    publish();
  }
}

void PassengerDisplay::publish() {
  const std::string line = oneLine(shown());
  const std::string title = platform::windowTitle(shown());
  if (hwnd_ != nullptr) {
    SetWindowTextW(hwnd_, toWide(title).c_str());
    // Drawn at the next pump, which dispatches WM_PAINT; never from here.
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
  if (trace_ != nullptr) {
    trace_->note("display: " + line);
  }
}

LRESULT CALLBACK PassengerDisplay::windowProc(HWND hwnd, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    // Messages come before CreateWindowExW returns the handle.
    static_cast<PassengerDisplay*>(create->lpCreateParams)->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<PassengerDisplay*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return self->handle(message, wParam, lParam);
}

LRESULT PassengerDisplay::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      RECT area{};
      GetClientRect(hwnd_, &area);
      // Drawn off screen first, so that a repaint does not flicker.
      HDC memory = CreateCompatibleDC(dc);
      HBITMAP bitmap = CreateCompatibleBitmap(dc, area.right, area.bottom);
      const HGDIOBJ before = SelectObject(memory, bitmap);
      paint(memory, area);
      BitBlt(dc, 0, 0, area.right, area.bottom, memory, 0, 0, SRCCOPY);
      SelectObject(memory, before);
      DeleteObject(bitmap);
      DeleteDC(memory);
      EndPaint(hwnd_, &ps);
      ++paints_;
      return 0;
    }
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

void PassengerDisplay::paint(HDC dc, const RECT& area) {
  HBRUSH background = CreateSolidBrush(kBackground);
  FillRect(dc, &area, background);
  DeleteObject(background);
  SetBkMode(dc, TRANSPARENT);
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  // Every size follows the window's height, and the width where text is long.
  const int unit = std::max(1, std::min(height / 12, width / 20));
  RECT stopBox{area.left + unit, area.top + unit / 2, area.right - unit, area.top + 2 * unit};
  drawText(dc, shown().stop, stopBox, unit * 3 / 2, true, kAccent, DT_LEFT | DT_SINGLELINE);

  // The strip of stops: one cell each, the current one filled.
  if (shown().stopCount > 0) {
    const int top = area.top + 2 * unit + unit / 4;
    const int cell = (width - 2 * unit) / shown().stopCount;
    for (int i = 1; i <= shown().stopCount; ++i) {
      RECT cellBox{area.left + unit + (i - 1) * cell + 2, top, area.left + unit + i * cell - 2,
                   top + unit};
      const bool marked = i == shown().markedStop;
      HBRUSH fill = CreateSolidBrush(marked ? kAccent : kDim);
      FillRect(dc, &cellBox, fill);
      DeleteObject(fill);
      drawText(dc, std::to_string(i), cellBox, unit * 2 / 3, marked, marked ? kBackground : kText,
               DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
  }
  RECT headlineBox{area.left + unit, area.top + 4 * unit, area.right - unit, area.top + 7 * unit};
  drawText(dc, shown().headline, headlineBox, unit * 2, true, shown().box ? kAccent : kText,
           DT_CENTER | DT_WORDBREAK);
  RECT sublineBox{area.left + unit, area.top + 7 * unit, area.right - unit, area.top + 10 * unit};
  drawText(dc, shown().subline, sublineBox, unit, false, kText, DT_CENTER | DT_WORDBREAK);
  std::string files;
  for (const std::string& file : shown().files) {
    files += (files.empty() ? "" : "  ") + file;
  }
  RECT filesBox{area.left + unit, area.bottom - 2 * unit, area.right - unit, area.bottom};
  drawText(dc, files, filesBox, unit * 2 / 3, false, kDim, DT_CENTER | DT_SINGLELINE);
}

}  // namespace platform::win32
