#include <cstdlib>

#include "platform/os/port_naming.h"

// The environment and the Unix names of the ports, as Linux and the systems we
// know nothing more of both have them.
namespace platform::driver {

std::string environmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? std::string() : std::string(value);
}

std::string defaultSerialDevice(int port) {
  return "/dev/ttyS" + std::to_string(port - 1);
}

}  // namespace platform::driver
