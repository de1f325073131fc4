// What to do about a serial device on Linux: the dialout group, udev rules,
// and the services that seize new adapters.
#include <cstdio>

#include "platform/serial_driver.h"

namespace platform::driver {

namespace {

std::string octal(std::uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

std::string orNumber(const std::string& name, std::uint32_t id) {
  return name.empty() ? std::to_string(id) : name;
}

std::string joinGroup(const std::string& group) {
  return "Add your user to the " + group + " group and log in again:\n  sudo usermod -aG " + group +
         " $USER";
}

}  // namespace

std::string permissionAdvice(const DeviceFile& file, const UserInGroup& user,
                             const std::string& device) {
  if (!file.known) {
    return "Your user may not use it. " + joinGroup("dialout");
  }
  const std::string group = orNumber(file.groupName, file.gid);
  const std::string facts = device + " belongs to " + orNumber(file.ownerName, file.uid) + ":" +
                            group + " with mode " + octal(file.mode) + ". ";
  if (file.uid == user.uid) {
    return facts + "It is yours but not open to you for reading and writing:\n  chmod u+rw " +
           device;
  }
  if ((file.mode & 0060) == 0060) {
    if (user.inGroupListed && !user.inGroupNow) {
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

std::string usualHolders() {
  return " ModemManager and brltty are the usual suspects: they seize serial adapters as soon as "
         "they appear (stop them, e.g. sudo systemctl stop ModemManager, or remove them).";
}

}  // namespace platform::driver
