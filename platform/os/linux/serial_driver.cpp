#include "platform/os/serial_driver.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/text.h"
#include "platform/os/linux/lock_file.h"

namespace platform::driver {

std::optional<LineCounters> lineCounters(Handle handle) {
  serial_icounter_struct counts{};
  // Pseudo-terminals and some USB adapters answer ENOTTY or EINVAL: they keep no counters.
  if (::ioctl(static_cast<int>(handle), TIOCGICOUNT, &counts) == -1) {
    return std::nullopt;
  }
  const auto u = [](int n) { return static_cast<std::uint32_t>(n); };
  return LineCounters{u(counts.brk), u(counts.frame), u(counts.overrun), u(counts.buf_overrun),
                      u(counts.parity)};
}

int bytesWaiting(Handle handle) {
  int count = 0;
  // A hung-up line fails with EIO; its read notifier reports the loss.
  if (::ioctl(static_cast<int>(handle), FIONREAD, &count) == -1) {
    return -1;
  }
  return count;
}

bool hungUp(Handle handle) {
  // A hung-up tty polls as HUP/ERR for good; a live one with nothing to read
  // does not poll readable at all (Qt sets VMIN 0, so its reads return 0 then).
  pollfd entry{static_cast<int>(handle), POLLIN, 0};
  if (::poll(&entry, 1, 0) == -1) {
    return false;
  }
  return (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int accessError(const std::string& device) {
  return ::access(device.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
}

namespace {

// Which tty driver, if any, serves a character device, by /proc/tty/drivers:
// lines such as "unknown  /dev/tty  4 1-63 console" or
// "serial  /dev/ttyS  4 64-111 serial" (name, node, major, minors, type).
DeviceFile::Kind terminalKind(dev_t rdev) {
  std::ifstream drivers("/proc/tty/drivers");
  if (!drivers) {
    return DeviceFile::Kind::Unknown;
  }
  // A node beyond the ports a serial driver has set up (ttyS5 of four) is
  // still one of its nodes, only with no port behind it.
  bool serialMajor = false;
  for (std::string line; std::getline(drivers, line);) {
    std::istringstream fields(line);
    std::string name, node, minors, type;
    unsigned driverMajor = 0;
    if (!(fields >> name >> node >> driverMajor >> minors >> type) ||
        driverMajor != ::major(rdev)) {
      continue;
    }
    serialMajor = serialMajor || type == "serial";
    unsigned first = 0, last = 0;
    const int got = std::sscanf(minors.c_str(), "%u-%u", &first, &last);
    if (got < 1) {
      continue;
    }
    if (got == 1) {
      last = first;
    }
    if (::minor(rdev) < first || ::minor(rdev) > last) {
      continue;
    }
    const bool console = type == "console" || type.starts_with("system:");
    return console ? DeviceFile::Kind::Console : DeviceFile::Kind::SerialTerminal;
  }
  return serialMajor ? DeviceFile::Kind::SerialTerminal : DeviceFile::Kind::OtherDevice;
}

}  // namespace

DeviceFile deviceFile(const std::string& device) {
  struct stat info {};
  if (::stat(device.c_str(), &info) == -1) {
    return {};
  }
  DeviceFile file;
  file.known = true;
  file.uid = info.st_uid;
  file.gid = info.st_gid;
  file.mode = info.st_mode & 07777;
  if (const passwd* owner = ::getpwuid(info.st_uid)) {
    file.ownerName = owner->pw_name;
  }
  if (const group* entry = ::getgrgid(info.st_gid)) {
    file.groupName = entry->gr_name;
  }
  if (char* real = ::realpath(device.c_str(), nullptr)) {
    const std::string resolved = real;
    std::free(real);
    file.kernelName = resolved.substr(resolved.rfind('/') + 1);
    struct stat link {};
    if (::lstat(device.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      file.linkTarget = resolved;
    }
  }
  if (S_ISDIR(info.st_mode)) {
    file.kind = DeviceFile::Kind::Directory;
  } else if (!S_ISCHR(info.st_mode)) {
    file.kind = DeviceFile::Kind::File;
  } else {
    file.kind = terminalKind(info.st_rdev);
  }
  return file;
}

std::string kindText(DeviceFile::Kind kind) {
  switch (kind) {
    case DeviceFile::Kind::Console:
      return "a console (a virtual terminal or the system's console)";
    case DeviceFile::Kind::OtherDevice:
      return "a device of another kind";
    case DeviceFile::Kind::Directory:
      return "a directory";
    case DeviceFile::Kind::File:
      return "a file";
    case DeviceFile::Kind::SerialTerminal:
    case DeviceFile::Kind::Unknown:
      break;
  }
  return {};
}

UserInGroup userInGroup(std::uint32_t gid) {
  UserInGroup user;
  user.uid = ::getuid();
  const passwd* entry = ::getpwuid(user.uid);
  if (entry != nullptr) {
    user.name = entry->pw_name;
  }
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  user.inGroupNow =
      ::getegid() == gid || std::find(groups.begin(), groups.end(), gid) != groups.end();
  if (entry != nullptr) {
    int listed = 64;
    std::vector<gid_t> all(static_cast<std::size_t>(listed));
    if (::getgrouplist(entry->pw_name, entry->pw_gid, all.data(), &listed) == -1) {
      all.resize(static_cast<std::size_t>(listed));
      ::getgrouplist(entry->pw_name, entry->pw_gid, all.data(), &listed);
    }
    all.resize(static_cast<std::size_t>(std::max(listed, 0)));
    user.inGroupListed = std::find(all.begin(), all.end(), gid) != all.end();
  }
  return user;
}

std::string absolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') {
    return path;
  }
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) {
    return path;
  }
  std::string absolute = cwd;
  std::free(cwd);
  if (absolute.back() != '/') {
    absolute += '/';
  }
  return absolute + path;
}

OpenName openName(const std::string& absolute, bool utf8) {
  // A /proc/self/fd name would give a lock file shared by every process that
  // opens one with that number, so it comes last.
  if (char* real = ::realpath(absolute.c_str(), nullptr)) {
    const std::string resolved = real;
    std::free(real);
    if (text::isUtf8(resolved)) {
      return OpenName{resolved, -1};
    }
  }
  if (utf8) {
    return OpenName{absolute, -1};
  }
  // O_PATH opens nothing on the device itself; reopening the descriptor
  // through /proc opens the device with the usual checks.
  const int fd = ::open(absolute.c_str(), O_PATH | O_CLOEXEC);
  if (fd == -1) {
    return OpenName{absolute, -1};
  }
  return OpenName{"/proc/self/fd/" + std::to_string(fd), fd};
}

void closeOpenName(OpenName& name) {
  if (name.pathDescriptor >= 0) {
    ::close(name.pathDescriptor);
    name.pathDescriptor = -1;
  }
}

bool lockDevice(Handle handle) {
  while (::flock(static_cast<int>(handle), LOCK_EX | LOCK_NB) == -1) {
    if (errno != EINTR) {
      return errno != EWOULDBLOCK;
    }
  }
  return true;
}

std::optional<std::string> lockFileRefusal(const std::string& openedName,
                                           const std::string& shownDevice, std::uint32_t uid) {
  const std::optional<linux_lock::LockFile> lock = linux_lock::lockFileFor(openedName);
  if (!lock) {
    return std::nullopt;
  }
  return linux_lock::lockFileReport(*lock, shownDevice, uid);
}

std::vector<Holder> deviceHolders(const std::string& device) {
  struct stat target {};
  if (::stat(device.c_str(), &target) == -1) {
    return {};
  }
  std::vector<int> pids;
  // Locks on the device node, e.g. "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF".
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, where;
    int pid = 0;
    fields >> number >> kind >> mode >> access >> pid >> where;
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%lu", &major, &minor, &inode) == 3 &&
        ::makedev(major, minor) == target.st_dev && inode == target.st_ino && pid > 0) {
      pids.push_back(pid);
    }
  }
  // Descriptors open on the same device, where /proc lets us look.
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      const int pid = std::atoi(entry->d_name);
      if (pid <= 0) {
        continue;
      }
      const std::string fds = std::string("/proc/") + entry->d_name + "/fd";
      DIR* dir = ::opendir(fds.c_str());
      if (dir == nullptr) {
        continue;
      }
      while (const dirent* fd = ::readdir(dir)) {
        struct stat info {};
        if (fd->d_name[0] != '.' && ::stat((fds + "/" + fd->d_name).c_str(), &info) == 0 &&
            S_ISCHR(info.st_mode) && S_ISCHR(target.st_mode) && info.st_rdev == target.st_rdev) {
          pids.push_back(pid);
          break;
        }
      }
      ::closedir(dir);
    }
    ::closedir(proc);
  }
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  std::vector<Holder> holders;
  for (const int pid : pids) {
    if (pid != ::getpid()) {
      holders.push_back(Holder{pid, linux_lock::processName(pid)});
    }
  }
  return holders;
}

std::vector<Holder> sessionsOnTerminal(const std::string& device) {
  struct stat target {};
  if (::stat(device.c_str(), &target) == -1 || !S_ISCHR(target.st_mode)) {
    return {};
  }
  struct Member {
    int pid;
    int session;
  };
  std::vector<Member> members;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) {
    return {};
  }
  while (const dirent* entry = ::readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) {
      continue;
    }
    std::ifstream statFile(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    std::getline(statFile, line);
    // "pid (comm) state ppid pgrp session tty_nr ...": the name may hold
    // blanks and parentheses, so the fields are counted from its last ")".
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) {
      continue;
    }
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string state;
    long long ppid = 0, group = 0, session = 0, ttyNumber = 0;
    if (!(fields >> state >> ppid >> group >> session >> ttyNumber) || ttyNumber == 0) {
      continue;
    }
    // The kernel's encoding of a device number: minor's low byte, major, minor's rest.
    const auto tty = static_cast<unsigned long long>(ttyNumber);
    const unsigned ttyMajor = static_cast<unsigned>((tty >> 8) & 0xFFF);
    const unsigned ttyMinor = static_cast<unsigned>((tty & 0xFF) | ((tty >> 12) & 0xFFF00));
    if (ttyMajor == ::major(target.st_rdev) && ttyMinor == ::minor(target.st_rdev)) {
      members.push_back(Member{pid, static_cast<int>(session)});
    }
  }
  ::closedir(proc);
  std::vector<int> pids;
  for (const Member& member : members) {
    if (member.pid == member.session) {
      pids.push_back(member.pid);
    }
  }
  if (pids.empty()) {
    for (const Member& member : members) {
      pids.push_back(member.pid);
    }
  }
  std::sort(pids.begin(), pids.end());
  std::vector<Holder> holders;
  for (const int pid : pids) {
    holders.push_back(Holder{pid, linux_lock::processName(pid)});
  }
  return holders;
}

}  // namespace platform::driver
