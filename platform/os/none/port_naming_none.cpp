#include <cstdlib>

#include "platform/os/port_naming.h"

// Systems we know nothing more of: the Unix names, and no guess at what was meant.
namespace platform::driver {

std::string environmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? std::string() : std::string(value);
}

std::string defaultSerialDevice(int port) {
  return "/dev/ttyS" + std::to_string(port - 1);
}

std::string serialDeviceMeant(const std::string&) {
  return {};
}

}  // namespace platform::driver
