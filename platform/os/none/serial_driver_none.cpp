#include "platform/os/serial_driver.h"

// Operating systems whose serial driver we ask nothing: the port library alone.
namespace platform::driver {

std::optional<LineCounters> lineCounters(Handle) {
  return std::nullopt;
}

int bytesWaiting(Handle) {
  return -1;
}

// Without a way to ask, a read or resource error on an open port is taken as the loss.
bool hungUp(Handle) {
  return true;
}

int accessError(const std::string&) {
  return 0;
}

DeviceFile deviceFile(const std::string&) {
  return {};
}

std::string kindText(const DeviceFile&) {
  return {};
}

UserInGroup userInGroup(std::uint32_t) {
  return {};
}

std::string absolutePath(const std::string& path) {
  return path;
}

OpenName openName(const std::string& absolute, bool) {
  return OpenName{absolute, -1};
}

void closeOpenName(OpenName&) {}

// The port's own exclusive open is all there is.
bool lockDevice(Handle) {
  return true;
}

std::optional<std::string> lockFileRefusal(const std::string&, const std::string&, std::uint32_t) {
  return std::nullopt;
}

LockProbe::LockProbe(const std::string&) {}

LockProbe::~LockProbe() = default;

LineUsers lineUsers(const std::string&, std::optional<LockProbe>*) {
  return {};
}

}  // namespace platform::driver
