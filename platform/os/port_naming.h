#pragma once

#include <string>

// Which device serial port N is, in the terms of the system the program runs on: answered by the
// build's OS folder (os/linux/, os/windows/), or by os/none/ where nothing more is known.
namespace platform::driver {

// The environment variable name's value as UTF-8; empty when it is unset or empty.
std::string environmentValue(const std::string& name);

// The device port N stands for when no variable names one: /dev/ttyS<N-1> on Linux, COM<N> on
// Windows.
std::string defaultSerialDevice(int port);

// The serial device most likely meant by a name that does not name one as given, else empty.
// Linux: "/dev/NAME" for a bare NAME (no folder) when /dev/NAME is a serial line. Windows: the
// port that a slip in a port's name stands for (comPortMeant).
std::string serialDeviceMeant(const std::string& device);

}  // namespace platform::driver
