#pragma once

#include <string>

namespace platform {

// The device that serial port N stands for: $COM<N>_DEVICE when set, else
// /dev/ttyS<N-1> (Linux and other Unix) or COM<N> (Windows).
std::string serialDeviceForPort(int port);

// True when no COM<N>_DEVICE names port N's device, so that it is the
// system's default: what a program started from a desktop's menu gets.
bool serialDeviceIsDefault(int port);

// The path that port N's device is opened by: a relative name is taken in
// the working directory, as bytes.
std::string serialDevicePathForPort(int port);

// "/dev/NAME" when device is a bare NAME, without a folder, and /dev/NAME
// exists: the device that was most likely meant. Else empty.
std::string deviceMeant(const std::string& device);

}  // namespace platform
