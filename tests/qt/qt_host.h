#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/drivers/qt/qt_form_window.h"
#include "platform/drivers/qt/qt_port.h"
#include "platform/host/host.h"

namespace test_support {

// The Qt backend's two drivers under the host, as QtPlatform puts them
// together: window and serial are what the program is given.
struct QtHost {
  // clockMs: the clock Timer1's grid is kept on; steady time by default.
  explicit QtHost(std::function<std::uint64_t()> clockMs = {}) : native(std::move(clockMs)) {}

  platform::qt::QtPort port;
  platform::qt::QtFormWindow native;
  platform::Host host{port, native};
  platform::FormHost& window = host.window();
  platform::MSComm& serial = host.serial();
};

}  // namespace test_support
