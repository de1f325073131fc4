#include "platform/os/linux/lock_file.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fstream>

#include "common/text.h"
#include "i18n/catalog.h"

namespace platform::linux_lock {

std::string processName(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

namespace {

std::string orNumber(const std::string& name, std::uint32_t id) {
  return name.empty() ? std::to_string(id) : name;
}

}  // namespace

std::vector<std::string> lockFolders() {
  return {"/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
          "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
}

std::optional<LockFile> lockFileFor(const std::string& openedName,
                                    const std::vector<std::string>& folders) {
  // QSerialPort's own rule: the name without /dev/, each / made _, after "LCK..",
  // in the first readable folder that holds the file or lets us write.
  std::string name = openedName.rfind("/dev/", 0) == 0 ? openedName.substr(5) : openedName;
  std::replace(name.begin(), name.end(), '/', '_');
  std::string path;
  for (const std::string& folder : folders) {
    const std::string candidate = folder + "/LCK.." + name;
    if (::access(folder.c_str(), R_OK) == 0 &&
        (::access(candidate.c_str(), F_OK) == 0 || ::access(folder.c_str(), W_OK) == 0)) {
      path = candidate;
      break;
    }
  }
  struct stat info {};
  if (path.empty() || ::lstat(path.c_str(), &info) == -1) {
    return std::nullopt;
  }
  LockFile lock;
  lock.path = path;
  lock.uid = info.st_uid;
  if (const passwd* owner = ::getpwuid(info.st_uid)) {
    lock.ownerName = owner->pw_name;
  }
  // The process id comes first: as text on a line of its own (QLockFile, and
  // the UUCP style of minicom and others, padded with blanks).
  std::ifstream file(path);
  std::string first;
  std::getline(file, first);
  long pid = 0;
  if (std::sscanf(first.c_str(), " %ld", &pid) == 1 && pid > 0 && pid <= INT_MAX) {
    lock.pid = static_cast<int>(pid);
    if (lock.pid == ::getpid()) {
      return std::nullopt;
    }
    lock.running = ::kill(lock.pid, 0) == 0 || errno == EPERM;
    if (lock.running) {
      lock.processName = processName(lock.pid);
    }
  }
  return lock;
}

std::string lockFileReport(const LockFile& lock, const std::string& shownDevice,
                           std::uint32_t uid) {
  const std::string remove =
      (lock.uid == uid ? "  rm " : "  sudo rm ") + text::shellWord(lock.path);
  const std::string path = text::quotedPath(lock.path);
  const std::string owner = orNumber(lock.ownerName, lock.uid);
  if (lock.pid == 0) {
    // TRANSLATORS: the device, the lock file, its owner, then the command that removes it.
    return i18n::trFormat(
        "%s is refused by the lock file %s, which belongs to %s and names no process.\n"
        "Remove it and start again:\n%s",
        {shownDevice, path, owner, remove});
  }
  const std::string pid = std::to_string(lock.pid);
  if (!lock.running) {
    // TRANSLATORS: the device, the lock file, its owner, the process id, then the command
    // that removes it.
    return i18n::trFormat(
        "%s is refused by the lock file %s, which belongs to %s and names process %s, which no "
        "longer runs: the lock is stale.\nRemove it and start again:\n%s",
        {shownDevice, path, owner, pid, remove});
  }
  const std::string process = lock.processName.empty() ? pid : pid + " (" + lock.processName + ")";
  // TRANSLATORS: the device, the lock file, its owner, the process ("1234 (minicom)"), then
  // the command that removes the file.
  return i18n::trFormat(
      "%s is refused by the lock file %s, which belongs to %s and names process %s, which still "
      "runs.\nEnd that program, or wait until it is done, and start again. If that process does "
      "not use the device, the lock is stale; remove it:\n%s",
      {shownDevice, path, owner, process, remove});
}

}  // namespace platform::linux_lock
