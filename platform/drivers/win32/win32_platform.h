#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/api/serial_control.h"
#include "platform/api/window_services.h"

namespace platform {
class PortDriver;
}  // namespace platform

namespace platform::win32 {

// The named mutexes the route holds while it runs (packaging/windows looks
// for them before it replaces or removes the program): this session's and
// every session's.
inline constexpr const wchar_t* kRunningMutexNames[] = {L"route-announcer.running",
                                                        L"Global\\route-announcer.running"};

// The native Windows platform: a Win32 window, timer and message boxes, and
// the serial port through a comm handle. Holds no Windows type in its
// interface, so callers stay free of <windows.h>.
class Win32Platform {
 public:
  // Shows text (UTF-8) that the command line asked for (--help, --version) or
  // that tells what is wrong with it (error): on standard output (error:
  // standard error) when that leads to a file, a pipe or a console; else on
  // the console of the program that started this one, attached to only for
  // as long as it takes to write; else, with no console to show it in (a
  // shortcut, Explorer), in a message box with the application's title, which
  // returns once it is dismissed. A console gets the text as UTF-16, so its
  // code page stays as the user had it.
  static void tell(std::string_view text, bool error);

  // Leaves any console the process was given, so that no Ctrl+C or
  // Ctrl+Break typed there, later and meant for another program, reaches the
  // route; standard output and error that lead to a file or a pipe stay, and
  // take UTF-8 with line feeds as they are.
  Win32Platform();
  ~Win32Platform();
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  WindowServices& window();
  SerialControl& serial();

  // Adds the passenger display: a window beside Form1, or full screen on
  // screen (a number from 1) when one is given. Empty when it is added, else
  // why it cannot be.
  std::string addPassengerDisplay(std::string_view screen);

  // The program with another port driver on port 3 in place of the comm
  // port (route-announcer-demo.exe's demo board): keys 1 and 2 on either
  // window go to sensorKeys, and captionMark is added to the window's caption.
  static std::unique_ptr<Win32Platform> withPort(std::unique_ptr<PortDriver> port,
                                                 std::function<void(int sensor)> sensorKeys,
                                                 std::string captionMark);

  // Creates the window from layout, raises Form_Load and dispatches events
  // until the program ends; returns its exit status. A port that cannot be
  // opened, or a line that is lost, is reported in a message box and ends the
  // program with its status (platform/host/failure.h). Logoff and shutdown raise
  // Form_Unload as a close does; no console's Ctrl+C reaches the route.
  int run(FormEvents& form, const FormLayout& layout);

 private:
  explicit Win32Platform(std::unique_ptr<PortDriver> port);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::win32
