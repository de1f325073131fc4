#pragma once

#include <memory>
#include <string>

#include "platform/serial_control.h"
#include "platform/window_services.h"

namespace platform::win32 {

// The native Windows platform: a Win32 window, timer and message boxes, and
// the serial port through a comm handle. Holds no Windows type in its
// interface, so callers stay free of <windows.h>.
class Win32Platform {
 public:
  // The statuses the platform itself ends the program with.
  static constexpr int kExitCannotStart = 2;
  static constexpr int kExitPortFailure = 2;
  static constexpr int kExitLineLost = 3;

  // A GUI program has no console of its own. Standard output and error stay
  // where they lead when they lead somewhere (a pipe, a file); otherwise they
  // go to the console of the program that started this one, if it has one.
  // Either way they take UTF-8, with line feeds as they are.
  static void attachStandardStreams();

  // The name port N goes by (COM3, or what COM3_DEVICE says), UTF-8.
  static std::string portName(int port);

  Win32Platform();
  ~Win32Platform();
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  WindowServices& window();
  SerialControl& serial();

  // Creates the window from layout, raises Form_Load and dispatches events
  // until the program ends; returns its exit status. A port that cannot be
  // opened, or a line that is lost, is reported in a message box and ends the
  // program with kExitPortFailure or kExitLineLost. Ctrl+C, Ctrl+Break, a
  // closed console, logoff and shutdown raise Form_Unload as a close does.
  int run(FormEvents& form, const FormLayout& layout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::win32
