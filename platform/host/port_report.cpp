#include "platform/host/port_report.h"

#include <cerrno>
#include <utility>

#include "common/text.h"
#include "platform/host/serial_device.h"

namespace platform {

namespace {

std::string portName(const OpenFailure& f) {
  return "COM" + std::to_string(f.commPort);
}

// The ports there are to choose from, when no device was meant by the name.
std::string portList(const OpenFailure& f) {
  if (!f.meant.empty()) {
    return {};
  }
  if (f.existingPorts.empty()) {
    return "No serial ports were found on this computer.\n";
  }
  std::string text = "Serial ports on this computer:";
  for (std::size_t i = 0; i < f.existingPorts.size(); ++i) {
    text += (i == 0 ? " " : ", ") + text::quotedPath(f.existingPorts[i]);
  }
  return text + ".\n";
}

// The way out when the board's device is another: pick one that is there, or plug it in.
std::string whereToLook(const OpenFailure& f) {
  return portList(f) + portRemedy(Remedy::AnotherDevice, f);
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

// A name longer than the system takes cannot be there either.
bool missing(int accessErrno) {
  return accessErrno == ENOENT || accessErrno == ENAMETOOLONG || accessErrno == ENOTDIR;
}

}  // namespace

PortProblem classify(const OpenFailure& f) {
  if (f.portSays == PortProblem::Missing || missing(f.accessErrno)) {
    return PortProblem::Missing;
  }
  if (!f.sessions.empty()) {
    return PortProblem::InUse;
  }
  // A file, a directory, /dev/null or a console: whatever the port said of
  // it (ENOTTY, EISDIR, EACCES), the way out is another device.
  if (!driver::kindText(f.file).empty()) {
    return PortProblem::NotASerialPort;
  }
  // Readable and writable, yet refused: another program holds it (lock or exclusive mode).
  if (f.portSays == PortProblem::InUse && (f.accessErrno == EACCES || f.accessErrno == EPERM)) {
    return PortProblem::NoPermission;
  }
  return f.portSays;
}

OpenFailure deviceFacts(int commPort, const std::string& device) {
  OpenFailure facts;
  facts.commPort = commPort;
  facts.device = device;
  facts.accessErrno = driver::accessError(device);
  facts.file = driver::deviceFile(device);
  if (facts.file.kind == driver::DeviceFile::Kind::SerialTerminal) {
    driver::LineUsers users = driver::lineUsers(device);
    facts.sessions = std::move(users.sessions);
    facts.holders = std::move(users.holders);
  }
  facts.portSays = facts.holders.empty() ? PortProblem::Other : PortProblem::InUse;
  facts.meant = deviceMeant(serialDeviceForPort(commPort));
  facts.defaultDevice = serialDeviceIsDefault(commPort);
  return facts;
}

bool refusedBeforeOpen(const OpenFailure& facts) {
  switch (classify(facts)) {
    case PortProblem::Missing:
    case PortProblem::NotASerialPort:
      return true;
    case PortProblem::InUse:
      return !facts.sessions.empty() || !facts.holders.empty();
    case PortProblem::NoPermission:
    case PortProblem::LineLost:
    case PortProblem::Other:
      break;
  }
  return false;
}

std::string openFailureReport(const OpenFailure& f) {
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
      if (const std::string kind = driver::kindText(f.file); !kind.empty()) {
        return head + device + " is not a serial port: it is " + kind + ".\n" + whereToLook(f);
      }
      // A device node with no port behind it (a UART that is not fitted) fails with the
      // system's own error.
      return head + device + " exists but no serial port answers behind it (" + f.systemMessage +
             ").\n" + whereToLook(f);
    case PortProblem::NoPermission:
      return head + "permission denied on " + device + ".\n" + portRemedy(Remedy::Permission, f);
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
      return head + device + " is in use by another program.\n" + portRemedy(Remedy::Holder, f);
    case PortProblem::LineLost:
    case PortProblem::Other:
      break;
  }
  const std::string report =
      head + device + ": " + (f.systemMessage.empty() ? "unknown error" : f.systemMessage) + ".";
  const std::string remedy = portRemedy(Remedy::Other, f);
  return remedy.empty() ? report : report + "\n" + remedy;
}

std::string lineLostReport(int commPort, const std::string& device) {
  return "The line to the board on serial port COM" + std::to_string(commPort) + " (" +
         text::quotedPath(device) +
         ") was lost: the device went away or its far end hung up.\n"
         "Nothing more was sent to the board. Check the adapter and the cable, then start again.";
}

}  // namespace platform
