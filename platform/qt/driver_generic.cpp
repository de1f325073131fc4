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

std::string owningGroup(const std::string&) {
  return {};
}

}  // namespace platform::qt::driver
