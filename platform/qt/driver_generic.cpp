#include "platform/qt/driver.h"

// Operating systems without a driver interface of our own: QSerialPort alone.
namespace platform::qt::driver {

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

std::vector<std::string> lockFolders() {
  return {};
}

std::optional<LockFile> lockFileFor(const std::string&, const std::vector<std::string>&) {
  return std::nullopt;
}

std::vector<Holder> deviceHolders(const std::string&) {
  return {};
}

}  // namespace platform::qt::driver
