/*
 * Turns a port number into a device name, which the environment can override, and that name into
 * an absolute path.
 */
#include "platform/serial_device.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/serial_driver.h"

namespace platform {

std::string serialDeviceForPort(int port) {
  const std::string variable = "COM" + std::to_string(port) + "_DEVICE";
  // A variable that is set but empty counts as unset.
  if (const char* device = std::getenv(variable.c_str()); device != nullptr && *device != '\0') {
    return device;
  }
#ifdef _WIN32
  return "COM" + std::to_string(port);
#else
  // Ports count from 1 and ttyS devices from 0: port 1 is /dev/ttyS0.
  return "/dev/ttyS" + std::to_string(port - 1);
#endif
}

std::string serialDevicePathForPort(int port) {
  return driver::absolutePath(serialDeviceForPort(port));
}

std::string deviceMeant(const std::string& device) {
#ifdef _WIN32
  // COM3 and \\.\COM3 are names of their own there.
  (void)device;
  return {};
#else
  if (device.empty() || device.find('/') != std::string::npos || device == "." || device == "..") {
    return {};
  }
  // The error_code overload does not throw: a path that cannot be checked counts as absent.
  const std::string candidate = "/dev/" + device;
  std::error_code error;
  return std::filesystem::exists(candidate, error) ? candidate : std::string();
#endif
}

}  // namespace platform
