#include "platform/host/serial_device.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/os/serial_driver.h"

namespace platform {

#ifdef _WIN32
namespace {

// The environment is UTF-16 there; the ANSI copy getenv reads would lose
// what the code page has no place for. A lone surrogate becomes U+FFFD.
std::string utf8Of(const wchar_t* wide) {
  std::string utf8;
  for (; *wide != L'\0'; ++wide) {
    auto code = static_cast<std::uint32_t>(static_cast<std::uint16_t>(*wide));
    if (code >= 0xD800 && code <= 0xDBFF && wide[1] >= 0xDC00 && wide[1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint32_t>(wide[1]) - 0xDC00);
      ++wide;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    const auto byte = [&](std::uint32_t value) { utf8 += static_cast<char>(value); };
    if (code < 0x80) {
      byte(code);
    } else if (code < 0x800) {
      byte(0xC0 | (code >> 6)), byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      byte(0xE0 | (code >> 12)), byte(0x80 | ((code >> 6) & 0x3F)), byte(0x80 | (code & 0x3F));
    } else {
      byte(0xF0 | (code >> 18)), byte(0x80 | ((code >> 12) & 0x3F));
      byte(0x80 | ((code >> 6) & 0x3F)), byte(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

}  // namespace
#endif

std::string serialDeviceForPort(int port) {
#ifdef _WIN32
  const std::wstring variable = L"COM" + std::to_wstring(port) + L"_DEVICE";
  if (const wchar_t* device = _wgetenv(variable.c_str()); device != nullptr && *device != L'\0') {
    return utf8Of(device);
  }
  return "COM" + std::to_string(port);
#else
  const std::string variable = "COM" + std::to_string(port) + "_DEVICE";
  if (const char* device = std::getenv(variable.c_str()); device != nullptr && *device != '\0') {
    return device;
  }
  return "/dev/ttyS" + std::to_string(port - 1);
#endif
}

bool serialDeviceIsDefault(int port) {
#ifdef _WIN32
  const std::wstring variable = L"COM" + std::to_wstring(port) + L"_DEVICE";
  const wchar_t* device = _wgetenv(variable.c_str());
  return device == nullptr || *device == L'\0';
#else
  const std::string variable = "COM" + std::to_string(port) + "_DEVICE";
  const char* device = std::getenv(variable.c_str());
  return device == nullptr || *device == '\0';
#endif
}

std::string serialDevicePathForPort(int port) {
  return driver::absolutePath(serialDeviceForPort(port));
}

std::string deviceMeant(const std::string& device) {
#ifdef _WIN32
  // COM3 and \\.\COM3 are names of their own there.
  (void)device;
  return {};
#else
  if (device.empty() || device.find('/') != std::string::npos || device == "." || device == "..") {
    return {};
  }
  const std::string candidate = "/dev/" + device;
  std::error_code error;
  return std::filesystem::exists(candidate, error) ? candidate : std::string();
#endif
}

}  // namespace platform
