#include "platform/drivers/win32/win32_platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <charconv>
#include <cstdio>

#include "display/win32/win32_display.h"
#include "i18n/catalog.h"
#include "platform/drivers/win32/win32_platform_impl.h"
#include "platform/host/message_box.h"
#include "platform/os/windows/wide_text.h"

namespace platform::win32 {

namespace {

bool leadsSomewhere(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Writes all of text to handle: to a console as UTF-16, to anything else as
// its bytes. False when it could not be written (a console this process is
// not attached to, a closed pipe).
bool writeText(HANDLE handle, std::string_view text) {
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = toWide(text);
    DWORD written = 0;
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
           written == wide.size();
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace

void Win32Platform::tell(std::string_view text, bool error) {
  const DWORD which = error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
  if (leadsSomewhere(which) && writeText(GetStdHandle(which), text)) {
    return;
  }
  // A GUI program started from a console has none of its own, nor that
  // console's handles unless they were redirected.
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    const bool written = console != INVALID_HANDLE_VALUE && writeText(console, text);
    if (console != INVALID_HANDLE_VALUE) {
      CloseHandle(console);
    }
    FreeConsole();
    if (written) {
      return;
    }
  }
  std::string shown(text);
  while (!shown.empty() && shown.back() == '\n') {
    shown.pop_back();
  }
  MessageBoxW(nullptr, toWide(shown).c_str(), toWide(kAppTitle).c_str(),
              (error ? MB_ICONSTOP : MB_ICONINFORMATION) | MB_OK | MB_SETFOREGROUND);
}

Win32Platform::Win32Platform() : Win32Platform(std::unique_ptr<PortDriver>()) {}

Win32Platform::Win32Platform(std::unique_ptr<PortDriver> port) {
  // Windows gives a GUI program no console, but a GUI program may be given
  // one anyway (Wine gives a console program's child its console).
  FreeConsole();
  // Held until the process ends, so that the installer and the uninstaller
  // can tell that the program runs, in this session or another one.
  for (const wchar_t* name : kRunningMutexNames) {
    (void)CreateMutexW(nullptr, FALSE, name);
  }
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Sleep(10) lasts 10 ms, not the 15.6 ms of the default timer; endProgram undoes it.
  timeBeginPeriod(1);
  // Made once standard error takes bytes as they are: the host starts the trace,
  // which may have something to say there.
  impl_ = std::make_unique<Impl>(std::move(port));
}

std::unique_ptr<Win32Platform> Win32Platform::withPort(std::unique_ptr<PortDriver> port,
                                                       std::function<void(int sensor)> sensorKeys,
                                                       std::string captionMark) {
  std::unique_ptr<Win32Platform> platform(new Win32Platform(std::move(port)));
  platform->impl_->native.onSensorKeys(std::move(sensorKeys));
  platform->impl_->captionMark = std::move(captionMark);
  return platform;
}

std::string Win32Platform::addPassengerDisplay(std::string_view screen) {
  int monitor = 0;
  if (!screen.empty()) {
    const auto [end, error] =
        std::from_chars(screen.data(), screen.data() + screen.size(), monitor);
    RECT rect{};
    if (error != std::errc() || end != screen.data() + screen.size() || monitor < 1 ||
        !::display::win32::monitorRect(monitor, rect)) {
      return i18n::trFormat(
          "no screen \"%s\" for the passenger display (screens are numbered from 1)", {screen});
    }
  }
  auto display = std::make_unique<::display::win32::Win32Display>();
  if (!display->create([this] { return impl_->native.hwnd(); }, monitor)) {
    return i18n::trFormat("the passenger display cannot be made (error %s)",
                          {std::to_string(GetLastError())});
  }
  if (TraceSink* trace = impl_->host.trace()) {
    display->core().traceTo([trace](std::string_view line) { trace->note(line); });
  }
  impl_->display = std::move(display);
  impl_->host.window().observe(&impl_->display->core());
  return {};
}

Win32Platform::~Win32Platform() {
  timeEndPeriod(1);
}

WindowServices& Win32Platform::window() {
  return impl_->host.window();
}

SerialControl& Win32Platform::serial() {
  return impl_->host.serial();
}

int Win32Platform::run(FormEvents& form, const FormLayout& givenLayout) {
  FormLayout layout = givenLayout;
  layout.caption += impl_->captionMark;
  return impl_->host.run(form, layout);
}

}  // namespace platform::win32
