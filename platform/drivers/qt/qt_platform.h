#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/api/serial_control.h"
#include "platform/api/window_services.h"

namespace platform::qt {

// The real platform: Qt 6 Widgets for the window, timer and message boxes,
// QSerialPort for the line. Holds no Qt type in its interface, so callers
// stay free of Qt headers.
class QtPlatform {
 public:
  // Why the window cannot be made here (a Unix desktop without a display and
  // no platform chosen), in one line; empty when it can. Ask before creating
  // a QtPlatform, which would abort.
  static std::string cannotStart();

  // Call first thing in main (a QtPlatform calls it too, if it was not). From then on SIGINT,
  // SIGTERM, SIGHUP and SIGQUIT are a stop request: until a QtPlatform has its toolkit up they end
  // the program at once with status 0, since nothing is open yet; afterwards the window's Unload is
  // raised at the next pump, or, while a failure's box is up, the box is closed and the
  // failure keeps its status. No-op where there are no such signals.
  static void catchStopSignals();

  QtPlatform(int& argc, char** argv);
  ~QtPlatform();
  QtPlatform(const QtPlatform&) = delete;
  QtPlatform& operator=(const QtPlatform&) = delete;

  // Adds the passenger display, a second window beside the main one; with a
  // screen (its number from 1 in the order the system lists them, or its
  // name), full screen there. Returns why it cannot, naming the screens there
  // are, or empty when added. Call before run.
  std::string addPassengerDisplay(std::string_view screen);

  WindowServices& window();
  SerialControl& serial();

  // Creates the window from layout, raises Form_Load and runs the event loop
  // until the program ends; returns its exit status. A port that cannot be
  // opened, or a line that is lost, is reported in a message box and ends the
  // program with exit_status::kPortOrArguments or exit_status::kLineLost.
  int run(FormEvents& form, const FormLayout& layout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::qt
