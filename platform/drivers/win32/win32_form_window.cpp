#include "platform/drivers/win32/win32_form_window.h"

#include <mmsystem.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/drivers/win32/font_faces.h"
#include "platform/drivers/win32/top_window.h"
#include "platform/host/steady_clock.h"
#include "platform/os/windows/wide_text.h"

namespace platform::win32 {

namespace {

// The one timer the host core sets (NativeWindow::setTimer).
constexpr UINT_PTR kHostTimer = 1;
// A pump takes what is waiting now, not an endless stream of new messages.
constexpr int kMessagesPerPump = 256;
constexpr int kFontPoints = 9;
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;

// Windows 10 1607 and later scale per monitor; older ones give the system DPI.
// Looked up at run time so that the exe still starts where they are missing.
template <typename Function>
Function user32Function(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

Problem cannotBeMade() {
  return Problem("the window cannot be made (error " + std::to_string(GetLastError()) + ")");
}

RECT frameFor(int clientWidth, int clientHeight, UINT dpi) {
  RECT rect{0, 0, clientWidth, clientHeight};
  using AdjustForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = user32Function<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
  if (adjustForDpi != nullptr) {
    adjustForDpi(&rect, kWindowStyle, FALSE, 0, dpi);
  } else {
    AdjustWindowRectEx(&rect, kWindowStyle, FALSE, 0);
  }
  return rect;
}

// Form1's labels show Latin text ("Label1", "Sensor Value(Hex)", hex digits)
// and may be given Japanese: a face with both where there is one, else one
// with the Latin letters at least. Never a face the font mapper picked for a
// character set, which may have no Latin letters at all.
constexpr std::wstring_view kLabelLatin = L"Label1 Sensor Value(Hex)0123456789ABCDEF:";
constexpr std::wstring_view kLabelJapanese = L"センサー受信回目";

HFONT createUiFont(UINT dpi) {
  const std::wstring face = chooseFace(
      kJapaneseFaces, std::wstring(kLabelLatin) + std::wstring(kLabelJapanese), kLabelLatin);
  const int height = -MulDiv(kFontPoints, static_cast<int>(dpi), 72);
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, face.c_str());
}

bool isBox(HWND hwnd) {
  wchar_t className[16] = {};
  GetClassNameW(hwnd, className, static_cast<int>(std::size(className)));
  // MessageBoxW's window is a dialog.
  return std::wstring_view(className) == L"#32770";
}

BOOL CALLBACK dismissBox(HWND hwnd, LPARAM) {
  // IDOK ends it as the OK button does.
  if (isBox(hwnd)) {
    PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
  }
  return TRUE;
}

struct TopBoxSearch {
  const std::vector<HWND>* known;
  HWND found = nullptr;
};

// The box that takes input now: its owners are disabled while it is up.
BOOL CALLBACK noteTopBox(HWND hwnd, LPARAM search) {
  auto* s = reinterpret_cast<TopBoxSearch*>(search);
  if (isBox(hwnd) && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) &&
      std::find(s->known->begin(), s->known->end(), hwnd) == s->known->end()) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

Win32FormWindow::Win32FormWindow(std::function<std::uint64_t()> clockMs)
    : clockMs_(clockMs ? std::move(clockMs) : steadyMs) {}

Win32FormWindow::~Win32FormWindow() {
  if (hwnd_ != nullptr) {
    DestroyWindow(hwnd_);
  }
  if (font_ != nullptr) {
    DeleteObject(font_);
  }
}

Problem Win32FormWindow::create(const FormLayout& layout, Events& events) {
  events_ = &events;
  layout_ = layout;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!registerTopWindowClass(kWindowClass, windowProc,
                              reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1))) {
    return cannotBeMade();
  }
  // Created at its size for 96 DPI, then sized again for the monitor it landed on.
  const RECT frame = frameFor(layout.clientWidth, layout.clientHeight, USER_DEFAULT_SCREEN_DPI);
  hwnd_ = CreateWindowExW(0, kWindowClass, toWide(layout.caption).c_str(), kWindowStyle,
                          CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                          frame.bottom - frame.top, nullptr, nullptr, instance, this);
  if (hwnd_ == nullptr) {
    return cannotBeMade();
  }
  label1_ = CreateWindowExW(0, L"STATIC", toWide(layout.label1Caption).c_str(), kLabelStyle, 0, 0,
                            0, 0, hwnd_, nullptr, instance, nullptr);
  label2_ = CreateWindowExW(0, L"STATIC", toWide(layout.label2Caption).c_str(), kLabelStyle, 0, 0,
                            0, 0, hwnd_, nullptr, instance, nullptr);
  dpi_ = dpiOf(hwnd_);
  const RECT scaledFrame = frameFor(scaled(layout.clientWidth), scaled(layout.clientHeight), dpi_);
  SetWindowPos(hwnd_, nullptr, 0, 0, scaledFrame.right - scaledFrame.left,
               scaledFrame.bottom - scaledFrame.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  layOut();
  return {};
}

std::optional<int> Win32FormWindow::takeStopRequest() {
  MSG message;
  if (hwnd_ != nullptr && PeekMessageW(&message, hwnd_, kStopRequest, kStopRequest, PM_REMOVE)) {
    return static_cast<int>(message.wParam);
  }
  return std::nullopt;
}

int Win32FormWindow::scaled(int pixels) const {
  return MulDiv(pixels, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
}

void Win32FormWindow::layOut() {
  HFONT font = createUiFont(dpi_);
  const auto place = [&](HWND label, const PixelRect& rect) {
    MoveWindow(label, scaled(rect.left), scaled(rect.top), scaled(rect.width), scaled(rect.height),
               TRUE);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  };
  place(label1_, layout_.label1);
  place(label2_, layout_.label2);
  if (font_ != nullptr) {
    DeleteObject(font_);
  }
  font_ = font;
}

LRESULT CALLBACK Win32FormWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr || self->hwnd_ != hwnd) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return self->handle(message, wParam, lParam);
}

LRESULT Win32FormWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      if (events_->closeRequested()) {
        ShowWindow(hwnd_, SW_HIDE);
      }
      return 0;
    case WM_TIMER:
      if (wParam == kHostTimer) {
        // One wait at a time: the core sets the next.
        KillTimer(hwnd_, kHostTimer);
        events_->timerDue();
        return 0;
      }
      break;
    case kWake:
      events_->woken();
      return 0;
    case kStopRequest:
      events_->stopRequested(static_cast<int>(wParam));
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The session ends once this returns: close the port while there is time.
      if (wParam != FALSE) {
        events_->stopRequested(SIGTERM);
      }
      return 0;
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wParam);
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      layOut();
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

void Win32FormWindow::dismissBoxes() {
  EnumThreadWindows(GetCurrentThreadId(), dismissBox, 0);
}

void Win32FormWindow::show() {
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
}

void Win32FormWindow::hide() {
  ShowWindow(hwnd_, SW_HIDE);
}

void Win32FormWindow::setLabel(Label which, std::string_view text) {
  SetWindowTextW(labelHwnd(which), toWide(text).c_str());
}

void Win32FormWindow::runBox(std::string_view title, std::string_view prompt) {
  // Owned by the box it opens over, else by Form1: only the top box takes
  // input, and OK on a box below cannot end it while one above is up.
  HWND owner = hwnd_ != nullptr && IsWindowVisible(hwnd_) ? hwnd_ : nullptr;
  if (!boxes_.empty()) {
    TopBoxSearch search{&boxes_};
    EnumThreadWindows(GetCurrentThreadId(), noteTopBox, reinterpret_cast<LPARAM>(&search));
    boxes_.back() = search.found;
    if (search.found != nullptr) {
      owner = search.found;
    } else {
      for (auto it = boxes_.rbegin(); it != boxes_.rend(); ++it) {
        if (*it != nullptr && IsWindow(*it)) {
          owner = *it;
          break;
        }
      }
    }
  }
  // This box's own window, once one opens over it.
  boxes_.push_back(nullptr);
  MessageBoxW(owner, toWide(prompt).c_str(), toWide(title).c_str(),
              MB_ICONSTOP | MB_OK | MB_SETFOREGROUND);
  boxes_.pop_back();
}

void Win32FormWindow::pumpPending() {
  MSG message;
  for (int i = 0; i < kMessagesPerPump && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&message);
    // Every window of this thread is Form1 or the passenger display.
    if (sensorKeys_ && message.message == WM_CHAR &&
        (message.wParam == '1' || message.wParam == '2')) {
      sensorKeys_(static_cast<int>(message.wParam - '0'));
    }
    DispatchMessageW(&message);
  }
}

void Win32FormWindow::postWake() {
  PostMessageW(hwnd_, kWake, 0, 0);
}

void Win32FormWindow::setTimer(std::uint32_t ms) {
  SetTimer(hwnd_, kHostTimer, std::max<UINT>(ms, USER_TIMER_MINIMUM), nullptr);
}

void Win32FormWindow::cancelTimer() {
  KillTimer(hwnd_, kHostTimer);
}

void Win32FormWindow::runLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void Win32FormWindow::exit(int status) {
  timeEndPeriod(1);
  // Nothing else may run: no destructors, no atexit handlers, no more events.
  std::_Exit(status);
}

void Win32FormWindow::sleep(std::uint32_t ms) {
  Sleep(ms);
}

std::uint32_t Win32FormWindow::tickCount() {
  return ::timeGetTime();
}

}  // namespace platform::win32
