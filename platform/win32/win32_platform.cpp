#include "platform/win32/win32_platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "platform/win32/serial_ports.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_serial_control.h"
#include "platform/win32/win32_window.h"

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

// The box as it reads, for standard error: the title on one line, then the
// text with its line breaks (CR LF or LF) as the box shows them.
void copyBoxToStderr(std::string_view title, std::string_view prompt) {
  std::string text(title);
  text += '\n';
  for (std::size_t i = 0; i < prompt.size(); ++i) {
    if (prompt[i] == '\r' && i + 1 < prompt.size() && prompt[i + 1] == '\n') {
      continue;
    }
    text += prompt[i];
  }
  while (text.size() > title.size() + 1 && text.back() == '\n') {
    text.pop_back();
  }
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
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

std::string Win32Platform::portName(int port) {
  return toUtf8(serialPortName(port));
}

struct Win32Platform::Impl {
  Win32SerialControl serial;
  Win32Window window{serial};
};

Win32Platform::Win32Platform() : impl_(std::make_unique<Impl>()) {
  // Sleep(10) lasts 10 ms, not the 15.6 ms of the default timer; endProgram undoes it.
  timeBeginPeriod(1);
  impl_->window.setBoxCopy(copyBoxToStderr);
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
    return kExitCannotStart;
  }
  impl_->serial.attach(&form);
  impl_->serial.onFailure([this](const SerialFailure& failure) {
    impl_->window.messageBox(failure.report);
    impl_->window.endProgram(failure.kind == SerialFailure::Kind::OpenFailed ? kExitPortFailure
                                                                             : kExitLineLost);
  });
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
