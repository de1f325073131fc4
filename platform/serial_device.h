#pragma once

#include <string>

namespace platform {

// The device that serial port N stands for: $COM<N>_DEVICE when set, else
// /dev/ttyS<N-1> (Linux and other Unix) or COM<N> (Windows).
std::string serialDeviceForPort(int port);

}  // namespace platform
