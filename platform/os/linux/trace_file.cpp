#include "platform/os/trace_file.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "platform/os/serial_driver.h"

namespace platform {

namespace {

// How long a write waits for room in a pipe before it gives the writer back
// its turn (to see whether it is still wanted).
constexpr int kRoomWaitMs = 100;

// Why a file of this kind takes no trace; empty when it does. Devices are
// turned away before they are opened: opening one may already do something
// (a terminal's lines, a tape's rewind), and writing to it would write over a
// disk or send the trace down a line.
std::string kindRefusal(const struct stat& info, const std::string& path) {
  std::string kind;
  if (S_ISBLK(info.st_mode)) {
    kind = "a block device (a disk)";
  } else if (S_ISCHR(info.st_mode)) {
    const driver::DeviceFile::Kind terminal = driver::deviceFile(path).kind;
    kind = terminal == driver::DeviceFile::Kind::SerialTerminal ||
                   terminal == driver::DeviceFile::Kind::Console
               ? "a terminal"
               : "a character device";
  } else {
    return {};
  }
  return "it is " + kind + ", not a file, a FIFO or a socket";
}

std::string whyOpenFailed(int error, const std::string& path) {
  struct stat info {};
  const bool seen = ::lstat(path.c_str(), &info) == 0;
  // O_NOFOLLOW answers ELOOP for a final link.
  if (error == ELOOP && seen && S_ISLNK(info.st_mode)) {
    return "it is a symbolic link, which is not followed";
  }
  // A FIFO opened for writing without blocking, and no one has it open for reading.
  if (error == ENXIO && seen && S_ISFIFO(info.st_mode)) {
    return "it is a FIFO that no one reads";
  }
  return std::strerror(error);
}

}  // namespace

TraceFile::~TraceFile() {
  close();
}

std::string TraceFile::open(const std::string& path) {
  close();
  struct stat before {};
  if (::lstat(path.c_str(), &before) == 0) {
    if (std::string refusal = kindRefusal(before, path); !refusal.empty()) {
      return refusal;
    }
  }
  // No O_TRUNC: whose file it is is known only once it is open.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd == -1) {
    return whyOpenFailed(errno, path);
  }
  struct stat info {};
  if (::fstat(fd, &info) == -1) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    return why;
  }
  // Put in its place between the look and the open.
  if (std::string refusal = kindRefusal(info, path); !refusal.empty()) {
    ::close(fd);
    return refusal;
  }
  if (S_ISREG(info.st_mode)) {
    // Planted by someone else, or a hard link to a file elsewhere: emptying it
    // would destroy what is not ours.
    std::string refusal;
    if (info.st_uid != ::geteuid()) {
      refusal = "it belongs to another user (uid " + std::to_string(info.st_uid) +
                "), so it is left as it is";
    } else if (info.st_nlink > 1) {
      refusal = "it has other names (hard links), so it is left as it is";
    } else if (::ftruncate(fd, 0) == -1) {
      refusal = std::strerror(errno);
    }
    if (!refusal.empty()) {
      ::close(fd);
      return refusal;
    }
  }
  handle_ = fd;
  pipe_ = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  return {};
}

TraceSink::Written TraceFile::write(std::string_view bytes) {
  if (handle_ == kClosed) {
    return {0, "it is not open"};
  }
  const int fd = static_cast<int>(handle_);
  // A reader that went away raises SIGPIPE, which would end the program: hold
  // it back during the write and take it away again.
  sigset_t pipeSignal, before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  if (pipe_) {
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  }
  ssize_t written = 0;
  do {
    written = ::write(fd, bytes.data(), bytes.size());
  } while (written == -1 && errno == EINTR);
  const int error = errno;
  if (pipe_) {
    if (written == -1 && error == EPIPE) {
      const timespec now{};
      ::sigtimedwait(&pipeSignal, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  if (written >= 0) {
    return {static_cast<std::size_t>(written), {}};
  }
  if (error == EAGAIN || error == EWOULDBLOCK) {
    // The descriptor stays non-blocking, so that the wait is ours to bound.
    pollfd room{fd, POLLOUT, 0};
    while (::poll(&room, 1, kRoomWaitMs) == -1 && errno == EINTR) {
    }
    return {0, {}};
  }
  if (error == EPIPE) {
    return {0, "its reader went away"};
  }
  return {0, std::strerror(error)};
}

void TraceFile::close() {
  if (handle_ != kClosed) {
    ::close(static_cast<int>(handle_));
    handle_ = kClosed;
  }
}

}  // namespace platform
