#include "platform/os/trace_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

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

std::string TraceFile::write(std::string_view bytes) {
  if (handle_ == kClosed) {
    return "it is not open";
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
  if (written == -1) {
    if (error == EAGAIN || error == EWOULDBLOCK) {
      return "its reader does not keep up";
    }
    if (error == EPIPE) {
      return "its reader went away";
    }
    return std::strerror(error);
  }
  if (static_cast<std::size_t>(written) != bytes.size()) {
    return "only " + std::to_string(written) + " of " + std::to_string(bytes.size()) +
           " bytes could be written";
  }
  return {};
}

void TraceFile::close() {
  if (handle_ != kClosed) {
    ::close(static_cast<int>(handle_));
    handle_ = kClosed;
  }
}

}  // namespace platform
