#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/api/serial_control.h"
#include "platform/api/window_services.h"

namespace platform::win32 {

// The native Windows platform: a Win32 window, timer and message boxes, and
// the serial port through a comm handle. Holds no Windows type in its
// interface, so callers stay free of <windows.h>.
class Win32Platform {
 public:
  // A GUI program has no console of its own. Standard output and error stay
  // where they lead when they lead somewhere (a pipe, a file); otherwise they
  // go to the console of the program that started this one, if it has one.
  // Either way they take UTF-8, with line feeds as they are.
  static void attachStandardStreams();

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

  // Creates the window from layout, raises Form_Load and dispatches events
  // until the program ends; returns its exit status. A port that cannot be
  // opened, or a line that is lost, is reported in a message box and ends the
  // program with its status (platform/host/failure.h). Ctrl+C, Ctrl+Break, a
  // closed console, logoff and shutdown raise Form_Unload as a close does.
  int run(FormEvents& form, const FormLayout& layout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::win32
