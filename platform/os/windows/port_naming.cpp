#include "platform/os/port_naming.h"

#include <windows.h>

#include <cstdlib>

#include "platform/host/serial_device.h"
#include "platform/os/windows/wide_text.h"

namespace platform::driver {

std::string environmentValue(const std::string& name) {
  // The environment is UTF-16; the ANSI copy getenv reads would lose what the
  // code page has no place for.
  const wchar_t* value = _wgetenv(win32::toWide(name).c_str());
  return value == nullptr ? std::string() : win32::toUtf8(value);
}

std::string defaultSerialDevice(int port) {
  return "COM" + std::to_string(port);
}

std::string serialDeviceMeant(const std::string& device) {
  return comPortMeant(device);
}

}  // namespace platform::driver
