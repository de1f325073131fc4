#include "platform/host/port_report.h"

#include <cerrno>
#include <utility>

#include "common/text.h"
#include "i18n/catalog.h"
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
    return i18n::tr("No serial ports were found on this computer.\n");
  }
  std::string list;
  for (std::size_t i = 0; i < f.existingPorts.size(); ++i) {
    list += (i == 0 ? "" : ", ") + text::quotedPath(f.existingPorts[i]);
  }
  // TRANSLATORS: %s is a list of quoted device names, separated by ", ".
  return i18n::trFormat("Serial ports on this computer: %s.\n", {list});
}

// The way out when the board's device is another: pick one that is there, or plug it in.
std::string whereToLook(const OpenFailure& f) {
  return portList(f) + portRemedy(Remedy::AnotherDevice, f);
}

std::string holderList(const std::vector<driver::Holder>& holders) {
  std::string ids;
  for (std::size_t i = 0; i < holders.size(); ++i) {
    ids += (i == 0 ? "" : ", ") + std::to_string(holders[i].pid);
    if (!holders[i].name.empty()) {
      ids += " (" + holders[i].name + ")";
    }
  }
  // TRANSLATORS: %s is one process id or a list of them, each with its program's name, e.g.
  // "1234 (minicom), 1300 (screen)".
  return i18n::trPlural("process %s", "processes %s", holders.size(), {ids});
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

OpenFailure deviceFacts(int commPort, const std::string& device,
                        std::optional<driver::LockProbe>* lockProbe) {
  OpenFailure facts;
  facts.commPort = commPort;
  facts.device = device;
  facts.accessErrno = driver::accessError(device);
  facts.file = driver::deviceFile(device);
  if (facts.file.kind == driver::DeviceFile::Kind::SerialTerminal) {
    // Only a serial line is opened to be asked: opening anything else may
    // have effects of its own (a new pseudo-terminal, a FIFO's reader).
    driver::LineUsers users = driver::lineUsers(device, lockProbe);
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
  const std::string port = portName(f);
  const std::string device = text::quotedPath(f.device);

  switch (classify(f)) {
    case PortProblem::Missing:
      if (!f.meant.empty()) {
        // TRANSLATORS: the port (COM3), the device given and the one in /dev by its name.
        return i18n::trFormat("Cannot open serial port %s: %s does not exist; did you mean %s?\n",
                              {port, device, text::quotedPath(f.meant)}) +
               whereToLook(f);
      }
      return i18n::trFormat("Cannot open serial port %s: %s does not exist.\n", {port, device}) +
             whereToLook(f);
    case PortProblem::NotASerialPort:
      if (const std::string kind = driver::kindText(f.file); !kind.empty()) {
        // TRANSLATORS: the port, the device and what kind of file it is ("a directory").
        return i18n::trFormat("Cannot open serial port %s: %s is not a serial port: it is %s.\n",
                              {port, device, kind}) +
               whereToLook(f);
      }
      // A device node with no port behind it (a UART that is not fitted) fails with the
      // system's own error.
      // TRANSLATORS: the port, the device and the system's own words for the error.
      return i18n::trFormat(
                 "Cannot open serial port %s: %s exists but no serial port answers behind it "
                 "(%s).\n",
                 {port, device, f.systemMessage}) +
             whereToLook(f);
    case PortProblem::NoPermission:
      return i18n::trFormat("Cannot open serial port %s: permission denied on %s.\n",
                            {port, device}) +
             portRemedy(Remedy::Permission, f);
    case PortProblem::InUse:
      if (!f.sessions.empty()) {
        // TRANSLATORS: the port, the device and the processes whose terminal it is
        // ("process 1234 (bash)").
        return i18n::trFormat(
                   "Cannot open serial port %s: %s is the terminal of %s, not a board's line; "
                   "nothing was sent to it.\n",
                   {port, device, holderList(f.sessions)}) +
               whereToLook(f);
      }
      if (!f.holders.empty()) {
        return i18n::trFormat(
            "Cannot open serial port %s: %s is in use by %s.\n"
            "End that program, or wait until it is done, and start again.",
            {port, device, holderList(f.holders)});
      }
      if (f.refusedBy) {
        // TRANSLATORS: the port, then what refuses it, a whole report of its own that begins
        // with the device.
        return i18n::trFormat("Cannot open serial port %s: %s", {port, *f.refusedBy});
      }
      return i18n::trFormat("Cannot open serial port %s: %s is in use by another program.\n",
                            {port, device}) +
             portRemedy(Remedy::Holder, f);
    case PortProblem::LineLost:
    case PortProblem::Other:
      break;
  }
  // TRANSLATORS: the port, the device and the system's own words for the error.
  const std::string report = i18n::trFormat(
      "Cannot open serial port %s: %s: %s.",
      {port, device,
       f.systemMessage.empty() ? std::string(i18n::tr("unknown error")) : f.systemMessage});
  const std::string remedy = portRemedy(Remedy::Other, f);
  return remedy.empty() ? report : report + "\n" + remedy;
}

std::string lineLostReport(int commPort, const std::string& device) {
  // TRANSLATORS: the port (COM3) and its device.
  return i18n::trFormat(
      "The line to the board on serial port %s (%s) was lost: the device went away or its far "
      "end hung up.\n"
      "Nothing more was sent to the board. Check the adapter and the cable, then start again.",
      {"COM" + std::to_string(commPort), text::quotedPath(device)});
}

}  // namespace platform
