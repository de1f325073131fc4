#pragma once

#include <QSerialPort>
#include <string>
#include <vector>

namespace platform::qt {

// Everything known about an open that failed.
struct OpenFailure {
  int commPort = 0;
  std::string device;
  QSerialPort::SerialPortError error = QSerialPort::UnknownError;
  // What the device's file permissions say (driver::accessError): 0, ENOENT, EACCES, ...
  int accessErrno = 0;
  // Group that owns the device file, when it exists.
  std::string ownerGroup;
  // The system's own words for the error (QSerialPort::errorString).
  std::string systemMessage;
  // Serial ports this computer has, by device path.
  std::vector<std::string> existingPorts;
};

// The text that tells the user which device failed, why, and what to do.
std::string openFailureReport(const OpenFailure& failure);

// The text for a line that was lost while the port was open.
std::string lineLostReport(int commPort, const std::string& device);

}  // namespace platform::qt
