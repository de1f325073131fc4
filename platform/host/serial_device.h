#pragma once

#include <string>
#include <string_view>

namespace platform {

// The device that serial port N stands for: $COM<N>_DEVICE when set, else
// the system's default (driver::defaultSerialDevice).
std::string serialDeviceForPort(int port);

// True when no COM<N>_DEVICE names port N's device, so that it is the
// system's default: what a program started from a desktop's menu gets.
bool serialDeviceIsDefault(int port);

// The path that port N's device is opened by: a relative name is taken in
// the working directory, as bytes.
std::string serialDevicePathForPort(int port);

// The device that was most likely meant by a device name that does not name
// one as given, else empty. Unix: "/dev/NAME" when device is a bare NAME,
// without a folder, and /dev/NAME exists. Windows: comPortMeant(device).
std::string deviceMeant(const std::string& device);

// "COMn" when name is a slip for Windows' port n: the number alone ("10"),
// the port with a colon ("COM10:"), blanks around it (" COM10 "), in small
// letters ("com10") or with a blank inside ("COM 10"), and \\.\ before any
// of them. Empty for a name that needs no correction (COM10, \\.\COM10) and
// for a name that is no port's.
std::string comPortMeant(std::string_view name);

}  // namespace platform
