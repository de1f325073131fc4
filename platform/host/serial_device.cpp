#include "platform/host/serial_device.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/text.h"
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
  return comPortMeant(device);
#else
  if (device.empty() || device.find('/') != std::string::npos || device == "." || device == "..") {
    return {};
  }
  const std::string candidate = "/dev/" + device;
  std::error_code error;
  return std::filesystem::exists(candidate, error) ? candidate : std::string();
#endif
}

std::string whyDeviceMeant() {
#ifdef _WIN32
  return "A port's name is COM and its number, with nothing before or after them:";
#else
  return "A name without a folder is taken in the working directory:";
#endif
}

std::string comPortMeant(std::string_view name) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::string_view rest = name;
  while (!rest.empty() && blank(rest.front())) {
    rest.remove_prefix(1);
  }
  while (!rest.empty() && (blank(rest.back()) || rest.back() == ':')) {
    rest.remove_suffix(1);
  }
  if (rest.starts_with("\\\\.\\")) {
    rest.remove_prefix(4);
  }
  if (rest.size() >= 3 && text::asciiLower(rest.substr(0, 3)) == "com") {
    rest.remove_prefix(3);
    while (!rest.empty() && blank(rest.front())) {
      rest.remove_prefix(1);
    }
  }
  // Windows numbers its ports from 1 to 256.
  constexpr unsigned kLastPort = 256;
  unsigned number = 0;
  if (rest.empty() || rest.size() > 3) {
    return {};
  }
  for (const char c : rest) {
    if (c < '0' || c > '9') {
      return {};
    }
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number == 0 || number > kLastPort) {
    return {};
  }
  const std::string port = "COM" + std::to_string(number);
  if (name == port || name == "\\\\.\\" + port) {
    return {};
  }
  return port;
}

}  // namespace platform
