#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/os/serial_driver.h"

namespace platform {

// Why a port cannot be used, whatever backend found it.
enum class PortProblem {
  Missing,         // no such device
  InUse,           // another program holds it, or a lock file refuses it
  NoPermission,    // the user may not open it for reading and writing
  NotASerialPort,  // the device is there, but no serial port answers behind it
  LineLost,        // the device went away or its far end hung up while open
  Other,
};

// Everything known about an open that failed.
struct OpenFailure {
  int commPort = 0;
  // The path as bytes, made absolute.
  std::string device;
  // What the port itself said. A port that cannot tell permission from
  // exclusive use says InUse; accessErrno tells them apart.
  PortProblem portSays = PortProblem::Other;
  // What the device's file permissions say (driver::accessError): 0, ENOENT, EACCES, ...
  int accessErrno = 0;
  driver::DeviceFile file;
  // The user, and whether it is in the device's group.
  driver::UserInGroup user;
  // Who holds the device, when it is in use and the system tells.
  std::vector<driver::Holder> holders;
  // The sessions whose controlling terminal the device is (driver::lineUsers):
  // a terminal in use, where no board is.
  std::vector<driver::Holder> sessions;
  // What else refuses it when no process is named (a lock file), with the
  // remedy, beginning with the device (driver::lockFileRefusal).
  std::optional<std::string> refusedBy;
  // The system's own words for the error.
  std::string systemMessage;
  // Serial ports this computer has, by device path.
  std::vector<std::string> existingPorts;
  // The device under /dev by the name given, when the name was given without
  // a folder (and so was taken in the working directory) and that device exists.
  std::string meant;
  // No COM<N>_DEVICE named the device: it is the port's default, as for a
  // start from the desktop's menu.
  bool defaultDevice = false;
};

// What the failure comes down to, from what the port said and the device's permissions.
PortProblem classify(const OpenFailure& failure);

// Port commPort's device (its absolute path) as the system tells of it
// before anything opens it: whether it is there, what kind of file it is,
// who may use it, the sessions that have it for their terminal and the other
// processes that hold it. meant and defaultDevice follow COM<N>_DEVICE.
// With lockProbe, a serial line's locks are asked through a
// driver::LockProbe made there, which the caller keeps until the port has
// been opened (or refused).
OpenFailure deviceFacts(int commPort, const std::string& device,
                        std::optional<driver::LockProbe>* lockProbe = nullptr);

// True when the facts alone refuse the device, so that it is never opened:
// it is missing or no serial line, a session's terminal, or another process
// holds it. Opening a terminal already takes it over, and a second opener
// of a tty is not refused by the system.
bool refusedBeforeOpen(const OpenFailure& facts);

// The text that tells the user which device failed, why, and what to do.
std::string openFailureReport(const OpenFailure& failure);

// What a remedy is asked for.
enum class Remedy {
  AnotherDevice,  // the device is missing or no board's line: the board's device is another
  Permission,     // the user may not open the device
  Holder,         // something the report cannot name holds it
  Other,          // the system's own error, nothing more known
};

// What to do, in the terms of the system the program runs on, as one text
// that the report ends with; empty when the system has nothing to add. One
// hook, answered by the build's OS folder (os/linux/port_advice.cpp,
// os/windows/port_advice.cpp, os/none/port_advice_none.cpp): the default
// device's advice (where to try the program without a board, how a start
// from the desktop names the port) is part of it.
std::string portRemedy(Remedy remedy, const OpenFailure& failure);

// The text for a line that was lost while the port was open.
std::string lineLostReport(int commPort, const std::string& device);

}  // namespace platform
