#include "platform/os/port_naming.h"

#include <cstdlib>

#include "platform/os/serial_driver.h"

namespace platform::driver {

std::string environmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? std::string() : std::string(value);
}

std::string defaultSerialDevice(int port) {
  return "/dev/ttyS" + std::to_string(port - 1);
}

std::string serialDeviceMeant(const std::string& device) {
  if (device.empty() || device.find('/') != std::string::npos || device == "." || device == "..") {
    return {};
  }
  // tty, console, null, vda and loop0 are there too, but no board is behind them.
  const std::string candidate = "/dev/" + device;
  return deviceFile(candidate).kind == DeviceFile::Kind::SerialTerminal ? candidate : std::string();
}

}  // namespace platform::driver
