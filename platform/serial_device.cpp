#include "platform/serial_device.h"

#include <cstdlib>

namespace platform {

std::string serialDeviceForPort(int port) {
  const std::string variable = "COM" + std::to_string(port) + "_DEVICE";
  if (const char* device = std::getenv(variable.c_str()); device != nullptr && *device != '\0') {
    return device;
  }
#ifdef _WIN32
  return "COM" + std::to_string(port);
#else
  return "/dev/ttyS" + std::to_string(port - 1);
#endif
}

}  // namespace platform
