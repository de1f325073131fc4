#pragma once

#include <memory>
#include <string>

#include "display/win32/win32_display.h"
#include "platform/drivers/win32/win32_platform.h"
#include "platform/drivers/win32/win32_serial_control.h"
#include "platform/drivers/win32/win32_window.h"
#include "platform/host/ms_comm.h"
#include "platform/host/port_driver.h"
#include "platform/host/trace.h"

namespace platform::win32 {

// What Win32Platform holds.
struct Win32Platform::Impl {
  // port: what port 3 is instead of a comm port; null for the comm port.
  explicit Impl(std::unique_ptr<PortDriver> port)
      : otherPort(std::move(port)),
        otherSerial(otherPort ? std::make_unique<MSComm>(*otherPort) : nullptr),
        window(serialControl()) {}

  MSComm& serialControl() { return otherSerial ? *otherSerial : serial; }

  // Declared first, so released last: the control closes it before.
  std::unique_ptr<PortDriver> otherPort;
  Trace trace;
  Win32SerialControl serial;
  std::unique_ptr<MSComm> otherSerial;
  Win32Window window;
  // Added to the window's caption (withPort); the demo's says that it is one.
  std::string captionMark;
  std::unique_ptr<::display::win32::Win32Display> display;
};

}  // namespace platform::win32
