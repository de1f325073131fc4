#pragma once

#include <memory>
#include <string>

#include "display/win32/win32_display.h"
#include "platform/drivers/win32/win32_form_window.h"
#include "platform/drivers/win32/win32_platform.h"
#include "platform/drivers/win32/win32_port.h"
#include "platform/host/host.h"
#include "platform/host/port_driver.h"

namespace platform::win32 {

// What Win32Platform holds; shared by its two sources so that the demo's
// half (demo_platform.cpp) is linked only into the program that uses it.
struct Win32Platform::Impl {
  // port: what port 3 is instead of a comm port; null for the comm port.
  explicit Impl(std::unique_ptr<PortDriver> given)
      : port(given ? std::move(given) : std::make_unique<Win32Port>()) {}

  // Declared first, so released last: the host closes it before.
  std::unique_ptr<PortDriver> port;
  Win32FormWindow native;
  Host host{*port, native};
  // Added to the window's caption; the demo's says that it is one.
  std::string captionMark;
  std::unique_ptr<::display::win32::Win32Display> display;
};

}  // namespace platform::win32
