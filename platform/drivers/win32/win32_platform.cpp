#include "platform/drivers/win32/win32_platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>

#include "platform/api/exit_status.h"
#include "platform/drivers/win32/passenger_display.h"
#include "platform/drivers/win32/win32_serial_control.h"
#include "platform/drivers/win32/win32_window.h"
#include "platform/host/failure.h"
#include "platform/host/message_box.h"
#include "platform/host/trace.h"
#include "platform/os/windows/wide_text.h"
#include "version.h"

namespace platform::win32 {

namespace {

// The window the console's stop requests go to; set once it exists.
std::atomic<HWND> stopTarget{nullptr};

// Runs on a thread of its own that the system starts. The window thread takes
// the request up at its next pump or inside an open box.
BOOL WINAPI relayConsoleStop(DWORD event) {
  int signal = SIGTERM;
  switch (event) {
    case CTRL_C_EVENT:
      signal = SIGINT;
      break;
    case CTRL_BREAK_EVENT:
      signal = SIGTERM;
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The console is going away, as SIGHUP is for a terminal.
      signal = event == CTRL_CLOSE_EVENT ? 1 : SIGTERM;
      break;
    default:
      return FALSE;
  }
  const HWND target = stopTarget.load();
  if (target == nullptr) {
    return FALSE;
  }
  PostMessageW(target, kStopRequest, static_cast<WPARAM>(signal), 0);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // Returning would end the process now; the window thread ends it once the
    // port is closed, within the few seconds the system waits.
    Sleep(INFINITE);
  }
  return TRUE;
}

// ROUTE_ANNOUNCER_TRACE as UTF-8, read as UTF-16 so that any path reaches
// the trace; empty when unset.
std::string tracePathFromEnvironment() {
  const wchar_t* path = _wgetenv(L"ROUTE_ANNOUNCER_TRACE");
  return path != nullptr ? toUtf8(path) : std::string();
}

bool leadsSomewhere(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

void Win32Platform::attachStandardStreams() {
  const bool out = leadsSomewhere(STD_OUTPUT_HANDLE);
  const bool err = leadsSomewhere(STD_ERROR_HANDLE);
  if ((!out || !err) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (!out) {
      (void)std::freopen("CONOUT$", "w", stdout);
    }
    if (!err) {
      (void)std::freopen("CONOUT$", "w", stderr);
    }
  }
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

struct Win32Platform::Impl {
  Trace trace;
  Win32SerialControl serial;
  Win32Window window{serial};
};

Win32Platform::Win32Platform() : impl_(std::make_unique<Impl>()) {
  // Sleep(10) lasts 10 ms, not the 15.6 ms of the default timer; endProgram undoes it.
  timeBeginPeriod(1);
  if (const std::string path = tracePathFromEnvironment(); !path.empty()) {
    impl_->trace.open(path, Trace::limitsFromEnvironment());
    impl_->trace.note(std::string(kAppTitle) + " " + project::kVersion);
    impl_->serial.setTrace(&impl_->trace);
    impl_->window.setTrace(&impl_->trace);
  }
}

std::string Win32Platform::addPassengerDisplay(std::string_view screen) {
  int monitor = 0;
  if (!screen.empty()) {
    const auto [end, error] =
        std::from_chars(screen.data(), screen.data() + screen.size(), monitor);
    RECT rect{};
    if (error != std::errc() || end != screen.data() + screen.size() || monitor < 1 ||
        !monitorRect(monitor, rect)) {
      return "no screen \"" + std::string(screen) + "\" for the passenger display (screens are " +
             "numbered from 1)";
    }
  }
  if (!impl_->window.addPassengerDisplay(monitor)) {
    return "the passenger display cannot be made (error " + std::to_string(GetLastError()) + ")";
  }
  return {};
}

Win32Platform::~Win32Platform() {
  stopTarget.store(nullptr);
  timeEndPeriod(1);
}

WindowServices& Win32Platform::window() {
  return impl_->window;
}

SerialControl& Win32Platform::serial() {
  return impl_->serial;
}

int Win32Platform::run(FormEvents& form, const FormLayout& layout) {
  if (!impl_->window.setUp(layout, form)) {
    std::fprintf(stderr, "route-announcer: the window cannot be made (error %lu)\n",
                 GetLastError());
    return exit_status::kPortOrArguments;
  }
  impl_->serial.attach(&form);
  impl_->serial.onFailure(
      [this](const SerialFailure& failure) { reportAndEnd(impl_->window, failure); });
  const HWND hwnd = impl_->window.hwnd();
  impl_->serial.onWake([hwnd] { PostMessageW(hwnd, kDispatchNotifications, 0, 0); });
  stopTarget.store(impl_->window.hwnd());
  SetConsoleCtrlHandler(relayConsoleStop, TRUE);
  // Load shows the window and normally pumps events until the program ends.
  form.Form_Load();
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace platform::win32
