#include "tools/sva7-sim/simulator.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "i18n/catalog.h"
#include "tools/sound/sound_check.h"
#include "tools/sva7-sim/fatal.h"

namespace sim {
namespace {

constexpr int kExitOk = 0;

BoardOptions withSounds(BoardOptions board, SoundPlayback* sounds) {
  if (sounds != nullptr) {
    sounds->attach(board);
  }
  return board;
}

}  // namespace

Simulator::Simulator(const SimOptions& options, Sink& out, Sink& transcript,
                     std::unique_ptr<SoundPlayback> sounds)
    : options_(options),
      sounds_(std::move(sounds)),
      board_(withSounds(options.board, sounds_.get())),
      out_(out),
      transcriptOut_(transcript),
      link_(options.linkPath) {}

Simulator::~Simulator() {
  if (signals_ >= 0) {
    close(signals_);
  }
}

void Simulator::open() {
  // Held from before the link is made, so that a stop signal that comes
  // meanwhile waits for the signalfd and the link is still removed.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGQUIT);  // no core dump, and the link is removed
  sigprocmask(SIG_BLOCK, &signals, nullptr);

  pty_.emplace();
  line_.emplace(pty_->master(), options_.pace);
  link_.place(pty_->slaveName());
  signals_ = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals_ < 0) {
    die("signalfd");
  }
  signal(SIGPIPE, SIG_IGN);
  out_.watchSignals(signals_);
  transcriptOut_.watchSignals(signals_);

  out_.write("COM3_DEVICE=" + link_.path() + "\n");
  if (sounds_ && !sounds_->fallback().empty()) {
    std::fprintf(stderr, "sva7-sim: %s\n", sounds_->fallback().c_str());
  }
  // steady_clock is CLOCK_MONOTONIC on Linux.
  if (!options_.monotonicTimes) {
    start_ = std::chrono::steady_clock::now();
  }
  log(transcript_.note(now(),
                       "board ready on " + pty_->slaveName() + " (" + link_.path() + "), waiting"));
  if (sounds_) {
    log(transcript_.note(now(), sounds_->describe()));
  }
}

int Simulator::run(const Keyboard& keyboard) {
  if (keyboard.active()) {
    // TRANSLATORS: the keys 1, 2 and q stay as they are.
    std::fputs(i18n::tr("sva7-sim: keys: 1 sensor 1, 2 sensor 2, q quit\n"), stderr);
  }
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({signals_, POLLIN, 0});
    fds.push_back({pty_->watch(), POLLIN, 0});
    const std::size_t masterAt = fds.size();
    if (lineOpen_) {
      const bool wantOut = line_->holding() && line_->busyForMs(nowUs()) == 0;
      fds.push_back({pty_->master(), static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0});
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
    if (fds[1].revents != 0 && pty_->takeOpened() && !lineOpen_) {
      lineOpen_ = true;
      log(transcript_.note(now(), "line opened"));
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
        line_->flush(nowUs());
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

std::uint64_t Simulator::now() const {
  return nowUs() / 1000;
}

std::uint64_t Simulator::nowUs() const {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start_)
                                        .count());
}

int Simulator::timeoutMs() const {
  int timeout = -1;
  if (const auto due = board_.nextDueMs()) {
    const std::uint64_t current = now();
    timeout =
        *due <= current ? 0 : static_cast<int>(std::min<std::uint64_t>(*due - current, 60000));
  }
  // Paced output waits for the line, not for POLLOUT.
  if (line_->holding() && lineOpen_) {
    const int line = line_->busyForMs(nowUs());
    if (line > 0 && (timeout < 0 || line < timeout)) {
      timeout = line;
    }
  }
  // A flood in its time-limited part ends by the clock.
  if (line_->floodTimed() && timeout < 0) {
    timeout = 10;
  }
  return timeout;
}

bool Simulator::readLine() {
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(pty_->master(), buffer, sizeof buffer);
    if (count > 0) {
      heardFromProgram_ = true;
      const std::uint64_t at = now();
      const std::string_view bytes(buffer, static_cast<std::size_t>(count));
      log(transcript_.host(at, bytes));
      nameRoutePlays(at, bytes);
      board_.receive(at, bytes);
      continue;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd check{pty_->master(), POLLIN, 0};
      return poll(&check, 1, 0) <= 0 || (check.revents & POLLHUP) == 0;
    }
    return false;  // EIO: no slave side any more
  }
}

// Says in the transcript which stop each PLAY of the route announces, as --check-sounds
// names them, so that a person following the route need not read the file lists.
void Simulator::nameRoutePlays(std::uint64_t at, std::string_view bytes) {
  command_ += bytes;
  for (std::size_t lineFeed; (lineFeed = command_.find('\n')) != std::string::npos;) {
    std::string_view line(command_.data(), lineFeed);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (line.starts_with("PLAY ")) {
      if (const auto name = routePlayName(line.substr(5))) {
        log(transcript_.note(at, *name));
      }
    }
    command_.erase(0, lineFeed + 1);
  }
  if (command_.size() > platform::Transcript::kMaxHeldBytes) {
    command_.clear();  // far longer than any play of the route
  }
}

bool Simulator::deliverDue() {
  // Every entry of one turn carries the time the turn began, notes included: a note due
  // earlier than the bytes before it would otherwise go back in time.
  std::uint64_t current = now();
  for (const Chunk& chunk : board_.takeDue(current)) {
    switch (chunk.kind) {
      case Chunk::Kind::Bytes:
        // Stamped when handed to the line, which may be a little after it fell due.
        log(transcript_.board(current, chunk.bytes));
        line_->send(chunk.bytes, nowUs());
        break;
      case Chunk::Kind::Flood:
        log(transcript_.note(current, "flood: " + std::to_string(chunk.floodLinesMs) +
                                          " ms of lines, then " + std::to_string(chunk.floodBytes) +
                                          " bytes without a line feed"));
        line_->startFlood(current, chunk.floodLinesMs, chunk.floodBytes);
        feedFlood();
        // What feedFlood wrote is stamped later than the turn began.
        current = now();
        break;
      case Chunk::Kind::Note:
        log(transcript_.note(current, chunk.bytes));
        break;
      case Chunk::Kind::Play:
        sounds_->start(current, chunk.bytes);
        break;
      case Chunk::Kind::HangUp:
        return false;
    }
  }
  return true;
}

void Simulator::feedFlood() {
  if (lineOpen_ && line_->feedFlood(board_, nowUs())) {
    const std::uint64_t current = now();
    log(transcript_.note(current, "flood out"));
    board_.floodDone(current);
  }
}

bool Simulator::handleKeys() {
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

}  // namespace sim
