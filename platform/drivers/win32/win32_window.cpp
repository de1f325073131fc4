#include "platform/drivers/win32/win32_window.h"

#include <mmsystem.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/drivers/win32/font_faces.h"
#include "platform/drivers/win32/passenger_display.h"
#include "platform/drivers/win32/win32_serial_control.h"
#include "platform/host/notification_queue.h"
#include "platform/host/timer_grid.h"
#include "platform/host/trace.h"
#include "platform/os/windows/wide_text.h"

namespace platform::win32 {

namespace {

// While a message box is open its own loop runs, not our pumps: this timer
// makes it look at the line and Timer1's grid every 10 ms.
constexpr UINT_PTR kBoxPollTimer = 1;
constexpr UINT kBoxPollMs = 10;
// A pump takes what is waiting now, not an endless stream of new messages.
constexpr int kMessagesPerPump = 256;
constexpr int kFontPoints = 9;
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;

std::uint64_t steadyMs() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Windows 10 1607 and later scale per monitor; older ones give the system DPI.
// Looked up at run time so that the exe still starts where they are missing.
template <typename Function>
Function user32Function(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

UINT dpiOf(HWND hwnd) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = user32Function<GetDpiForWindowFunction>("GetDpiForWindow");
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

BOOL CALLBACK dismissBox(HWND hwnd, LPARAM) {
  wchar_t className[16] = {};
  GetClassNameW(hwnd, className, static_cast<int>(std::size(className)));
  // MessageBoxW's window is a dialog; IDOK ends it as the OK button does.
  if (std::wstring_view(className) == L"#32770") {
    PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
  }
  return TRUE;
}

}  // namespace

Win32Window::Win32Window(Win32SerialControl& serial, std::function<std::uint64_t()> clockMs)
    : serial_(serial), clockMs_(clockMs ? std::move(clockMs) : steadyMs) {}

Win32Window::~Win32Window() {
  display_.reset();
  if (hwnd_ != nullptr) {
    DestroyWindow(hwnd_);
  }
  if (font_ != nullptr) {
    DeleteObject(font_);
  }
}

void Win32Window::setTrace(Trace* trace) {
  trace_ = trace;
  if (display_) {
    display_->setTrace(trace);
  }
}

bool Win32Window::addPassengerDisplay(int monitor) {
  auto display = std::make_unique<PassengerDisplay>();
  display->setTrace(trace_);
  display->setFullScreenOn(monitor);
  if (!display->create()) {
    return false;
  }
  display_ = std::move(display);
  return true;
}

void Win32Window::showProgress(const RouteProgress& progress) {
  if (display_) {
    display_->showProgress(progress);
  }
}

bool Win32Window::setUp(const FormLayout& layout, FormEvents& form) {
  form_ = &form;
  layout_ = layout;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  // The exe's icon (resource 1) where it has one.
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.hIconSm = windowClass.hIcon;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return false;
  }
  // Created at its size for 96 DPI, then sized again for the monitor it landed on.
  const RECT frame = frameFor(layout.clientWidth, layout.clientHeight, USER_DEFAULT_SCREEN_DPI);
  hwnd_ = CreateWindowExW(0, kWindowClass, toWide(layout.caption).c_str(), kWindowStyle,
                          CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                          frame.bottom - frame.top, nullptr, nullptr, instance, this);
  if (hwnd_ == nullptr) {
    return false;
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
  setTimer1Enabled(false);
  return true;
}

int Win32Window::scaled(int pixels) const {
  return MulDiv(pixels, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
}

void Win32Window::layOut() {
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

LRESULT CALLBACK Win32Window::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr || self->hwnd_ != hwnd) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return self->handle(message, wParam, lParam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      if (unloadAfterBoxes_.holdWhileBoxes(0)) {
        // The box is modal: it goes first, as if OK was pressed, and the close follows.
        dismissBoxes();
      } else if (raiseUnload()) {
        ShowWindow(hwnd_, SW_HIDE);
      }
      return 0;
    case WM_TIMER:
      if (wParam == kBoxPollTimer) {
        // The queue raises what this finds through kDispatchNotifications.
        serial_.noticeArrivals();
        raiseTimer1IfDue();
        return 0;
      }
      break;
    case kDispatchNotifications:
      serial_.notifications().dispatch();
      return 0;
    case kStopRequest:
      unloadForSignal(static_cast<int>(wParam));
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The session ends once this returns: close the port while there is time.
      if (wParam != FALSE) {
        unloadForSignal(SIGTERM);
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

bool Win32Window::raiseUnload() {
  return unloadAfterBoxes_.raiseUnload(form_);
}

void Win32Window::unloadForSignal(int signal) {
  if (unloadAfterBoxes_.signalWaitsForBoxes(signal)) {
    dismissBoxes();
    return;
  }
  raiseUnload();
  endProgram(128 + signal);
}

void Win32Window::dismissBoxes() {
  EnumThreadWindows(GetCurrentThreadId(), dismissBox, 0);
}

void Win32Window::show() {
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
  if (display_) {
    display_->present(hwnd_);
  }
}

void Win32Window::setCaption(Label which, std::string_view text) {
  SetWindowTextW(labelHwnd(which), toWide(text).c_str());
}

void Win32Window::setTimer1Enabled(bool enabled) {
  // As with the control it stands for, an interval of 0 keeps the timer still.
  const bool was = timer1Enabled_;
  timer1Enabled_ = enabled && layout_.timer1IntervalMs > 0;
  if (timer1Enabled_ && !was) {
    timer1DueMs_ = clockMs_() + static_cast<std::uint64_t>(layout_.timer1IntervalMs);
  }
}

void Win32Window::raiseTimer1IfDue() {
  if (!timer1Enabled_) {
    return;
  }
  const std::uint64_t now = clockMs_();
  if (now < timer1DueMs_) {
    return;
  }
  // The next point is set before the handler runs, which may pump and come back here.
  timer1DueMs_ =
      nextTickDue(timer1DueMs_, now, static_cast<std::uint64_t>(layout_.timer1IntervalMs));
  if (form_ != nullptr) {
    form_->Timer1_Timer();
  }
}

void Win32Window::messageBox(std::string_view prompt, std::string_view title) {
  const std::string_view shownTitle = boxTitle(title);
  std::string text = boxForStderr(shownTitle, prompt);
  // A box while the port is open tells of the board or its line: the copy
  // says which device and settings that was, which the box leaves unsaid.
  if (const std::string line = serial_.openLine(); !line.empty()) {
    text += "route-announcer: " + line + "\n";
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  if (trace_ != nullptr) {
    trace_->box(shownTitle, prompt);
  }
  unloadAfterBoxes_.boxOpened();
  if (display_) {
    display_->openBox(shownTitle, prompt);
  }
  // MessageBoxW runs a loop of its own: this timer keeps the line and Timer1
  // looked at, and kDispatchNotifications raises what the queue holds.
  const UINT_PTR poll = SetTimer(hwnd_, kBoxPollTimer, kBoxPollMs, nullptr);
  const HWND owner = hwnd_ != nullptr && IsWindowVisible(hwnd_) ? hwnd_ : nullptr;
  {
    const NotificationQueue::Box open(serial_.notifications());
    MessageBoxW(owner, toWide(prompt).c_str(), toWide(shownTitle).c_str(),
                MB_ICONSTOP | MB_OK | MB_SETFOREGROUND);
  }
  const std::optional<int> request = unloadAfterBoxes_.boxClosed();
  if (!unloadAfterBoxes_.boxesOpen() && poll != 0) {
    KillTimer(hwnd_, kBoxPollTimer);
  }
  if (display_) {
    display_->closeBox();
  }
  if (request) {
    // Not now: the code that showed the box runs first, and a failure ends
    // there with its own status. Otherwise the next pump goes on to this.
    if (*request == 0) {
      PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    } else {
      PostMessageW(hwnd_, kStopRequest, static_cast<WPARAM>(*request), 0);
    }
  }
}

void Win32Window::doEvents() {
  // The line first: a sensor report that came in during the sleep is then
  // seen by a Timer1 tick of this same pump, not the next one.
  serial_.noticeArrivals();
  const NotificationQueue::Pump pump(serial_.notifications());
  if (display_) {
    display_->atPump(clockMs_());
  }
  MSG message;
  for (int i = 0; i < kMessagesPerPump && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  raiseTimer1IfDue();
}

void Win32Window::endProgram(int status) {
  serial_.release();
  if (trace_ != nullptr) {
    trace_->end("end, status " + std::to_string(status));
  }
  std::fflush(stdout);
  std::fflush(stderr);
  timeEndPeriod(1);
  // Nothing else may run: no destructors, no atexit handlers, no more events.
  std::_Exit(status);
}

void Win32Window::sleep(std::uint32_t ms) {
  Sleep(ms);
}

std::uint32_t Win32Window::timeGetTime() {
  return ::timeGetTime();
}

}  // namespace platform::win32
