#include "platform/host/port_report.h"

#include <cerrno>

#include "common/text.h"
#include "platform/host/serial_device.h"

namespace platform {

namespace {

std::string portName(const OpenFailure& f) {
  return "COM" + std::to_string(f.commPort);
}

// The way out when the device is not there: pick one that is, or plug it in.
std::string whereToLook(const OpenFailure& f) {
  const std::string variable = portName(f) + "_DEVICE";
  if (!f.meant.empty()) {
    return whyDeviceMeant() + " set " + variable + "=" + text::shellWord(f.meant) + ".";
  }
  std::string text;
  if (f.existingPorts.empty()) {
    text += "No serial ports were found on this computer.\n";
  } else {
    text += "Serial ports on this computer:";
    for (std::size_t i = 0; i < f.existingPorts.size(); ++i) {
      text += (i == 0 ? " " : ", ") + text::quotedPath(f.existingPorts[i]);
    }
    text += ".\n";
  }
  const std::string example =
      f.existingPorts.empty() ? "/dev/ttyUSB0" : text::shellWord(f.existingPorts.front());
  text += "Connect the board's serial adapter, or set " + variable +
          " to the device the board is on, e.g. " + variable + "=" + example + ".";
  return text;
}

std::string holderList(const std::vector<driver::Holder>& holders) {
  std::string text = holders.size() == 1 ? "process " : "processes ";
  for (std::size_t i = 0; i < holders.size(); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(holders[i].pid);
    if (!holders[i].name.empty()) {
      text += " (" + holders[i].name + ")";
    }
  }
  return text;
}

}  // namespace

PortProblem classify(const OpenFailure& f) {
  if (f.portSays == PortProblem::Missing || f.accessErrno == ENOENT) {
    return PortProblem::Missing;
  }
  if (!f.sessions.empty()) {
    return PortProblem::InUse;
  }
  // A file, a directory, /dev/null or a console: whatever the port said of
  // it (ENOTTY, EISDIR, EACCES), the way out is another device.
  if (!driver::kindText(f.file.kind).empty()) {
    return PortProblem::NotASerialPort;
  }
  // Readable and writable, yet refused: another program holds it (lock or exclusive mode).
  if (f.portSays == PortProblem::InUse && (f.accessErrno == EACCES || f.accessErrno == EPERM)) {
    return PortProblem::NoPermission;
  }
  return f.portSays;
}

namespace {

// What failed and what to do, as every system says it.
std::string deviceReport(const OpenFailure& f) {
  const std::string head = "Cannot open serial port " + portName(f) + ": ";
  const std::string device = text::quotedPath(f.device);

  switch (classify(f)) {
    case PortProblem::Missing:
      if (!f.meant.empty()) {
        return head + device + " does not exist; did you mean " + text::quotedPath(f.meant) +
               "?\n" + whereToLook(f);
      }
      return head + device + " does not exist.\n" + whereToLook(f);
    case PortProblem::NotASerialPort:
      if (const std::string kind = driver::kindText(f.file.kind); !kind.empty()) {
        return head + device + " is not a serial port: it is " + kind + ".\n" + whereToLook(f);
      }
      // A /dev/ttyS node with no UART behind it opens with EIO.
      return head + device + " exists but no serial port answers behind it (" + f.systemMessage +
             ").\n" + whereToLook(f);
    case PortProblem::NoPermission:
      return head + "permission denied on " + device + ".\n" +
             driver::permissionAdvice(f.file, f.user, f.device);
    case PortProblem::InUse:
      if (!f.sessions.empty()) {
        return head + device + " is the terminal of " + holderList(f.sessions) +
               ", not a board's line; nothing was sent to it.\n" + whereToLook(f);
      }
      if (!f.holders.empty()) {
        return head + device + " is in use by " + holderList(f.holders) +
               ".\nEnd that program, or wait until it is done, and start again.";
      }
      if (f.refusedBy) {
        return head + *f.refusedBy;
      }
      return head + device +
             " is in use by another program.\nClose the program that holds it and start again." +
             driver::usualHolders();
    case PortProblem::LineLost:
    case PortProblem::Other:
      break;
  }
  return head + device + ": " + (f.systemMessage.empty() ? "unknown error" : f.systemMessage) + ".";
}

// The report's advice, and for the port's default device, what the system adds: the default is
// what a start from the desktop's menu gets, where no variable can be set on a command line.
std::string withDefaultDeviceAdvice(const OpenFailure& f, std::string report) {
  if (!f.defaultDevice) {
    return report;
  }
  if (const std::string advice = driver::defaultDeviceAdvice(portName(f) + "_DEVICE");
      !advice.empty()) {
    report += "\n" + advice;
  }
  return report;
}

}  // namespace

std::string openFailureReport(const OpenFailure& f) {
  switch (classify(f)) {
    case PortProblem::Missing:
    case PortProblem::NotASerialPort:
    case PortProblem::NoPermission:
      return withDefaultDeviceAdvice(f, deviceReport(f));
    case PortProblem::InUse:
    case PortProblem::LineLost:
    case PortProblem::Other:
      break;
  }
  return deviceReport(f);
}

std::string lineLostReport(int commPort, const std::string& device) {
  return "The line to the board on serial port COM" + std::to_string(commPort) + " (" +
         text::quotedPath(device) +
         ") was lost: the device went away or its far end hung up.\n"
         "Nothing more was sent to the board. Check the adapter and the cable, then start again.";
}

}  // namespace platform
