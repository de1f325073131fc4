#include "platform/drivers/win32/passenger_display.h"

#include <algorithm>
#include <map>

#include "platform/drivers/win32/font_faces.h"
#include "platform/host/trace_sink.h"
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

constexpr int kMinPixels = 8;
// The most memory a repaint's off-screen band takes.
constexpr int kBandBytes = 4 << 20;
constexpr wchar_t kEllipsis[] = L"\u2026";

// The face for a text: the first of the list with all its glyphs, else the
// first with its Latin ones. Asked once per text: it creates fonts to look.
const std::wstring& faceFor(const std::wstring& text) {
  static std::map<std::wstring, std::wstring> chosen;
  auto it = chosen.find(text);
  if (it == chosen.end()) {
    std::wstring latin;
    for (const wchar_t c : text) {
      if (c < 0x0250) {
        latin += c;
      }
    }
    it = chosen.emplace(text, chooseFace(kJapaneseFaces, text, latin)).first;
  }
  return it->second;
}

SIZE measure(HDC dc, const PlacedText& placed, int pixels, const std::wstring& text) {
  HFONT font = createFaceFont(placed.face, pixels, placed.bold);
  const HGDIOBJ before = SelectObject(dc, font);
  RECT needed{0, 0, placed.box.right - placed.box.left, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
            (placed.format & ~(DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT | DT_NOPREFIX);
  SelectObject(dc, before);
  DeleteObject(font);
  return {needed.right - needed.left, needed.bottom - needed.top};
}

bool fits(SIZE needed, const RECT& box) {
  return needed.cx <= box.right - box.left && needed.cy <= box.bottom - box.top;
}

// The largest size up to placed.pixels at which the text fits its box; at the
// smallest, the text shortened with an ellipsis until it does.
void fit(HDC dc, PlacedText& placed) {
  for (;;) {
    if (fits(measure(dc, placed, placed.pixels, placed.text), placed.box)) {
      return;
    }
    if (placed.pixels <= kMinPixels) {
      break;
    }
    placed.pixels = std::max(kMinPixels, placed.pixels * 9 / 10);
  }
  std::wstring text = placed.text;
  while (!text.empty()) {
    text.pop_back();
    while (!text.empty() && text.back() == L' ') {
      text.pop_back();
    }
    if (fits(measure(dc, placed, placed.pixels, text + kEllipsis), placed.box)) {
      break;
    }
  }
  placed.text = text + kEllipsis;
}

void draw(HDC dc, const PlacedText& placed) {
  if (placed.text.empty()) {
    return;
  }
  HFONT font = createFaceFont(placed.face, placed.pixels, placed.bold);
  const HGDIOBJ before = SelectObject(dc, font);
  SetTextColor(dc, placed.color);
  RECT box = placed.box;
  if ((placed.format & DT_SINGLELINE) == 0) {
    // DrawText centres one line only: the block of lines is centred here.
    const SIZE needed = measure(dc, placed, placed.pixels, placed.text);
    box.top += std::max(0L, ((box.bottom - box.top) - needed.cy) / 2);
  }
  DrawTextW(dc, placed.text.c_str(), static_cast<int>(placed.text.size()), &box,
            placed.format | DT_NOPREFIX);
  SelectObject(dc, before);
  DeleteObject(font);
}

}  // namespace

UINT dpiOf(HWND hwnd) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  // Windows 10 1607 and later scale per monitor; looked up at run time so
  // that the exe still starts where it is missing.
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow != nullptr && hwnd != nullptr) {
    if (const UINT dpi = getDpiForWindow(hwnd); dpi != 0) {
      return dpi;
    }
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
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
  if (beside != nullptr) {
    // As large as Form1 is scaled, on the monitor Form1 is on, and inside it.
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
                      MulDiv(8, static_cast<int>(dpi), 96));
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

void PassengerDisplay::atPump(std::uint64_t nowMs) {
  if (state_.repaintDue(nowMs) && hwnd_ != nullptr) {
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
}

void PassengerDisplay::openBox(std::string_view title, std::string_view prompt) {
  if (state_.openBox(title, prompt)) {
    publish();
    invalidate();
  }
}

void PassengerDisplay::closeBox() {
  if (state_.closeBox()) {
    publish();
    invalidate();
  }
}

void PassengerDisplay::invalidate() {
  // Drawn at the next dispatch of WM_PAINT, a box's own loop included.
  if (hwnd_ != nullptr) {
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
}

void PassengerDisplay::publish() {
  const std::string line = oneLine(shown());
  const std::string title = platform::windowTitle(shown());
  if (hwnd_ != nullptr) {
    SetWindowTextW(hwnd_, toWide(title).c_str());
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
      // Drawn off screen first, so that a repaint does not flicker, a band of
      // rows at a time, so that a full screen of 8K costs no more memory than
      // one of 1080p: each band draws the whole picture, clipped to its rows.
      const std::vector<PlacedText> texts = layOut(dc, shown(), area);
      const int width = std::max<int>(1, area.right);
      const int rows = std::clamp<int>(kBandBytes / (width * 4), 1, std::max<int>(1, area.bottom));
      HDC memory = CreateCompatibleDC(dc);
      HBITMAP bitmap = CreateCompatibleBitmap(dc, width, rows);
      const HGDIOBJ before = SelectObject(memory, bitmap);
      for (int top = 0; top < area.bottom; top += rows) {
        SetViewportOrgEx(memory, 0, -top, nullptr);
        paint(memory, area, texts);
        BitBlt(dc, 0, top, width, std::min<int>(rows, area.bottom - top), memory, 0, top, SRCCOPY);
      }
      SelectObject(memory, before);
      DeleteObject(bitmap);
      DeleteDC(memory);
      EndPaint(hwnd_, &ps);
      ++paints_;
      painted_ = shown();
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

std::vector<PlacedText> layOut(HDC dc, const DisplayText& shown, const RECT& area) {
  std::vector<PlacedText> placed;
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  // Every size follows the window's height, and the width where text is long.
  const int unit = std::max(1, std::min(height / 12, width / 20));
  const auto add = [&](const std::string& utf8, RECT box, int pixels, bool bold, COLORREF color,
                       UINT format) {
    if (utf8.empty()) {
      return;
    }
    PlacedText text{toWide(utf8), box, {}, pixels, bold, color, format};
    text.face = faceFor(text.text);
    fit(dc, text);
    placed.push_back(std::move(text));
  };
  // The counter's box is as tall as its font's line.
  const int stopPixels = unit * 3 / 2;
  add(shown.stop,
      RECT{area.left + unit, area.top + unit / 2, area.right - unit,
           area.top + unit / 2 + stopPixels},
      stopPixels, true, kAccent, DT_LEFT | DT_SINGLELINE);
  if (shown.stopCount > 0) {
    const int top = area.top + 2 * unit + unit / 4;
    const int cell = (width - 2 * unit) / shown.stopCount;
    for (int i = 1; i <= shown.stopCount; ++i) {
      const bool marked = i == shown.markedStop;
      add(std::to_string(i),
          RECT{area.left + unit + (i - 1) * cell + 2, top, area.left + unit + i * cell - 2,
               top + unit},
          unit * 2 / 3, marked, marked ? kBackground : kText,
          DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
  }
  // The headline on one line, as large as fits.
  add(shown.headline,
      RECT{area.left + unit, area.top + 4 * unit, area.right - unit, area.top + 7 * unit}, unit * 2,
      true, shown.box ? kAccent : kText, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // The line beneath, or a box's text, wrapped: up to four lines at the
  // nominal size for a box, one for the route.
  const int sublineBottom = shown.box ? area.bottom - unit / 2 : area.top + 10 * unit;
  add(shown.subline,
      RECT{area.left + unit, area.top + 7 * unit + unit / 4, area.right - unit, sublineBottom},
      unit, false, kText, DT_CENTER | DT_WORDBREAK);
  std::string files;
  for (const std::string& file : shown.files) {
    files += (files.empty() ? "" : "  ") + file;
  }
  add(files,
      RECT{area.left + unit, area.bottom - 2 * unit, area.right - unit, area.bottom - unit / 2},
      unit * 2 / 3, false, kDim, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
  return placed;
}

SIZE windowedClientSize(UINT dpi) {
  return {MulDiv(kWindowedWidth, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
          MulDiv(kWindowedHeight, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
}

void PassengerDisplay::paint(HDC dc, const RECT& area, const std::vector<PlacedText>& texts) {
  HBRUSH background = CreateSolidBrush(kBackground);
  FillRect(dc, &area, background);
  DeleteObject(background);
  SetBkMode(dc, TRANSPARENT);
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const int unit = std::max(1, std::min(height / 12, width / 20));
  // The strip of stops: one cell each, the current one filled.
  if (shown().stopCount > 0) {
    const int top = area.top + 2 * unit + unit / 4;
    const int cell = (width - 2 * unit) / shown().stopCount;
    for (int i = 1; i <= shown().stopCount; ++i) {
      RECT cellBox{area.left + unit + (i - 1) * cell + 2, top, area.left + unit + i * cell - 2,
                   top + unit};
      HBRUSH fill = CreateSolidBrush(i == shown().markedStop ? kAccent : kDim);
      FillRect(dc, &cellBox, fill);
      DeleteObject(fill);
    }
  }
  for (const PlacedText& text : texts) {
    draw(dc, text);
  }
}

}  // namespace platform::win32
