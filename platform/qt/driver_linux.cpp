#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/qt/driver.h"

namespace platform::qt::driver {

std::optional<LineCounters> lineCounters(Handle handle) {
  serial_icounter_struct counts{};
  // Pseudo-terminals and some USB adapters answer ENOTTY or EINVAL: they keep no counters.
  if (::ioctl(handle, TIOCGICOUNT, &counts) == -1) {
    return std::nullopt;
  }
  const auto u = [](int n) { return static_cast<std::uint32_t>(n); };
  return LineCounters{u(counts.brk), u(counts.frame), u(counts.overrun), u(counts.buf_overrun),
                      u(counts.parity)};
}

int bytesWaiting(Handle handle) {
  int count = 0;
  // A hung-up line fails with EIO; its read notifier reports the loss.
  if (::ioctl(handle, FIONREAD, &count) == -1) {
    return -1;
  }
  return count;
}

bool hungUp(Handle handle) {
  // A hung-up tty polls as HUP/ERR for good; a live one with nothing to read
  // does not poll readable at all (Qt sets VMIN 0, so its reads return 0 then).
  pollfd entry{handle, POLLIN, 0};
  if (::poll(&entry, 1, 0) == -1) {
    return false;
  }
  return (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int accessError(const std::string& device) {
  return ::access(device.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
}

std::string owningGroup(const std::string& device) {
  struct stat info {};
  if (::stat(device.c_str(), &info) == -1) {
    return {};
  }
  const group* entry = ::getgrgid(info.st_gid);
  return entry != nullptr ? entry->gr_name : std::string();
}

}  // namespace platform::qt::driver
