// What to do about a serial device on Linux: the device to name instead, the
// dialout group, udev rules, the services that seize new adapters, and for a
// start from the desktop's menu, the demo and the session's environment.
#include <cstdio>

#include "common/text.h"
#include "platform/host/port_report.h"

namespace platform {

namespace {

using driver::DeviceFile;
using driver::UserInGroup;

std::string octal(std::uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

std::string orNumber(const std::string& name, std::uint32_t id) {
  return name.empty() ? std::to_string(id) : name;
}

// "Add your user to the GROUP group and log in again" with its command; "add"
// where it goes on a sentence.
std::string joinGroup(const std::string& group, bool opensSentence = true) {
  return std::string(opensSentence ? "Add" : "add") + " your user to the " + group +
         " group and log in again:\n  sudo usermod -aG " + group + " $USER";
}

// The way out when the device's group cannot help: give the device to dialout.
std::string udevRule(const DeviceFile& file) {
  const std::string kernel = file.kernelName.empty() ? "ttyUSB0" : file.kernelName;
  return "Give the device to the dialout group with a udev rule, e.g. the line\n"
         "  KERNEL==\"" +
         kernel +
         "\", GROUP=\"dialout\", MODE=\"0660\"\n"
         "in /etc/udev/rules.d/50-sva7.rules, then\n"
         "  sudo udevadm control --reload-rules && sudo udevadm trigger\n"
         "and, unless your user is in dialout already, " +
         joinGroup("dialout", false);
}

std::string permissionAdvice(const DeviceFile& file, const UserInGroup& user,
                             const std::string& device) {
  if (!file.known) {
    return "Your user may not use it. " + joinGroup("dialout");
  }
  const std::string group = orNumber(file.groupName, file.gid);
  // The owner and mode are the device's: a link's own are never asked.
  const std::string owned = file.linkTarget.empty() ? device : file.linkTarget;
  const std::string facts =
      (file.linkTarget.empty() ? text::quotedPath(device)
                               : text::quotedPath(device) + " is a link to " +
                                     text::quotedPath(file.linkTarget) + ", which") +
      " belongs to " + orNumber(file.ownerName, file.uid) + ":" + group + " with mode " +
      octal(file.mode) + ". ";
  if (file.uid == user.uid) {
    return facts + "It is yours but not open to you for reading and writing:\n  chmod u+rw " +
           text::shellWord(owned);
  }
  if ((file.mode & 0060) == 0060) {
    if (user.inGroupListed && !user.inGroupNow) {
      return facts + "Your user is in the group " + group +
             ", but this login session began before it was added: log out and in again (or "
             "start a shell with newgrp " +
             group + ").";
    }
    if (file.groupName.empty()) {
      return facts + "Its group " + group +
             " has no name on this computer, so your user cannot be added to it. " + udevRule(file);
    }
    return facts + "Your user is not in the group " + group + ". " + joinGroup(group);
  }
  return facts + "Its group may not read and write it, so joining the group " + group +
         " would not help. " + udevRule(file);
}

std::string defaultDeviceAdvice(const std::string& variable) {
  // A menu entry has no command line to set a variable on: the desktop's session environment
  // is where it comes from, and ~/.config/environment.d/ is read by the systemd user manager
  // that GNOME and KDE Plasma start their sessions from.
  return "Without a board, choose \"Demo with the simulator\" on Route Announcer's menu entry "
         "(right-click it in most desktops) or run route-announcer-demo: the route against a "
         "simulated board.\n"
         "To start the menu entry on the board's port, put a line such as\n  " +
         variable +
         "=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0\n"
         "(the adapter's name as ls -l /dev/serial/by-id/ lists it) into\n"
         "~/.config/environment.d/route-announcer.conf, then log out and in again.";
}

std::string anotherDevice(const OpenFailure& f, const std::string& variable) {
  if (!f.meant.empty()) {
    return "A name without a folder is taken in the working directory: set " + variable + "=" +
           text::shellWord(f.meant) + ".";
  }
  const std::string example =
      f.existingPorts.empty() ? "/dev/ttyUSB0" : text::shellWord(f.existingPorts.front());
  return "Connect the board's serial adapter, or set " + variable +
         " to the device the board is on, e.g. " + variable + "=" + example + ".";
}

}  // namespace

std::string portRemedy(Remedy remedy, const OpenFailure& f) {
  const std::string variable = "COM" + std::to_string(f.commPort) + "_DEVICE";
  std::string text;
  switch (remedy) {
    case Remedy::AnotherDevice:
      text = anotherDevice(f, variable);
      // A terminal a session has is no default that a menu start could have met.
      if (!f.sessions.empty()) {
        return text;
      }
      break;
    case Remedy::Permission:
      text = permissionAdvice(f.file, f.user, f.device);
      break;
    case Remedy::Holder:
      return "Close the program that holds it and start again. ModemManager and brltty are the "
             "usual suspects: they seize serial adapters as soon as they appear (stop them, e.g. "
             "sudo systemctl stop ModemManager, or remove them).";
    case Remedy::Other:
      return {};
  }
  // The default is what a start from the desktop's menu gets, where no variable can be set on a
  // command line.
  return f.defaultDevice ? text + "\n" + defaultDeviceAdvice(variable) : text;
}

}  // namespace platform
