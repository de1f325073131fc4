#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace sim {

// What ends the simulator early. Thrown rather than exiting on the spot, so
// that the destructors on the way out still remove the link, close the
// descriptors and give the terminal its settings back.
struct Fatal {
  std::string message;
};

[[noreturn]] inline void refuse(const std::string& message) {
  throw Fatal{message};
}

// As refuse, with errno's reason after `what`.
[[noreturn]] inline void die(const std::string& what) {
  refuse(what + ": " + std::strerror(errno));
}

}  // namespace sim
