/*
 * Writes the messages a user sees when a serial port cannot be opened or its line is lost.
 * openFailureReport sorts the facts in an OpenFailure into one case (missing, not answering, not
 * permitted, in use, other) and has a helper add the remedy that fits. It only formats: device
 * state, holders and lock file must have been collected in the record beforehand. Paths are raw
 * bytes and pass through displayPath before they enter a text.
 */
#include "platform/qt/port_report.h"

#include <cerrno>
#include <cstdio>

namespace platform::qt {

namespace {

std::string portName(const OpenFailure& f) {
  return "COM" + std::to_string(f.commPort);
}

// Length of the valid UTF-8 sequence at the start of text, 0 when there is none.
std::size_t utf8Sequence(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Reads the first byte unchecked, so text must not be empty; displayPath's loop sees to that.
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t lowest = 0;
  if (lead < 0x80) {
    return 1;
  }
  // C0 and C1 are left out because they could only begin overlong forms, and leads above F4 would
  // exceed U+10FFFF. lowest is the smallest code that needs this length.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, lowest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) {
    return 0;
  }
  // Keeps the lead's payload bits: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 82 AC
  // gives 0x2, then 0x82, then 0x20AC, the euro sign.
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return 0;
    }
    code = (code << 6) | (byte(i) & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // Well-formed bits are not enough: E0 80 80 decodes to 0, below 0x800, ED A0 80 to the surrogate
  // D800, and F4 90 80 80 to 0x110000. All three are refused.
  return code < lowest || code > 0x10FFFF || surrogate ? 0 : length;
}

std::string octal(std::uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

// An id without a name in the system's lists is shown as its number.
std::string orNumber(const std::string& name, std::uint32_t id) {
  return name.empty() ? std::to_string(id) : name;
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
  // The example is a port that really exists when there is one, so the line can be copied as it
  // stands.
  const std::string example = f.existingPorts.empty() ? "/dev/ttyUSB0" : f.existingPorts.front();
  const std::string variable = portName(f) + "_DEVICE";
  text += "Connect the board's serial adapter, or set " + variable +
          " to the device the board is on, e.g. " + variable + "=" + example + ".";
  return text;
}

// The -a matters: usermod -G without it would replace the user's other supplementary groups.
std::string joinGroup(const std::string& group) {
  return "Add your user to the " + group + " group and log in again:\n  sudo usermod -aG " + group +
         " $USER";
}

// Advice that fits who owns the device and what its mode lets the group do.
std::string permissionAdvice(const OpenFailure& f, const std::string& device) {
  const driver::DeviceFile& file = f.file;
  if (!file.known) {
    return "Your user may not use it. " + joinGroup("dialout");
  }
  const std::string group = orNumber(file.groupName, file.gid);
  const std::string facts = device + " belongs to " + orNumber(file.ownerName, file.uid) + ":" +
                            group + " with mode " + octal(file.mode) + ". ";
  // Ownership is checked before the group because Unix applies only the owner's bits to the owner,
  // even where the group's bits would allow more.
  if (file.uid == f.user.uid) {
    return facts + "It is yours but not open to you for reading and writing:\n  chmod u+rw " +
           device;
  }
  // Both bits are needed: mode 0660 leaves 0060, while 0640 leaves 0040 and falls through to the
  // udev rule, as membership would not give write access.
  if ((file.mode & 0060) == 0060) {
    // Listed but not in effect: a session takes its groups at login, so adding the user again
    // would change nothing.
    if (f.user.inGroupListed && !f.user.inGroupNow) {
      return facts + "Your user is in the group " + group +
             ", but this login session began before it was added: log out and in again (or "
             "start a shell with newgrp " +
             group + ").";
    }
    return facts + "Your user is not in the group " + group + ". " + joinGroup(group);
  }
  const std::string kernel = file.kernelName.empty() ? "ttyUSB0" : file.kernelName;
  return facts + "Its group may not read and write it, so joining the group " + group +
         " would not help. Give the device to the dialout group with a udev rule, e.g. the line\n"
         "  KERNEL==\"" +
         kernel +
         "\", GROUP=\"dialout\", MODE=\"0660\"\n"
         "in /etc/udev/rules.d/50-sva7.rules, then\n"
         "  sudo udevadm control --reload-rules && sudo udevadm trigger\n"
         "and, unless your user is in dialout already, " +
         joinGroup("dialout");
}

// Gives, for instance, "processes 812 (sh), 940"; a holder without a name shows its number alone.
// An empty list would leave a bare "processes ", so the caller checks first.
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

// A lock file refuses the open: say whose it is, whether the process it names
// still runs, and how to remove it.
std::string lockFileReport(const OpenFailure& f, const std::string& device) {
  // f.lockFile must hold a value; openFailureReport tests it before calling.
  const driver::LockFile& lock = *f.lockFile;
  // Another user's lock file gets sudo in its command, the user's own does not.
  const std::string remove =
      std::string(lock.uid == f.user.uid ? "  rm " : "  sudo rm ") + displayPath(lock.path);
  std::string text = device + " is refused by the lock file " + displayPath(lock.path) +
                     ", which belongs to " + orNumber(lock.ownerName, lock.uid);
  // A pid of 0 stands for a lock file that names no process, so there is nothing to wait for and
  // removal is the only advice.
  if (lock.pid == 0) {
    return text + " and names no process.\nRemove it and start again:\n" + remove;
  }
  text += " and names process " + std::to_string(lock.pid);
  if (!lock.running) {
    return text + ", which no longer runs: the lock is stale.\nRemove it and start again:\n" +
           remove;
  }
  if (!lock.processName.empty()) {
    text += " (" + lock.processName + ")";
  }
  return text +
         ", which still runs.\nEnd that program, or wait until it is done, and start again. "
         "If that process does not use the device, the lock is stale; remove it:\n" +
         remove;
}

}  // namespace

// Valid sequences are copied whole and every other byte becomes \xNN, so the result is valid UTF-8
// whatever the path holds.
std::string displayPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  while (!path.empty()) {
    const std::size_t length = utf8Sequence(path);
    // Only one byte is dropped on failure, so that decoding picks up again at the next one: E2 82
    // 41 gives \xE2\x82A, with the letter kept.
    if (length == 0) {
      const auto byte = static_cast<unsigned char>(path.front());
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0x0F];
      path.remove_prefix(1);
    } else {
      text += path.substr(0, length);
      path.remove_prefix(length);
    }
  }
  return text;
}

std::string openFailureReport(const OpenFailure& f) {
  const std::string head = "Cannot open serial port " + portName(f) + ": ";
  const std::string device = displayPath(f.device);

  // Either source is enough, and this test comes first, so a path that access found absent is
  // reported as missing whatever error QSerialPort gave.
  const bool missing = f.error == QSerialPort::DeviceNotFoundError || f.accessErrno == ENOENT;
  if (missing) {
    return head + device + " does not exist.\n" + whereToLook(f);
  }
  // A /dev/ttyS node with no UART behind it opens with EIO.
  if (f.error == QSerialPort::ResourceError) {
    return head + device + " exists but no serial port answers behind it (" + f.systemMessage +
           ").\n" + whereToLook(f);
  }
  if (f.error == QSerialPort::PermissionError) {
    // QSerialPort reports PermissionError both for file permissions and for a port that is taken;
    // the errno of the separate access check tells them apart.
    if (f.accessErrno == EACCES || f.accessErrno == EPERM) {
      return head + "permission denied on " + device + ".\n" + permissionAdvice(f, device);
    }
    // Readable and writable, yet refused: another program holds it (lock or exclusive mode).
    if (!f.holders.empty()) {
      // Known holders are named ahead of any lock file, since they are actual processes the user
      // can end, whereas a lock file may be stale.
      return head + device + " is in use by " + holderList(f.holders) +
             ".\nEnd that program, or wait until it is done, and start again.";
    }
    if (f.lockFile) {
      return head + lockFileReport(f, device);
    }
    // Neither a holder nor a lock file is known here, so the text can only name the usual
    // programs.
    return head + device +
           " is in use by another program.\n"
           "Close the program that holds it and start again. ModemManager and brltty are the "
           "usual suspects: they seize serial adapters as soon as they appear (stop them, e.g. "
           "sudo systemctl stop ModemManager, or remove them).";
  }
  // Any other error is passed on in the system's words, with "unknown error" filling in when there
  // are none.
  return head + device + ": " + (f.systemMessage.empty() ? "unknown error" : f.systemMessage) + ".";
}

// Covers a port that was already open, so it takes just the number and the path instead of an
// OpenFailure.
std::string lineLostReport(int commPort, const std::string& device) {
  return "The line to the board on serial port COM" + std::to_string(commPort) + " (" +
         displayPath(device) +
         ") was lost: the device went away or its far end hung up.\n"
         "Nothing more was sent to the board. Check the adapter and the cable, then start again.";
}

}  // namespace platform::qt
