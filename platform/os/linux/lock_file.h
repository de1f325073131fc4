#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The UUCP-style lock files that QSerialPort and other serial programs keep
// for a device in /run/lock (LCK..ttyUSB0), and what to tell the user when
// one of them refuses the device.
namespace platform::linux_lock {

struct LockFile {
  std::string path;
  std::uint32_t uid = 0;
  std::string ownerName;
  // 0 when the file names none.
  int pid = 0;
  bool running = false;
  std::string processName;
};

// The name /proc gives the process pid (its comm), empty when there is none.
std::string processName(int pid);

// The folders QSerialPort looks for a lock folder in, in its order.
std::vector<std::string> lockFolders();

// The lock file that QSerialPort keeps for the device it opens by openedName
// (LCK..ttyUSB0, LCK..pts_3) in the first of folders it would use, when there
// is one; nullopt when none is there, or it is our own.
std::optional<LockFile> lockFileFor(const std::string& openedName,
                                    const std::vector<std::string>& folders = lockFolders());

// "<shownDevice> is refused by the lock file ...": whose it is, whether the
// process it names still runs, and the command that removes it (with sudo
// unless the file is uid's).
std::string lockFileReport(const LockFile& lock, const std::string& shownDevice, std::uint32_t uid);

}  // namespace platform::linux_lock
