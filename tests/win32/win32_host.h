#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/drivers/win32/win32_form_window.h"
#include "platform/drivers/win32/win32_port.h"
#include "platform/host/host.h"

namespace platform::win32 {

// The Win32 backend's two drivers under the host, as Win32Platform puts them
// together: window and serial are what the program is given.
struct Win32Host {
  // clockMs: the clock Timer1's grid is kept on; steady time by default.
  explicit Win32Host(std::function<std::uint64_t()> clockMs = {}) : native(std::move(clockMs)) {}

  Win32Port port;
  Win32FormWindow native;
  Host host{port, native};
  FormHost& window = host.window();
  MSComm& serial = host.serial();
};

}  // namespace platform::win32
