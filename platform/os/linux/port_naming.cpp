#include "platform/os/port_naming.h"

#include "platform/os/serial_driver.h"

// The environment and the ports' default names are the Unix ones
// (os/none/port_naming_unix.cpp); Linux also knows a serial line by its kind.
namespace platform::driver {

std::string serialDeviceMeant(const std::string& device) {
  if (device.empty() || device.find('/') != std::string::npos || device == "." || device == "..") {
    return {};
  }
  // tty, console, null, vda and loop0 are there too, but no board is behind them.
  const std::string candidate = "/dev/" + device;
  return deviceFile(candidate).kind == DeviceFile::Kind::SerialTerminal ? candidate : std::string();
}

}  // namespace platform::driver
