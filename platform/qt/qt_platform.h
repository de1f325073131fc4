#pragma once

#include <memory>

#include "platform/serial_control.h"
#include "platform/window_services.h"

namespace platform::qt {

// The real platform: Qt 6 Widgets for the window, timer and message boxes,
// QSerialPort for the line. Holds no Qt type in its interface, so callers
// stay free of Qt headers.
class QtPlatform {
 public:
  QtPlatform(int& argc, char** argv);
  ~QtPlatform();
  QtPlatform(const QtPlatform&) = delete;
  QtPlatform& operator=(const QtPlatform&) = delete;

  WindowServices& window();
  SerialControl& serial();

  // Creates the window from layout, raises Form_Load and runs the event loop
  // until the program ends; returns its exit status.
  int run(FormEvents& form, const FormLayout& layout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::qt
