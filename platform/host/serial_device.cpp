#include "platform/host/serial_device.h"

#include "common/text.h"
#include "platform/os/port_naming.h"
#include "platform/os/serial_driver.h"

namespace platform {

std::string serialDeviceForPort(int port) {
  if (std::string device = driver::environmentValue("COM" + std::to_string(port) + "_DEVICE");
      !device.empty()) {
    return device;
  }
  return driver::defaultSerialDevice(port);
}

bool serialDeviceIsDefault(int port) {
  return driver::environmentValue("COM" + std::to_string(port) + "_DEVICE").empty();
}

std::string serialDevicePathForPort(int port) {
  return driver::absolutePath(serialDeviceForPort(port));
}

std::string deviceMeant(const std::string& device) {
  return driver::serialDeviceMeant(device);
}

std::string comPortMeant(std::string_view name) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::string_view rest = name;
  while (!rest.empty() && blank(rest.front())) {
    rest.remove_prefix(1);
  }
  while (!rest.empty() && (blank(rest.back()) || rest.back() == ':')) {
    rest.remove_suffix(1);
  }
  if (rest.starts_with("\\\\.\\")) {
    rest.remove_prefix(4);
  }
  if (rest.size() >= 3 && text::asciiLower(rest.substr(0, 3)) == "com") {
    rest.remove_prefix(3);
    while (!rest.empty() && blank(rest.front())) {
      rest.remove_prefix(1);
    }
  }
  // Windows numbers its ports from 1 to 256.
  constexpr unsigned kLastPort = 256;
  unsigned number = 0;
  if (rest.empty() || rest.size() > 3) {
    return {};
  }
  for (const char c : rest) {
    if (c < '0' || c > '9') {
      return {};
    }
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number == 0 || number > kLastPort) {
    return {};
  }
  const std::string port = "COM" + std::to_string(number);
  if (name == port || name == "\\\\.\\" + port) {
    return {};
  }
  return port;
}

}  // namespace platform
