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
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "common/text.h"
#include "i18n/catalog.h"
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
    // "system" alone is /dev/ptmx; "system:/dev/tty", "system:console" and
    // "system:vtmaster" are consoles, as is every driver of type console.
    if (type == "pty:master" || type == "system") {
      return DeviceFile::Kind::PseudoTerminalMaster;
    }
    const bool console = type == "console" || type.starts_with("system:");
    return console ? DeviceFile::Kind::Console : DeviceFile::Kind::SerialTerminal;
  }
  return serialMajor ? DeviceFile::Kind::SerialTerminal : DeviceFile::Kind::OtherDevice;
}

DeviceFile::Kind kindOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) {
    return DeviceFile::Kind::Directory;
  }
  if (S_ISFIFO(info.st_mode)) {
    return DeviceFile::Kind::Fifo;
  }
  if (S_ISSOCK(info.st_mode)) {
    return DeviceFile::Kind::Socket;
  }
  if (S_ISBLK(info.st_mode)) {
    return DeviceFile::Kind::BlockDevice;
  }
  return S_ISCHR(info.st_mode) ? terminalKind(info.st_rdev) : DeviceFile::Kind::File;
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
  file.kind = kindOf(info);
  return file;
}

std::string kindText(const DeviceFile& file) {
  switch (file.kind) {
    case DeviceFile::Kind::Console:
      if (file.kernelName == "tty") {
        return i18n::tr(
            "a console: /dev/tty, the terminal of whichever program opens it (here the one "
            "route-announcer was started from)");
      }
      if (file.kernelName == "console") {
        return i18n::tr("a console: the system's console");
      }
      return i18n::tr("a console (a virtual terminal or the system's console)");
    case DeviceFile::Kind::PseudoTerminalMaster:
      return i18n::tr(
          "the pseudo-terminals' multiplexer, which makes a new pseudo-terminal for each "
          "program that opens it, with nobody on its far end");
    case DeviceFile::Kind::OtherDevice:
      return i18n::tr("a device of another kind");
    case DeviceFile::Kind::BlockDevice:
      return i18n::tr("a block device (a disk)");
    case DeviceFile::Kind::Directory:
      return i18n::tr("a directory");
    case DeviceFile::Kind::Fifo:
      return i18n::tr("a FIFO (a named pipe)");
    case DeviceFile::Kind::Socket:
      return i18n::tr("a socket");
    case DeviceFile::Kind::File:
      return i18n::tr("a file");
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

namespace {

// What /proc's small files hold, read in one read(2): a stream per file
// costs more than the reading, and there are as many as processes.
std::size_t readSmallFile(const char* path, char* buffer, std::size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd == -1) {
    return 0;
  }
  const ssize_t got = ::read(fd, buffer, size - 1);
  ::close(fd);
  const std::size_t length = got > 0 ? static_cast<std::size_t>(got) : 0;
  buffer[length] = '\0';
  return length;
}

// Every process /proc shows, by number.
template <typename Visit>
void forEachProcess(Visit visit) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) {
    return;
  }
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid > 0 && *end == '\0') {
      visit(static_cast<int>(pid), entry->d_name);
    }
  }
  ::closedir(proc);
}

// The pseudo-terminal number of a /dev/pts node, or -1 for any other device.
long ptyIndex(const std::string& device) {
  char* real = ::realpath(device.c_str(), nullptr);
  if (real == nullptr) {
    return -1;
  }
  const std::string resolved = real;
  std::free(real);
  constexpr std::string_view kPts = "/dev/pts/";
  if (!resolved.starts_with(kPts) || resolved.size() == kPts.size()) {
    return -1;
  }
  char* end = nullptr;
  const long index = std::strtol(resolved.c_str() + kPts.size(), &end, 10);
  return *end == '\0' ? index : -1;
}

// A process's session and controlling terminal, from /proc/N/stat: "pid
// (comm) state ppid pgrp session tty_nr ...". The name may hold blanks and
// parentheses, so the fields are counted from its last ")".
bool sessionAndTerminal(const std::string& pid, long long& session, dev_t& terminal) {
  char line[1024];
  if (readSmallFile(("/proc/" + pid + "/stat").c_str(), line, sizeof line) == 0) {
    return false;
  }
  const char* nameEnd = std::strrchr(line, ')');
  long long ppid = 0, group = 0, ttyNumber = 0;
  char state = 0;
  if (nameEnd == nullptr || std::sscanf(nameEnd + 1, " %c %lld %lld %lld %lld", &state, &ppid,
                                        &group, &session, &ttyNumber) != 5) {
    return false;
  }
  // The kernel's encoding of a device number: minor's low byte, major, minor's rest.
  const auto tty = static_cast<unsigned long long>(ttyNumber);
  terminal = ::makedev(static_cast<unsigned>((tty >> 8) & 0xFFF),
                       static_cast<unsigned>((tty & 0xFF) | ((tty >> 12) & 0xFFF00)));
  return ttyNumber != 0;
}

// A process that has the device open: whether it holds the far end too,
// and the session whose controlling terminal the device is, if its own.
struct Opener {
  int pid;
  bool farEnd;
  long long session;  // -1: the device is not its controlling terminal
};

// The processes with a descriptor on the device, through their
// descriptors' links: sockets, pipes and files ("socket:[..]", "pipe:[..]",
// paths outside /dev) are passed over without a further look.
std::vector<Opener> openers(const struct stat& target, long ptyNumber) {
  std::vector<Opener> found;
  forEachProcess([&](int pid, const char* number) {
    const std::string fds = std::string("/proc/") + number + "/fd";
    const int dirFd = ::open(fds.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = dirFd == -1 ? nullptr : ::fdopendir(dirFd);
    if (dir == nullptr) {
      if (dirFd != -1) {
        ::close(dirFd);
      }
      return;
    }
    bool holds = false, master = false;
    while (const dirent* fd = ::readdir(dir)) {
      char link[PATH_MAX];
      const ssize_t length =
          fd->d_name[0] == '.' ? -1 : ::readlinkat(dirFd, fd->d_name, link, sizeof link - 1);
      const std::string_view name(link, length > 0 ? static_cast<std::size_t>(length) : 0);
      if (!name.starts_with("/dev/")) {
        continue;
      }
      if (ptyNumber >= 0 && (name == "/dev/ptmx" || name == "/dev/pts/ptmx")) {
        char info[512];
        const std::string fdinfo = std::string("/proc/") + number + "/fdinfo/" + fd->d_name;
        readSmallFile(fdinfo.c_str(), info, sizeof info);
        if (const char* index = std::strstr(info, "tty-index:")) {
          master = master || std::strtol(index + 10, nullptr, 10) == ptyNumber;
        }
        continue;
      }
      struct stat node {};
      holds = holds || (::fstatat(dirFd, fd->d_name, &node, 0) == 0 && S_ISCHR(node.st_mode) &&
                        node.st_rdev == target.st_rdev);
    }
    ::closedir(dir);
    if (holds) {
      long long session = -1;
      dev_t terminal = 0;
      if (!sessionAndTerminal(number, session, terminal) || terminal != target.st_rdev) {
        session = -1;
      }
      found.push_back(Opener{pid, master, session});
    }
  });
  return found;
}

// The processes that lock the device node, e.g. "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF".
std::vector<int> lockers(const struct stat& target) {
  std::vector<int> pids;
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
  return pids;
}

std::vector<Holder> named(std::vector<int> pids) {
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

}  // namespace

LockProbe::LockProbe(const std::string& device)
    : descriptor_(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
  if (descriptor_ == -1) {
    return;
  }
  // An exclusive flock meets any other, shared or not; it is let go at once.
  int flocked = 0;
  while ((flocked = ::flock(descriptor_, LOCK_EX | LOCK_NB)) == -1 && errno == EINTR) {
  }
  if (flocked == -1 && errno != EWOULDBLOCK) {
    return;
  }
  if (flocked == 0) {
    ::flock(descriptor_, LOCK_UN);
  }
  // Asked as an open file's lock, a write lock over the whole file meets every
  // record lock there, POSIX ones of this process too (those it names later
  // as its own and leaves out).
  struct flock record {};
  record.l_type = F_WRLCK;
  record.l_whence = SEEK_SET;
  if (::fcntl(descriptor_, F_OFD_GETLK, &record) == -1) {
    return;
  }
  othersLock_ = flocked == -1 || record.l_type != F_UNLCK;
}

LockProbe::~LockProbe() {
  if (descriptor_ != -1) {
    ::close(descriptor_);
  }
}

LineUsers lineUsers(const std::string& device, std::optional<LockProbe>* probe) {
  struct stat target {};
  if (::stat(device.c_str(), &target) == -1) {
    return {};
  }
  std::vector<int> holding, leaders, members;
  if (S_ISCHR(target.st_mode)) {
    for (const Opener& opener : openers(target, ptyIndex(device))) {
      if (opener.session >= 0) {
        members.push_back(opener.pid);
        if (opener.pid == opener.session) {
          leaders.push_back(opener.pid);
        }
      } else if (!opener.farEnd) {
        holding.push_back(opener.pid);
      }
    }
  }
  // The probe opens the line only now that its openers are known: a process
  // forked from this one meanwhile (the trace's courier) holds the probe's
  // descriptor until it closes what it inherited, and would be named as the
  // line's user. A lock is taken by a program that uses the line, never by the
  // board's side.
  const LockProbe* asked = probe != nullptr ? &probe->emplace(device) : nullptr;
  if (asked == nullptr || asked->othersLock() != false) {
    std::vector<int> locking = lockers(target);
    holding.insert(holding.begin(), locking.begin(), locking.end());
  }
  LineUsers users;
  users.sessions = named(leaders.empty() ? members : leaders);
  users.holders = named(holding);
  return users;
}

}  // namespace platform::driver
