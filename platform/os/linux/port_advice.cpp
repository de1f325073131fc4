// What to do about a serial device on Linux: the device to name instead, the
// dialout group, udev rules, the services that seize new adapters, and for a
// start from the desktop's menu, the demo and the session's environment.
#include <cstdio>

#include "common/text.h"
#include "i18n/catalog.h"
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

// "Add your user to the GROUP group and log in again" with its command.
std::string joinGroup(const std::string& group) {
  // TRANSLATORS: %s is the group's name, twice; the command stays as it is.
  return i18n::trFormat(
      "Add your user to the %s group and log in again:\n  sudo usermod -aG %s $USER",
      {group, group});
}

// The way out when the device's group cannot help: give the device to dialout.
std::string udevRule(const DeviceFile& file) {
  const std::string kernel = file.kernelName.empty() ? "ttyUSB0" : file.kernelName;
  // TRANSLATORS: %s is the device's kernel name (ttyUSB0); the rule, the file and the commands
  // stay as they are.
  return i18n::trFormat(
      "Give the device to the dialout group with a udev rule, e.g. the line\n"
      "  KERNEL==\"%s\", GROUP=\"dialout\", MODE=\"0660\"\n"
      "in /etc/udev/rules.d/50-sva7.rules, then\n"
      "  sudo udevadm control --reload-rules && sudo udevadm trigger\n"
      "and, unless your user is in dialout already, add your user to the dialout group and log "
      "in again:\n"
      "  sudo usermod -aG dialout $USER",
      {kernel});
}

std::string permissionAdvice(const DeviceFile& file, const UserInGroup& user,
                             const std::string& device) {
  if (!file.known) {
    // TRANSLATORS: a sentence that the advice to join a group follows.
    return i18n::tr("Your user may not use it. ") + joinGroup("dialout");
  }
  const std::string group = orNumber(file.groupName, file.gid);
  const std::string owner = orNumber(file.ownerName, file.uid);
  // The owner and mode are the device's: a link's own are never asked.
  const std::string owned = file.linkTarget.empty() ? device : file.linkTarget;
  // TRANSLATORS: the facts that the advice follows: the device, its owner, its group and its
  // mode (0660); with a link, the link, the device it leads to, then the same.
  const std::string facts =
      file.linkTarget.empty()
          ? i18n::trFormat("%s belongs to %s:%s with mode %s. ",
                           {text::quotedPath(device), owner, group, octal(file.mode)})
          : i18n::trFormat("%s is a link to %s, which belongs to %s:%s with mode %s. ",
                           {text::quotedPath(device), text::quotedPath(file.linkTarget), owner,
                            group, octal(file.mode)});
  if (file.uid == user.uid) {
    return facts + i18n::trFormat(
                       "It is yours but not open to you for reading and writing:\n  chmod u+rw %s",
                       {text::shellWord(owned)});
  }
  if ((file.mode & 0060) == 0060) {
    if (user.inGroupListed && !user.inGroupNow) {
      // TRANSLATORS: %s is the group, twice.
      return facts + i18n::trFormat(
                         "Your user is in the group %s, but this login session began before it "
                         "was added: log out and in again (or start a shell with newgrp %s).",
                         {group, group});
    }
    if (file.groupName.empty()) {
      return facts +
             i18n::trFormat(
                 "Its group %s has no name on this computer, so your user cannot be added to "
                 "it. ",
                 {group}) +
             udevRule(file);
    }
    return facts + i18n::trFormat("Your user is not in the group %s. ", {group}) + joinGroup(group);
  }
  return facts +
         i18n::trFormat(
             "Its group may not read and write it, so joining the group %s would not help. ",
             {group}) +
         udevRule(file);
}

std::string defaultDeviceAdvice(const std::string& variable) {
  // A menu entry has no command line to set a variable on: the desktop's session environment
  // is where it comes from, and ~/.config/environment.d/ is read by the systemd user manager
  // that GNOME and KDE Plasma start their sessions from.
  // TRANSLATORS: "Demo with the simulator" is the menu entry's action as the desktop shows it;
  // %s is the variable (COM3_DEVICE); the paths and commands stay as they are.
  return i18n::trFormat(
      "Without a board, choose \"Demo with the simulator\" on Route Announcer's menu entry "
      "(right-click it in most desktops) or run route-announcer-demo: the route against a "
      "simulated board.\n"
      "To start the menu entry on the board's port, put a line such as\n"
      "  %s=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0\n"
      "(the adapter's name as ls -l /dev/serial/by-id/ lists it) into\n"
      "~/.config/environment.d/route-announcer.conf, then log out and in again.",
      {variable});
}

std::string anotherDevice(const OpenFailure& f, const std::string& variable) {
  if (!f.meant.empty()) {
    // TRANSLATORS: the variable (COM3_DEVICE) and the device meant.
    return i18n::trFormat("A name without a folder is taken in the working directory: set %s=%s.",
                          {variable, text::shellWord(f.meant)});
  }
  const std::string example =
      f.existingPorts.empty() ? "/dev/ttyUSB0" : text::shellWord(f.existingPorts.front());
  // TRANSLATORS: the variable (COM3_DEVICE), twice, and an example device.
  return i18n::trFormat(
      "Connect the board's serial adapter, or set %s to the device the board is on, e.g. %s=%s.",
      {variable, variable, example});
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
      return i18n::tr(
          "Close the program that holds it and start again. ModemManager and brltty are the "
          "usual suspects: they seize serial adapters as soon as they appear (stop them, e.g. "
          "sudo systemctl stop ModemManager, or remove them).");
    case Remedy::Other:
      return {};
  }
  // The default is what a start from the desktop's menu gets, where no variable can be set on a
  // command line.
  return f.defaultDevice ? text + "\n" + defaultDeviceAdvice(variable) : text;
}

}  // namespace platform
