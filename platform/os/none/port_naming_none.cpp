#include "platform/os/port_naming.h"

// Systems we know nothing more of: the Unix names (port_naming_unix.cpp), and
// no guess at what was meant.
namespace platform::driver {

std::string serialDeviceMeant(const std::string&) {
  return {};
}

}  // namespace platform::driver
