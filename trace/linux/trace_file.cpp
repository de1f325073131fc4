#include "trace/trace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/text.h"
#include "i18n/catalog.h"
#include "trace/courier.h"

namespace platform {

namespace {

// How long a write waits for room in a pipe before it gives the writer back
// its turn (to see whether it is still wanted).
constexpr int kRoomWaitMs = 100;

// How the courier's open went, told once on its reports pipe.
enum class Opening : std::int32_t {
  kOpen,
  kOpenFailed,  // open(2) failed: error, and what lstat(2) saw there before
  kFailed,      // another call failed: error
  kBlockDevice,
  kCharacterDevice,  // major, minor
  kSocket,
  kOtherUser,  // uid
  kOtherNames,
  kReplaced,
};
struct OpenAnswer {
  Opening what = Opening::kFailed;
  std::int32_t error = 0;
  std::uint32_t mode = 0;  // of what lstat saw before the open; 0 for nothing
  std::uint32_t uid = 0;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::int32_t fifo = 0;
};

static_assert(sizeof(courier::EndingMessage) <= PIPE_BUF);

// --- The courier: runs in a forked copy of a program that may have threads,
// so it calls nothing but the system (no allocation, no locks) and leaves
// only by _exit.

void closeAllBut(const int (&keep)[4]) {
  int sorted[4] = {keep[0], keep[1], keep[2], keep[3]};
  std::sort(sorted, sorted + 4);
  unsigned from = 0;
  for (const int fd : sorted) {
    if (static_cast<unsigned>(fd) > from) {
      ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
    }
    from = static_cast<unsigned>(fd) + 1;
  }
  ::close_range(from, ~0U, 0);
}

void tell(int fd, const void* what, std::size_t size) {
  [[maybe_unused]] const ssize_t said = ::write(fd, what, size);
}

using courier::Text;

// Whether the program has given up on the courier: it closed the data pipe
// without a byte (it waited no longer for the file system to open the file).
bool givenUp(int in) {
  pollfd data{in, POLLIN, 0};
  return ::poll(&data, 1, 0) == 1 && (data.revents & POLLIN) == 0 && (data.revents & POLLHUP) != 0;
}

// A name for a new file in path's folder that no one else uses, or false
// when path is too long for one.
bool besideName(const char* path, std::uint64_t attempt, char (&name)[PATH_MAX]) {
  const char* slash = std::strrchr(path, '/');
  const std::size_t folder = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
  Text tail;
  tail << ".route-announcer-trace." << static_cast<std::uint64_t>(::getpid()) << "." << attempt;
  if (folder + tail.size >= sizeof name) {
    return false;
  }
  std::memcpy(name, path, folder);
  std::memcpy(name + folder, tail.bytes, tail.size);
  name[folder + tail.size] = '\0';
  return true;
}

// Opens path as TraceFile promises, or says why not on reports and ends.
// Leaves what is there alone once the program has given up waiting.
int openCarefully(const char* path, int in, int reports) {
  OpenAnswer answer;
  const auto refuse = [&](Opening what) {
    answer.what = what;
    tell(reports, &answer, sizeof answer);
    ::_exit(1);
  };
  const auto refuseKind = [&](const struct stat& info) {
    if (S_ISBLK(info.st_mode)) {
      refuse(Opening::kBlockDevice);
    }
    if (S_ISCHR(info.st_mode)) {
      answer.major = ::major(info.st_rdev);
      answer.minor = ::minor(info.st_rdev);
      refuse(Opening::kCharacterDevice);
    }
    if (S_ISSOCK(info.st_mode)) {
      refuse(Opening::kSocket);
    }
  };
  const auto openFailed = [&](int error) {
    answer.error = error;
    refuse(Opening::kOpenFailed);
  };
  // Devices are turned away before they are opened: opening one may already
  // do something (a terminal's lines, a tape's rewind).
  struct stat before {};
  if (::lstat(path, &before) == 0) {
    answer.mode = before.st_mode;
    refuseKind(before);
    if (S_ISLNK(before.st_mode)) {
      openFailed(ELOOP);
    }
    if (S_ISDIR(before.st_mode)) {
      openFailed(EISDIR);
    }
  }
  if (S_ISFIFO(before.st_mode)) {
    // A FIFO is written as it is; never created here.
    const int fd = ::open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd == -1 && errno != ENOENT) {
      openFailed(errno);
    }
    struct stat info {};
    if (fd != -1 && ::fstat(fd, &info) == -1) {
      answer.error = errno;
      refuse(Opening::kFailed);
    }
    if (fd != -1 && S_ISFIFO(info.st_mode)) {
      answer.what = Opening::kOpen;
      answer.fifo = 1;
      tell(reports, &answer, sizeof answer);
      return fd;
    }
    if (fd != -1) {
      refuseKind(info);
      ::close(fd);
    }
    // Replaced by a file, or gone: taken as below.
    before = {};
    if (::lstat(path, &before) == 0 && !S_ISREG(before.st_mode)) {
      answer.mode = before.st_mode;
      refuseKind(before);
      openFailed(S_ISLNK(before.st_mode) ? ELOOP : S_ISDIR(before.st_mode) ? EISDIR : EEXIST);
    }
  }
  // What the name holds now is not ours to empty unless it is the user's own
  // file of one name; and even then it is never written into: a new file is
  // made beside it and put in its place, so that whatever the name leads to
  // by then (a second name of a file elsewhere, put there in the meantime)
  // loses only that name, never its contents.
  if (S_ISREG(before.st_mode)) {
    if (before.st_uid != ::geteuid()) {
      answer.uid = before.st_uid;
      refuse(Opening::kOtherUser);
    }
    if (before.st_nlink > 1) {
      refuse(Opening::kOtherNames);
    }
  }
  static char made[PATH_MAX];
  int fd = -1;
  for (std::uint64_t attempt = 0; fd == -1; ++attempt) {
    if (!besideName(path, attempt, made)) {
      openFailed(ENAMETOOLONG);
    }
    fd = ::open(made, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd == -1 && (errno != EEXIST || attempt > 100)) {
      openFailed(errno);
    }
  }
  if (givenUp(in)) {
    ::unlink(made);
    ::_exit(0);
  }
  if (::rename(made, path) == -1) {
    const int error = errno;
    ::unlink(made);
    openFailed(error);
  }
  // Put in place, and still there: a name taken over right after would
  // leave the trace in a file no one finds.
  struct stat info {};
  struct stat named {};
  if (::fstat(fd, &info) == -1 || ::lstat(path, &named) == -1 || named.st_dev != info.st_dev ||
      named.st_ino != info.st_ino) {
    refuse(Opening::kReplaced);
  }
  answer.what = Opening::kOpen;
  answer.fifo = 0;
  tell(reports, &answer, sizeof answer);
  return fd;
}

// The courier's system on Linux: its file, the program's pipes and standard error.
class LinuxCourier final : public courier::CourierSystem {
 public:
  LinuxCourier(int file, int in, int endingIn, int reports)
      : file_(file), in_(in), endingIn_(endingIn), reports_(reports) {
    struct stat info {};
    ::fstat(file, &info);
    fifo_ = S_ISFIFO(info.st_mode);
    regular_ = S_ISREG(info.st_mode);
  }

  bool pipe() const override { return fifo_; }
  bool regular() const override { return regular_; }
  std::size_t atOnce() override { return fifo_ ? PIPE_BUF : ~std::size_t{0}; }
  Put write(const char* bytes, std::size_t size) override {
    for (;;) {
      const ssize_t put = ::write(file_, bytes, size);
      if (put >= 0) {
        return {static_cast<std::size_t>(put), false, {}};
      }
      if (errno == EAGAIN) {
        return {0, true, {}};
      }
      if (errno != EINTR) {
        return {0, false, failureOf(errno)};
      }
    }
  }
  Reserved reserve(std::uint64_t offset, std::uint64_t size, courier::Failure& why) override {
    if (::fallocate(file_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                    static_cast<off_t>(size)) == 0) {
      return Reserved::kKept;
    }
    if (errno == ENOSPC || errno == EDQUOT) {
      why = failureOf(errno);
      return Reserved::kFailed;
    }
    return Reserved::kNotKept;
  }
  void truncate(std::uint64_t size) override {
    if (::ftruncate(file_, static_cast<off_t>(size)) == 0) {
      ::lseek(file_, static_cast<off_t>(size), SEEK_SET);
    }
  }
  courier::Failure noSpace() override { return failureOf(ENOSPC); }
  bool waitForInputOrRoom(bool wantRoom, bool wantInput) override {
    pollfd waits[2] = {{file_, static_cast<short>(wantRoom ? POLLOUT : 0), 0},
                       {in_, static_cast<short>(wantInput ? POLLIN : 0), 0}};
    if (::poll(waits, 2, -1) == -1) {
      return false;
    }
    return (waits[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
  std::size_t read(char* into, std::size_t most) override {
    for (;;) {
      const ssize_t got = ::read(in_, into, most);
      if (got > 0) {
        return static_cast<std::size_t>(got);
      }
      if (got == 0 || errno != EINTR) {
        return 0;
      }
    }
  }
  bool readEnding(courier::EndingMessage& ending) override {
    return ::read(endingIn_, &ending, sizeof ending) == static_cast<ssize_t>(sizeof ending);
  }
  bool waitForRoom(std::int64_t deadline) override {
    const std::int64_t left = deadline - nowMs();
    if (left <= 0) {
      return false;
    }
    pollfd room{file_, POLLOUT, 0};
    return ::poll(&room, 1, static_cast<int>(std::min<std::int64_t>(left, 1000))) != 0 ||
           nowMs() < deadline;
  }
  std::int64_t nowMs() override {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  }
  void report(std::int64_t code) override {
    const int error = static_cast<int>(code);
    tell(reports_, &error, sizeof error);
  }
  void sayOnStandardError(const char* text, std::size_t size) override {
    tell(STDERR_FILENO, text, size);
  }

 private:
  static courier::Failure failureOf(int error) {
    courier::Failure failure;
    failure.code = error;
    failure.why = error == EPIPE ? courier::kReaderWentAway : std::strerror(error);
    failure.full = error == ENOSPC;
    failure.readerGone = error == EPIPE;
    return failure;
  }

  int file_;
  int in_;
  int endingIn_;
  int reports_;
  bool fifo_ = false;
  bool regular_ = false;
};

// The courier: what comes down in goes to the file at path, whole lines
// only, then the ending's line.
[[noreturn]] void runCourier(const char* path, const courier::Texts& texts, int in, int endingIn,
                             int reports) {
  closeAllBut({STDERR_FILENO, in, endingIn, reports});
  // None of the program's handlers runs here. A reader that went away is an
  // EPIPE; a Ctrl-C or a hang-up for the program's group ends the program,
  // which closes the pipe, and the courier then finishes; SIGTERM ends it.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) {
      ::signal(signal, signal == SIGPIPE ? SIG_IGN : SIG_DFL);
    }
  }
  sigset_t blocked;
  sigfillset(&blocked);
  sigdelset(&blocked, SIGTERM);
  ::sigprocmask(SIG_SETMASK, &blocked, nullptr);

  LinuxCourier system(openCarefully(path, in, reports), in, endingIn, reports);
  ::_exit(courier::run(system, texts));
}

// --- The program's side.

// Starts the courier for path: the pipe's end to write to, -1 (errno set)
// when it cannot be started. reports and ending get the other two ends.
int startCourier(const std::string& path, int& reports, int& ending) {
  // Made before the fork: the courier allocates nothing.
  const courier::Texts texts = courier::Texts::make(text::quotedPath(path));
  int data[2];
  int said[2];
  int last[2];
  if (::pipe2(data, O_CLOEXEC) == -1) {
    return -1;
  }
  if (::pipe2(said, O_CLOEXEC) == -1) {
    ::close(data[0]);
    ::close(data[1]);
    return -1;
  }
  if (::pipe2(last, O_CLOEXEC) == -1) {
    for (const int fd : {data[0], data[1], said[0], said[1]}) {
      ::close(fd);
    }
    return -1;
  }
  // Twice, so that the courier is no child of ours to be waited for; the
  // second time as a copy of a program with threads may (no fork handlers).
  const pid_t child = ::fork();
  if (child == 0) {
    if (::_Fork() == 0) {
      runCourier(path.c_str(), texts, data[0], last[0], said[1]);
    }
    ::_exit(0);
  }
  const int error = errno;
  for (const int fd : {data[0], said[1], last[0]}) {
    ::close(fd);
  }
  if (child == -1) {
    for (const int fd : {data[1], said[0], last[1]}) {
      ::close(fd);
    }
    errno = error;
    return -1;
  }
  while (::waitpid(child, nullptr, 0) == -1 && errno == EINTR) {
  }
  ::fcntl(data[1], F_SETFL, ::fcntl(data[1], F_GETFL) | O_NONBLOCK);
  reports = said[0];
  ending = last[1];
  return data[1];
}

// write(2) to a pipe whose reader may have gone: an EPIPE, never the
// SIGPIPE that would end the program (held back on this thread, and taken
// away when it came).
ssize_t writeToPipe(int fd, const void* bytes, std::size_t size) {
  sigset_t pipeSignal, before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  ssize_t written = 0;
  do {
    written = ::write(fd, bytes, size);
  } while (written == -1 && errno == EINTR);
  const int error = errno;
  if (written == -1 && error == EPIPE) {
    const timespec now{};
    ::sigtimedwait(&pipeSignal, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return written;
}

// What the courier said when it stopped: its errno as a reason.
std::string courierReason(int reports) {
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(reports, &error, sizeof error);
  } while (got == -1 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof error)) {
    return courier::kCourierEnded;
  }
  if (error == EPIPE) {
    return courier::kReaderWentAway;
  }
  return std::strerror(error);
}

// A character device that the kernel keeps as a terminal (a serial line, a
// pseudo-terminal, a console).
bool isTerminal(std::uint32_t major, std::uint32_t minor) {
  // A pseudo-terminal's line (/dev/pts/N) has no entry in /sys.
  constexpr std::uint32_t kFirstPtsMajor = 136;
  constexpr std::uint32_t kLastPtsMajor = 143;
  if (major >= kFirstPtsMajor && major <= kLastPtsMajor) {
    return true;
  }
  const std::string link =
      "/sys/dev/char/" + std::to_string(major) + ":" + std::to_string(minor) + "/subsystem";
  char target[256] = {};
  const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
  return size > 0 && std::string_view(target, static_cast<std::size_t>(size)).ends_with("/tty");
}

std::string whyNot(const OpenAnswer& answer) {
  switch (answer.what) {
    case Opening::kOpen:
      return {};
    case Opening::kBlockDevice:
      return i18n::tr("it is a block device (a disk), not a file or a FIFO");
    case Opening::kCharacterDevice:
      return isTerminal(answer.major, answer.minor)
                 ? i18n::tr("it is a terminal, not a file or a FIFO")
                 : i18n::tr("it is a character device, not a file or a FIFO");
    case Opening::kSocket:
      return i18n::tr("it is a socket, not a file or a FIFO");
    case Opening::kOtherUser:
      return i18n::trFormat("it belongs to another user (uid %s), so it is left as it is",
                            {std::to_string(answer.uid)});
    case Opening::kOtherNames:
      return i18n::tr("it has other names (hard links), so it is left as it is");
    case Opening::kReplaced:
      return i18n::tr("it was replaced while it was opened, so it is left as it is");
    case Opening::kOpenFailed:
      // O_NOFOLLOW answers ELOOP for a final link.
      if (answer.error == ELOOP && S_ISLNK(answer.mode)) {
        return i18n::tr("it is a symbolic link, which is not followed");
      }
      // A FIFO opened for writing without blocking, and no one has it open for reading.
      if (answer.error == ENXIO && S_ISFIFO(answer.mode)) {
        return i18n::tr("it is a FIFO that no one reads");
      }
      return std::strerror(answer.error);
    case Opening::kFailed:
      break;
  }
  return std::strerror(answer.error);
}

}  // namespace

TraceFile::~TraceFile() {
  close();
}

std::string TraceFile::open(const std::string& path, std::chrono::milliseconds within) {
  close();
  endingSent_ = false;
  int reports = -1;
  int ending = -1;
  const int writer = startCourier(path, reports, ending);
  if (writer == -1) {
    return std::strerror(errno);
  }
  handle_ = writer;
  reports_ = reports;
  ending_ = ending;
  // The courier opens the file: a file system that does not answer holds it, not us.
  pollfd answered{reports, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + within;
  int ready = 0;
  do {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    ready = ::poll(&answered, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
  } while (ready == -1 && errno == EINTR);
  if (ready != 1) {
    close();
    return i18n::trFormat("its file system did not answer within %s s, so the trace did not start",
                          {text::secondsWithMillis(static_cast<std::uint64_t>(within.count()))});
  }
  OpenAnswer answer;
  if (::read(reports, &answer, sizeof answer) != static_cast<ssize_t>(sizeof answer)) {
    close();
    return courier::kCourierEnded;
  }
  std::string why = whyNot(answer);
  if (!why.empty()) {
    close();
  }
  return why;
}

TraceOutput::Written TraceFile::write(std::string_view bytes) {
  if (handle_ == kClosed) {
    return {0, "it is not open"};
  }
  const int fd = static_cast<int>(handle_);
  const int reports = static_cast<int>(reports_);
  pollfd stopped{reports, POLLIN, 0};
  if (::poll(&stopped, 1, 0) == 1) {
    return {0, courierReason(reports)};
  }
  const ssize_t written = writeToPipe(fd, bytes.data(), bytes.size());
  const int error = errno;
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

bool TraceFile::finishesOnItsOwn() const {
  return true;
}

void TraceFile::endFromOutside(const TraceEnding& ending) {
  const std::lock_guard<std::mutex> lock(endingMutex_);
  if (endingSent_ || ending_ == kClosed) {
    return;
  }
  endingSent_ = true;
  // In one write to a pipe of its own, which always has room for it: the
  // courier reads it once the data pipe has closed, with our end or with
  // the process, and writes it after the last of the data, or its own
  // ending with what it could not write added.
  const courier::EndingMessage message = courier::endingMessageOf(ending);
  writeToPipe(static_cast<int>(ending_), &message, sizeof message);
}

bool TraceFile::finish(const TraceEnding& ending, std::chrono::milliseconds within) {
  if (handle_ == kClosed) {
    return false;
  }
  endFromOutside(ending);
  // The courier ends, and closes its end of reports, once it has written
  // what the pipe held; it says why first when it could not.
  ::close(static_cast<int>(handle_));
  handle_ = kClosed;
  {
    const std::lock_guard<std::mutex> lock(endingMutex_);
    ::close(static_cast<int>(ending_));
    ending_ = kClosed;
  }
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
  const std::lock_guard<std::mutex> lock(endingMutex_);
  for (std::intptr_t* fd : {&handle_, &reports_, &ending_}) {
    if (*fd != kClosed) {
      ::close(static_cast<int>(*fd));
      *fd = kClosed;
    }
  }
}

}  // namespace platform
