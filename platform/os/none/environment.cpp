#include "platform/os/environment.h"

#include <cstdlib>

namespace platform::os {

std::string environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace platform::os
