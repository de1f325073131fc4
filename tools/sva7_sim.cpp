// sva7-sim: the SVA7 board on a pseudo-terminal, for running route-announcer
// without the hardware. The board's behaviour lives in BoardModel; this file
// only moves bytes between it, the pty, the keyboard and the transcript.

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/transcript.h"
#include "tools/board_model.h"
#include "tools/sim_options.h"
#include "tools/sound_check.h"
#include "tools/sound_playback.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Paced output goes out in writes of at most this size (about 4 ms of line).
constexpr std::size_t kPaceWriteBytes = 16;
// Flood blocks written in one turn of the loop, so commands are still read.
constexpr int kFloodRounds = 64;

// What ends the simulator early. Thrown rather than exiting on the spot, so
// that the destructors on the way out still remove the link, close the
// descriptors and give the terminal its settings back.
struct Fatal {
  std::string message;
};

[[noreturn]] void refuse(const std::string& message) {
  throw Fatal{message};
}

[[noreturn]] void die(const std::string& what) {
  refuse(what + ": " + std::strerror(errno));
}

// Ends the simulator on a stop signal that came while it waited to write.
struct Stopped {
  int signal = 0;
};

// Where the transcript (or stdout) goes. A slow reader is waited for, but a
// stop signal still ends the wait. A write that fails is said once on stderr;
// the rest is then dropped, and the simulator ends with a failure.
class Sink {
 public:
  Sink(int fd, std::string name, bool owned) : fd_(fd), name_(std::move(name)), owned_(owned) {}
  ~Sink() {
    if (owned_) {
      close(fd_);
    }
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // The signal descriptor a wait for the reader also watches.
  void watchSignals(int signals) { signals_ = signals; }
  bool failed() const { return failed_; }

  void write(std::string_view text) {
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
      // No more than a pipe takes at once once poll() says it has room.
      const ssize_t count = ::write(fd_, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
      if (count < 0) {
        if (errno == EAGAIN || errno == EINTR) {
          continue;
        }
        failed_ = true;
        std::fprintf(stderr, "sva7-sim: cannot write %s: %s; the rest of it is lost\n",
                     name_.c_str(), std::strerror(errno));
        return;
      }
      text.remove_prefix(static_cast<std::size_t>(count));
    }
  }

 private:
  int fd_;
  std::string name_;
  bool owned_;
  int signals_ = -1;
  bool failed_ = false;
};

// --transcript FILE: a regular file (emptied), or a FIFO, socket or character
// device to stream to. Never waits at the open: a FIFO without a reader is refused.
std::unique_ptr<Sink> openTranscript(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno == ENXIO ? path + " is a FIFO that nobody reads"
                           : "cannot write " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISBLK(info.st_mode) ||
      (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0)) {
    error = "cannot write " + path + (S_ISBLK(info.st_mode) ? ": a block device" : ": ") +
            (S_ISBLK(info.st_mode) ? "" : std::strerror(errno));
    close(fd);
    return nullptr;
  }
  return std::make_unique<Sink>(fd, path, true);
}

void makeRaw(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) {
    die("tcgetattr");
  }
  cfmakeraw(&settings);
  cfsetispeed(&settings, B38400);
  cfsetospeed(&settings, B38400);
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    die("tcsetattr");
  }
}

std::string defaultLinkPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info {};
  if (runtime != nullptr && *runtime != '\0' && stat(runtime, &info) == 0 &&
      S_ISDIR(info.st_mode) && access(runtime, W_OK) == 0) {
    return std::string(runtime) + "/sva7-sim/COM3";
  }
  return "/tmp/sva7-sim-" + std::to_string(getuid()) + "/COM3";
}

// The default link's folder, made if need be. Anyone who can change that
// folder, or any folder above it, could swap our link for one to another
// device: so the folder must be ours and writable by nobody else, and each
// folder above it owned by us or root and writable by nobody else unless
// sticky (as /tmp is), all the way up to /.
void makeLinkFolder(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    die("cannot make " + dir);
  }
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    errno = EPERM;
    die(dir + " is not a folder of yours that only you can write to; remove it, or give --link");
  }
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(dir, error);
  if (error) {
    refuse("cannot resolve " + dir + ": " + error.message());
  }
  for (std::filesystem::path above = real.parent_path();; above = above.parent_path()) {
    const std::string name = above.string();
    if (lstat(name.c_str(), &info) != 0) {
      die("cannot look at " + name);
    }
    if (info.st_uid != getuid() && info.st_uid != 0) {
      refuse(name + " (above " + dir + ") belongs to user " + std::to_string(info.st_uid) +
             ", who could swap the link; give --link");
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
      refuse(name + " (above " + dir +
             ") can be written by others and is not sticky, so they could swap the link; "
             "give --link");
    }
    if (above == above.root_path()) {
      return;
    }
  }
}

// Holds a link for this simulator: a second one on the same path refuses,
// naming the first, instead of taking the link over while the first waits
// for ever. The lock is LINK.lock; the default link's stays behind (in the
// private folder), so that every simulator locks the same file. A lock file
// that was removed or replaced while it was being locked is locked again.
// Returns the descriptor that holds the lock.
int lockLink(const std::string& link) {
  const std::string path = link + ".lock";
  int fd = -1;
  for (;;) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      die("cannot open " + path);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      break;
    }
    struct stat held {};
    struct stat named {};
    if (fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      const std::string pid = std::to_string(getpid());
      if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        const int error = errno;
        close(fd);
        errno = error;
        die("cannot write " + path);
      }
      return fd;
    }
    close(fd);
  }
  const int error = errno;
  char text[32] = {};
  const ssize_t count = pread(fd, text, sizeof text - 1, 0);
  close(fd);
  if (error != EWOULDBLOCK) {
    errno = error;
    die("cannot lock " + path);
  }
  const std::string pid = count > 0 ? std::string(text, static_cast<std::size_t>(count)) : "";
  refuse("another sva7-sim" + (pid.empty() ? std::string() : " (pid " + pid + ")") + " is using " +
         link + "; stop it, or give --link another path");
}

// Points `link` at `target`, replacing an older link there but never a file.
void placeLink(const std::string& link, const std::string& target) {
  namespace fs = std::filesystem;
  const fs::path path(link);
  std::error_code error;
  if (fs::exists(fs::symlink_status(path, error)) && !fs::is_symlink(fs::symlink_status(path))) {
    errno = EEXIST;
    die(link + " is there and is not a link");
  }
  // Made under a temporary name and renamed, so the link is never missing or half made.
  const std::string temporary = link + ".new" + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0 ||
      rename(temporary.c_str(), link.c_str()) != 0) {
    die("cannot make the link " + link);
  }
}

// The keyboard in a terminal: keys without Enter and without echo, restored at the end.
class Keyboard {
 public:
  Keyboard() {
    // A job in the background would be stopped for touching the terminal.
    active_ = isatty(STDIN_FILENO) == 1 && tcgetpgrp(STDIN_FILENO) == getpgrp() &&
              tcgetattr(STDIN_FILENO, &saved_) == 0;
    if (active_) {
      termios keys = saved_;
      keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      keys.c_cc[VMIN] = 1;
      keys.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &keys);
    }
  }
  ~Keyboard() {
    if (active_) {
      tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
  }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
  termios saved_{};
};

sim::BoardOptions withSounds(sim::BoardOptions board, sim::SoundPlayback* sounds) {
  if (sounds != nullptr) {
    sounds->attach(board);
  }
  return board;
}

class Simulator {
 public:
  Simulator(const sim::SimOptions& options, Sink& out, Sink& transcript,
            std::unique_ptr<sim::SoundPlayback> sounds)
      : options_(options),
        sounds_(std::move(sounds)),
        board_(withSounds(options.board, sounds_.get())),
        out_(out),
        transcriptOut_(transcript) {}
  ~Simulator() {
    removeLink();
    if (linkLock_ >= 0 && !options_.linkPath.empty() && options_.linkPath != defaultLinkPath()) {
      // An explicit link's lock goes with it (still held, so nobody has it).
      unlink((linkPath_ + ".lock").c_str());
    }
    for (const int fd : {master_, watch_, signals_, linkLock_}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  void open() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      die("cannot make a pseudo-terminal");
    }
    const char* name = ptsname(master_);
    if (name == nullptr) {
      die("ptsname");
    }
    slaveName_ = name;
    makeRaw(master_);
    // Raw on the program's side too, for anything that opens it without setting it up.
    const int slave = ::open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) {
      die("cannot open " + slaveName_);
    }
    makeRaw(slave);
    close(slave);

    // Opens of the slave are seen through inotify: before the program's first
    // open, and after a close, poll() on the master either says nothing or
    // reports a hang-up at once.
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0 || inotify_add_watch(watch_, slaveName_.c_str(), IN_OPEN) < 0) {
      die("inotify on " + slaveName_);
    }

    const std::string defaultLink = defaultLinkPath();
    linkPath_ = options_.linkPath.empty() ? defaultLink : options_.linkPath;
    if (linkPath_ == defaultLink) {
      makeLinkFolder(std::filesystem::path(linkPath_).parent_path().string());
    }
    linkLock_ = lockLink(linkPath_);
    placeLink(linkPath_, slaveName_);
    linkPlaced_ = true;

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signals_ = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signals_ < 0) {
      die("signalfd");
    }
    signal(SIGPIPE, SIG_IGN);
    out_.watchSignals(signals_);
    transcriptOut_.watchSignals(signals_);

    out_.write("COM3_DEVICE=" + linkPath_ + "\n");
    if (sounds_ && !sounds_->fallback().empty()) {
      std::fprintf(stderr, "sva7-sim: %s\n", sounds_->fallback().c_str());
    }
    // steady_clock is CLOCK_MONOTONIC on Linux.
    if (!options_.monotonicTimes) {
      start_ = std::chrono::steady_clock::now();
    }
    log(transcript_.note(now(), "board ready on " + slaveName_ + " (" + linkPath_ + "), waiting"));
    if (sounds_) {
      log(transcript_.note(now(), sounds_->describe()));
    }
  }

  int run(const Keyboard& keyboard) {
    if (keyboard.active()) {
      std::fprintf(stderr, "sva7-sim: keys: 1 sensor 1, 2 sensor 2, q quit\n");
    }
    for (;;) {
      std::vector<pollfd> fds;
      fds.push_back({signals_, POLLIN, 0});
      fds.push_back({watch_, POLLIN, 0});
      const std::size_t masterAt = fds.size();
      if (lineOpen_) {
        const bool wantOut = !outbox_.empty() && lineFreeInMs() == 0;
        fds.push_back({master_, static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0});
      }
      const std::size_t keysAt = fds.size();
      if (keyboard.active()) {
        fds.push_back({STDIN_FILENO, POLLIN, 0});
      }
      const std::size_t audioAt = fds.size();
      if (sounds_ && sounds_->readyFd() >= 0) {
        fds.push_back({sounds_->readyFd(), POLLIN, 0});
      }

      if (poll(fds.data(), fds.size(), timeoutMs()) < 0) {
        if (errno == EINTR) {
          continue;
        }
        die("poll");
      }
      if (fds[0].revents != 0) {
        signalfd_siginfo info{};
        if (read(signals_, &info, sizeof info) > 0) {
          log(transcript_.flush(now()));
          log(transcript_.note(
              now(), std::string("stopped by ") + strsignal(static_cast<int>(info.ssi_signo))));
          return kExitOk;
        }
      }
      if (fds[1].revents != 0) {
        drainWatch();
      }
      if (keyboard.active() && fds[keysAt].revents != 0) {
        if (!handleKeys()) {
          log(transcript_.flush(now()));
          log(transcript_.note(now(), "quit"));
          return kExitOk;
        }
      }
      if (audioAt < fds.size() && fds[audioAt].revents != 0) {
        if (const auto played = sounds_->finished(now())) {
          log(transcript_.note(now(), *played));
          board_.endPlayback(now());
        }
      }
      if (lineOpen_ && masterAt < fds.size()) {
        const short events = fds[masterAt].revents;
        if ((events & POLLOUT) != 0) {
          flushOutbox();
        }
        feedFlood();
        if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 && !readLine()) {
          log(transcript_.flush(now()));
          if (heardFromProgram_) {
            log(transcript_.note(now(), "line closed"));
            return kExitOk;
          }
          // Opened and closed without a word (a probe, say): wait for the real open.
          log(transcript_.note(now(), "line opened and closed again without traffic"));
          lineOpen_ = false;
        }
      }
      if (!deliverDue()) {
        log(transcript_.flush(now()));
        log(transcript_.note(now(), "board hung up"));
        return kExitOk;
      }
    }
  }

 private:
  std::uint64_t now() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start_)
                                          .count());
  }

  int timeoutMs() const {
    int timeout = -1;
    if (const auto due = board_.nextDueMs()) {
      const std::uint64_t current = now();
      timeout =
          *due <= current ? 0 : static_cast<int>(std::min<std::uint64_t>(*due - current, 60000));
    }
    // Paced output waits for the line, not for POLLOUT.
    if (!outbox_.empty() && lineOpen_) {
      const int line = lineFreeInMs();
      if (line > 0 && (timeout < 0 || line < timeout)) {
        timeout = line;
      }
    }
    // A flood in its time-limited part ends by the clock.
    if (flood_.active && flood_.linesUntilMs > 0 && timeout < 0) {
      timeout = 10;
    }
    return timeout;
  }

  std::uint64_t nowUs() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - start_)
                                          .count());
  }

  // With --pace, ms until the line has sent what was written; else 0.
  int lineFreeInMs() const {
    if (!options_.pace) {
      return 0;
    }
    const std::uint64_t current = nowUs();
    return current >= lineFreeAtUs_ ? 0 : static_cast<int>((lineFreeAtUs_ - current + 999) / 1000);
  }

  void log(const std::string& lines) { transcriptOut_.write(lines); }

  void drainWatch() {
    alignas(inotify_event) char buffer[4096];
    bool opened = false;
    while (read(watch_, buffer, sizeof buffer) > 0) {
      opened = true;  // the only event watched for
    }
    if (opened && !lineOpen_) {
      lineOpen_ = true;
      log(transcript_.note(now(), "line opened"));
    }
  }

  // False once the program's side is closed.
  bool readLine() {
    char buffer[4096];
    for (;;) {
      const ssize_t count = read(master_, buffer, sizeof buffer);
      if (count > 0) {
        heardFromProgram_ = true;
        const std::uint64_t at = now();
        const std::string_view bytes(buffer, static_cast<std::size_t>(count));
        log(transcript_.host(at, bytes));
        board_.receive(at, bytes);
        continue;
      }
      if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd check{master_, POLLIN, 0};
        return poll(&check, 1, 0) <= 0 || (check.revents & POLLHUP) == 0;
      }
      return false;  // EIO: no slave side any more
    }
  }

  // False when the board has hung up.
  bool deliverDue() {
    const std::uint64_t current = now();
    for (const sim::Chunk& chunk : board_.takeDue(current)) {
      switch (chunk.kind) {
        case sim::Chunk::Kind::Bytes:
          // Stamped when handed to the line, which may be a little after it fell due.
          log(transcript_.board(current, chunk.bytes));
          outbox_ += chunk.bytes;
          // Each chunk is its own write, unless the line is still busy.
          flushOutbox();
          break;
        case sim::Chunk::Kind::Flood:
          log(transcript_.note(
              current, "flood: " + std::to_string(chunk.floodLinesMs) + " ms of lines, then " +
                           std::to_string(chunk.floodBytes) + " bytes without a line feed"));
          flood_ = {.active = true,
                    .linesUntilMs = chunk.floodLinesMs > 0 ? current + chunk.floodLinesMs : 0,
                    .bytesLeft = chunk.floodBytes};
          feedFlood();
          break;
        case sim::Chunk::Kind::Note:
          log(transcript_.note(chunk.atMs, chunk.bytes));
          break;
        case sim::Chunk::Kind::Play:
          sounds_->start(current, chunk.bytes);
          break;
        case sim::Chunk::Kind::HangUp:
          return false;
      }
    }
    return true;
  }

  void flushOutbox() {
    while (!outbox_.empty()) {
      std::size_t size = outbox_.size();
      if (options_.pace) {
        if (lineFreeInMs() > 0) {
          return;
        }
        size = std::min(size, kPaceWriteBytes);
      }
      const ssize_t count = write(master_, outbox_.data(), size);
      if (count < 0) {
        if (errno != EAGAIN && errno != EINTR) {
          outbox_.clear();  // nobody to read it
        }
        return;
      }
      if (options_.pace) {
        // An idle line stores no time up: sending starts now at the earliest.
        lineFreeAtUs_ = std::max(lineFreeAtUs_, nowUs()) +
                        static_cast<std::uint64_t>(count) * 1'000'000 / sim::kLineBytesPerSecond;
      }
      outbox_.erase(0, static_cast<std::size_t>(count));
    }
  }

  // Streams the flood: the next block only once the line has taken the last,
  // so neither side holds more than a block of it.
  void feedFlood() {
    for (int round = 0; flood_.active && outbox_.empty() && lineOpen_ && round < kFloodRounds;
         ++round) {
      const std::uint64_t current = now();
      if (flood_.linesUntilMs > 0 && current < flood_.linesUntilMs) {
        outbox_ = sim::BoardModel::floodLineBlock();
      } else if (flood_.bytesLeft > 0) {
        const std::string& block = board_.floodTextBlock();
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(flood_.bytesLeft, block.size()));
        outbox_.assign(block, 0, size);
        flood_.bytesLeft -= size;
      } else {
        flood_.active = false;
        log(transcript_.note(current, "flood out"));
        board_.floodDone(current);
        return;
      }
      flushOutbox();
    }
  }

  // False on q.
  bool handleKeys() {
    char keys[64];
    const ssize_t count = read(STDIN_FILENO, keys, sizeof keys);
    if (count <= 0) {
      return count < 0;  // end of input quits too
    }
    for (const char key : std::string_view(keys, static_cast<std::size_t>(count))) {
      if (key == 'q' || key == 'Q') {
        return false;
      }
      if (key == '1' || key == '2') {
        board_.press(key - '0', now(), options_.keyHoldMs);
      }
    }
    return true;
  }

  void removeLink() {
    if (!linkPlaced_) {
      return;
    }
    // Only when it still points at this board: another run may have taken the path.
    std::error_code error;
    if (std::filesystem::read_symlink(linkPath_, error) == slaveName_) {
      unlink(linkPath_.c_str());
    }
  }

  const sim::SimOptions& options_;
  std::unique_ptr<sim::SoundPlayback> sounds_;  // outlives board_, which calls into it
  sim::BoardModel board_;
  platform::Transcript transcript_;
  Sink& out_;
  Sink& transcriptOut_;
  std::chrono::steady_clock::time_point start_{};
  int master_ = -1;
  int watch_ = -1;
  int signals_ = -1;
  int linkLock_ = -1;
  std::string slaveName_;
  std::string linkPath_;
  bool linkPlaced_ = false;
  bool lineOpen_ = false;
  bool heardFromProgram_ = false;
  std::string outbox_;
  std::uint64_t lineFreeAtUs_ = 0;
  struct Flood {
    bool active = false;
    std::uint64_t linesUntilMs = 0;  // 0: no lines part
    std::uint64_t bytesLeft = 0;
  } flood_;
};

}  // namespace

namespace {

int simulate(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const sim::ParsedOptions parsed = sim::parseOptions(args);
  if (!parsed.options) {
    std::fprintf(stderr, "sva7-sim: %s\n\n%.*s", parsed.error.c_str(),
                 static_cast<int>(sim::usage().size()), sim::usage().data());
    return kExitUsage;
  }
  const sim::SimOptions& options = *parsed.options;
  if (options.help) {
    std::fwrite(sim::usage().data(), 1, sim::usage().size(), stdout);
    return kExitOk;
  }

  if (!options.checkSoundsDir.empty()) {
    struct stat info {};
    if (stat(options.checkSoundsDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      std::fprintf(stderr, "sva7-sim: --check-sounds: %s is not a folder\n",
                   options.checkSoundsDir.c_str());
      return kExitFailure;
    }
    sim::SoundFolder folder(options.checkSoundsDir);
    const sim::SoundCheck check = sim::checkSounds(folder);
    std::fputs(check.report.c_str(), stdout);
    return check.complete ? kExitOk : kExitFailure;
  }
  std::unique_ptr<sim::SoundPlayback> sounds;
  if (!options.soundsDir.empty()) {
    struct stat info {};
    std::string error;
    if (stat(options.soundsDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      error = "--sounds: " + options.soundsDir + " is not a folder";
    } else {
      sounds = sim::SoundPlayback::open(options.soundsDir, options.audioOut, error);
    }
    if (!sounds) {
      std::fprintf(stderr, "sva7-sim: %s\n", error.c_str());
      return kExitFailure;
    }
  }

  Sink out(STDOUT_FILENO, "stdout", false);
  std::unique_ptr<Sink> file;
  if (!options.transcriptPath.empty()) {
    std::string error;
    file = openTranscript(options.transcriptPath, error);
    if (!file) {
      std::fprintf(stderr, "sva7-sim: --transcript: %s\n", error.c_str());
      return kExitFailure;
    }
  }
  Sink& transcript = file ? *file : out;
  int status = kExitOk;
  try {
    Simulator simulator(options, out, transcript, std::move(sounds));
    simulator.open();
    const Keyboard keyboard;
    status = simulator.run(keyboard);
  } catch (const Stopped&) {
    status = kExitOk;  // as for any stop signal; the transcript could not say so
  } catch (const Fatal& fatal) {
    std::fprintf(stderr, "sva7-sim: %s\n", fatal.message.c_str());
    status = kExitFailure;
  }
  if (out.failed() || transcript.failed()) {
    status = kExitFailure;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return simulate(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("sva7-sim: out of memory\n", stderr);
    return kExitFailure;
  }
}
