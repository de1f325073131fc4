#pragma once

#include <QSerialPort>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qt/driver.h"

namespace platform::qt {

// Everything known about an open that failed.
struct OpenFailure {
  int commPort = 0;
  // The path as bytes, made absolute.
  std::string device;
  QSerialPort::SerialPortError error = QSerialPort::UnknownError;
  // What the device's file permissions say (driver::accessError): 0, ENOENT, EACCES, ...
  int accessErrno = 0;
  driver::DeviceFile file;
  // The user, and whether it is in the device's group.
  driver::UserInGroup user;
  // Who holds the device, when it is in use and the system tells.
  std::vector<driver::Holder> holders;
  // A lock file of the device that is not ours, when it is in use.
  std::optional<driver::LockFile> lockFile;
  // The system's own words for the error (QSerialPort::errorString).
  std::string systemMessage;
  // Serial ports this computer has, by device path.
  std::vector<std::string> existingPorts;
};

// The text that tells the user which device failed, why, and what to do.
std::string openFailureReport(const OpenFailure& failure);

// The text for a line that was lost while the port was open.
std::string lineLostReport(int commPort, const std::string& device);

// A path as bytes, shown as it is where it is UTF-8 and with every other byte
// as \xNN, so that nothing is lost or replaced.
std::string displayPath(std::string_view path);

}  // namespace platform::qt
