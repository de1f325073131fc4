#include "platform/qt/port_report.h"

#include <cerrno>

namespace platform::qt {

namespace {

std::string portName(const OpenFailure& f) {
  return "COM" + std::to_string(f.commPort);
}

// The way out when the device is not there: pick one that is, or plug it in.
std::string whereToLook(const OpenFailure& f) {
  std::string text;
  if (f.existingPorts.empty()) {
    text += "No serial ports were found on this computer.\n";
  } else {
    text += "Serial ports on this computer:";
    for (std::size_t i = 0; i < f.existingPorts.size(); ++i) {
      text += (i == 0 ? " " : ", ") + f.existingPorts[i];
    }
    text += ".\n";
  }
  const std::string example = f.existingPorts.empty() ? "/dev/ttyUSB0" : f.existingPorts.front();
  const std::string variable = portName(f) + "_DEVICE";
  text += "Connect the board's serial adapter, or set " + variable +
          " to the device the board is on, e.g. " + variable + "=" + example + ".";
  return text;
}

}  // namespace

std::string openFailureReport(const OpenFailure& f) {
  const std::string head = "Cannot open serial port " + portName(f) + ": ";

  const bool missing = f.error == QSerialPort::DeviceNotFoundError || f.accessErrno == ENOENT;
  if (missing) {
    return head + f.device + " does not exist.\n" + whereToLook(f);
  }
  // A /dev/ttyS node with no UART behind it opens with EIO.
  if (f.error == QSerialPort::ResourceError) {
    return head + f.device + " exists but no serial port answers behind it (" + f.systemMessage +
           ").\n" + whereToLook(f);
  }
  if (f.error == QSerialPort::PermissionError) {
    if (f.accessErrno == EACCES || f.accessErrno == EPERM) {
      const std::string group = f.ownerGroup.empty() ? "dialout" : f.ownerGroup;
      return head + "permission denied on " + f.device + ".\nThe device belongs to the group " +
             group + ", and your user is not in it. Add your user to the " + group +
             " group and log in again:\n  sudo usermod -aG " + group + " $USER";
    }
    // Readable and writable, yet refused: another program holds it (lock or exclusive mode).
    return head + f.device +
           " is in use by another program.\n"
           "Close the program that holds it and start again. ModemManager and brltty are the "
           "usual suspects: they seize serial adapters as soon as they appear (stop them, e.g. "
           "sudo systemctl stop ModemManager, or remove them).";
  }
  return head + f.device + ": " + (f.systemMessage.empty() ? "unknown error" : f.systemMessage) +
         ".";
}

std::string lineLostReport(int commPort, const std::string& device) {
  return "The line to the board on serial port COM" + std::to_string(commPort) + " (" + device +
         ") was lost: the device went away or its far end hung up.\n"
         "Nothing more was sent to the board. Check the adapter and the cable, then start again.";
}

}  // namespace platform::qt
