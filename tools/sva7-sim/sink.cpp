#include "tools/sva7-sim/sink.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "i18n/catalog.h"
#include "tools/sva7-sim/fatal.h"

namespace sim {

Sink::~Sink() {
  if (owned_) {
    close(fd_);
  }
}

void Sink::write(std::string_view text) {
  while (!failed_ && !text.empty()) {
    if (signals_ >= 0) {
      pollfd fds[] = {{fd_, POLLOUT, 0}, {signals_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) {
          continue;
        }
        die("poll");
      }
      if (fds[1].revents != 0) {
        signalfd_siginfo info{};
        if (read(signals_, &info, sizeof info) > 0) {
          throw Stopped{static_cast<int>(info.ssi_signo)};
        }
      }
      if ((fds[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) == 0) {
        continue;
      }
    }
    // No more than a pipe is sure to take once poll() has said it has room.
    const ssize_t count = ::write(fd_, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
    if (count < 0) {
      if (errno == EAGAIN || errno == EINTR) {
        continue;
      }
      failed_ = true;
      // TRANSLATORS: the output (stdout, or the transcript's file) and the system's reason.
      std::fputs(i18n::trFormat("sva7-sim: cannot write %s: %s; the rest of it is lost\n",
                                {name_, std::strerror(errno)})
                     .c_str(),
                 stderr);
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(count));
  }
}

std::unique_ptr<Sink> openTranscript(const std::string& path, std::string& error) {
  // Not emptied before it is known to be a regular file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno == ENXIO ? i18n::trFormat("%s is a FIFO that nobody reads", {path})
                           : i18n::trFormat("cannot write %s: %s", {path, std::strerror(errno)});
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0)) {
    error = i18n::trFormat("cannot write %s: %s", {path, std::strerror(errno)});
    close(fd);
    return nullptr;
  }
  if (S_ISBLK(info.st_mode)) {
    error = i18n::trFormat("%s is a block device", {path});
    close(fd);
    return nullptr;
  }
  return std::make_unique<Sink>(fd, path, true);
}

}  // namespace sim
