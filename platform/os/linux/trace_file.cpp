#include "platform/os/trace_file.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// How long the courier goes on once the program has gone while the file
// takes nothing (a FIFO whose reader stopped), in its waits of a second.
constexpr int kCourierPatience = 10;

// Closes every descriptor but the three given.
void closeAllBut(int a, int b, int c) {
  int keep[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      if (keep[j] < keep[i]) {
        const int t = keep[i];
        keep[i] = keep[j];
        keep[j] = t;
      }
    }
  }
  unsigned from = 0;
  for (const int fd : keep) {
    if (static_cast<unsigned>(fd) > from) {
      ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
    }
    from = static_cast<unsigned>(fd) + 1;
  }
  ::close_range(from, ~0U, 0);
}

// The courier: what comes down in goes to file, until in ends. Runs in a
// forked copy of a program that may have threads, so it calls nothing but
// the system (no allocation, no locks) and leaves only by _exit.
[[noreturn]] void runCourier(int in, int file, int reports) {
  closeAllBut(in, file, reports);
  // No handler of the program's runs here, and a reader that went away is
  // an EPIPE; a Ctrl-C or a hang-up for the program's group ends the program,
  // which closes the pipe, and the courier then finishes.
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  static char buffer[65536];
  for (;;) {
    ssize_t got = 0;
    do {
      got = ::read(in, buffer, sizeof buffer);
    } while (got == -1 && errno == EINTR);
    if (got <= 0) {
      ::_exit(0);
    }
    std::size_t done = 0;
    int idle = 0;
    while (done < static_cast<std::size_t>(got)) {
      const ssize_t put = ::write(file, buffer + done, static_cast<std::size_t>(got) - done);
      if (put > 0) {
        done += static_cast<std::size_t>(put);
        idle = 0;
        continue;
      }
      if (put == -1 && errno != EAGAIN && errno != EINTR) {
        const int error = errno;
        [[maybe_unused]] const ssize_t said = ::write(reports, &error, sizeof error);
        ::_exit(1);
      }
      pollfd waits[2] = {{file, POLLOUT, 0}, {in, 0, 0}};
      if (::poll(waits, 2, 1000) == 0 && (waits[1].revents & POLLHUP) != 0 &&
          ++idle >= kCourierPatience) {
        ::_exit(0);
      }
    }
  }
}

// Starts the courier for file: the pipe's end to write to, -1 (errno set) when
// it cannot be started. reports gets the end the courier reports on.
int startCourier(int file, int& reports) {
  int data[2];
  int said[2];
  if (::pipe2(data, O_CLOEXEC) == -1) {
    return -1;
  }
  if (::pipe2(said, O_CLOEXEC) == -1) {
    ::close(data[0]);
    ::close(data[1]);
    return -1;
  }
  // Twice, so that the courier is no child of ours to be waited for; the
  // second time as a copy of a program with threads may (no fork handlers).
  const pid_t child = ::fork();
  if (child == 0) {
    if (::_Fork() == 0) {
      runCourier(data[0], file, said[1]);
    }
    ::_exit(0);
  }
  const int error = errno;
  ::close(data[0]);
  ::close(said[1]);
  if (child == -1) {
    ::close(data[1]);
    ::close(said[0]);
    errno = error;
    return -1;
  }
  while (::waitpid(child, nullptr, 0) == -1 && errno == EINTR) {
  }
  ::fcntl(data[1], F_SETFL, ::fcntl(data[1], F_GETFL) | O_NONBLOCK);
  reports = said[0];
  return data[1];
}

// What the courier said when it stopped: its errno as a reason.
std::string courierReason(int reports) {
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(reports, &error, sizeof error);
  } while (got == -1 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof error)) {
    return "its writing process ended";
  }
  if (error == EPIPE) {
    return "its reader went away";
  }
  return std::strerror(error);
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
  int reports = -1;
  const int courier = startCourier(fd, reports);
  if (courier == -1) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    return why;
  }
  file_ = fd;
  handle_ = courier;
  reports_ = reports;
  pipe_ = true;
  return {};
}

TraceSink::Written TraceFile::write(std::string_view bytes) {
  if (handle_ == kClosed) {
    return {0, "it is not open"};
  }
  const int fd = static_cast<int>(handle_);
  const int reports = static_cast<int>(reports_);
  pollfd stopped{reports, POLLIN, 0};
  if (::poll(&stopped, 1, 0) == 1) {
    return {0, courierReason(reports)};
  }
  // A courier that went away raises SIGPIPE, which would end the program: hold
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
    pollfd waits[2] = {{fd, POLLOUT, 0}, {reports, POLLIN, 0}};
    while (::poll(waits, 2, kRoomWaitMs) == -1 && errno == EINTR) {
    }
    return {0, {}};
  }
  if (error == EPIPE) {
    return {0, courierReason(reports)};
  }
  return {0, std::strerror(error)};
}

bool TraceFile::finish(std::chrono::milliseconds within) {
  if (handle_ == kClosed) {
    return false;
  }
  // The courier ends, and closes its end of reports, once it has written
  // what the pipe held; it says why first when it could not.
  ::close(static_cast<int>(handle_));
  handle_ = kClosed;
  pollfd done{static_cast<int>(reports_), POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int ready = ::poll(&done, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready == 1) {
      int error = 0;
      return ::read(static_cast<int>(reports_), &error, sizeof error) == 0;
    }
    if (ready == 0 || errno != EINTR) {
      return false;
    }
  }
}

void TraceFile::close() {
  for (std::intptr_t* fd : {&handle_, &file_, &reports_}) {
    if (*fd != kClosed) {
      ::close(static_cast<int>(*fd));
      *fd = kClosed;
    }
  }
}

}  // namespace platform
