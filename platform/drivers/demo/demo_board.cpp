#include "platform/drivers/demo/demo_board.h"

#include <algorithm>
#include <utility>

namespace platform::demo {

sim::BoardOptions DemoBoard::withSounds(sim::BoardOptions options, DemoSounds* sounds) {
  if (sounds != nullptr) {
    options.soundOf = [sounds](std::string_view file) { return sounds->soundOf(file); };
    // The end line goes out when the audio has been heard, as on a board.
    options.playbackEndsWhenTold = true;
  }
  return options;
}

DemoBoard::DemoBoard(sim::BoardOptions options, std::uint32_t keyHoldMs, Clock clock,
                     DemoSounds* sounds, TranscriptOut transcript)
    : clock_(std::move(clock)),
      sounds_(sounds),
      transcriptOut_(std::move(transcript)),
      keyHoldMs_(keyHoldMs),
      options_(withSounds(std::move(options), sounds)),
      board_(options_),
      startMs_(clock_()) {}

std::uint64_t DemoBoard::now() const {
  return clock_() - startMs_;
}

void DemoBoard::log(const std::string& lines) {
  if (transcriptOut_ && !lines.empty()) {
    transcriptOut_(lines);
  }
}

Problem DemoBoard::open(int, const LineSettings&) {
  if (!opened_) {
    // The board's clock starts with the first open, as sva7-sim's transcript
    // starts when the program is there.
    startMs_ = clock_();
    opened_ = true;
    log(transcript_.note(0, "demo board, in the program's own process"));
    if (sounds_ != nullptr) {
      log(transcript_.note(0, sounds_->describe()));
    }
  }
  if (lost_) {
    return Problem("the demo board has hung up");
  }
  open_ = true;
  waiting_.clear();
  log(transcript_.note(now(), "line opened"));
  return {};
}

void DemoBoard::close() {
  if (open_) {
    // What the board sent up to now is lost with the line, not kept for the next open.
    deliverDue();
    open_ = false;
    waiting_.clear();
    log(transcript_.flush(now()));
    log(transcript_.note(now(), "line closed"));
  }
}

void DemoBoard::write(std::string_view bytes) {
  if (!open_ || lost_ || bytes.empty()) {
    return;
  }
  const std::uint64_t at = now();
  log(transcript_.host(at, bytes));
  // What the board answers at once goes out with the next poll, as it would
  // reach the program's next read.
  board_.receive(at, bytes);
}

void DemoBoard::pressKey(int sensor) {
  if (sensor == 1 || sensor == 2) {
    board_.press(sensor, now(), keyHoldMs_);
  }
}

std::size_t DemoBoard::poll() {
  if (open_ && !lost_) {
    deliverDue();
  }
  return waiting_.size();
}

PortDriver::Look DemoBoard::look() {
  Look look;
  look.waiting = poll();
  look.lost = lost_;
  return look;
}

void DemoBoard::deliverDue() {
  if (sounds_ != nullptr && playing_ && sounds_->finished()) {
    playing_ = false;
    const std::uint64_t at = now();
    log(transcript_.note(at, "played to the end"));
    board_.endPlayback(at);
  }
  const std::uint64_t at = now();
  for (const sim::Chunk& chunk : board_.takeDue(at)) {
    // Stamped when the board sent it, which is when it fell due: the program
    // takes it at its next pump, as it would take it from a line.
    switch (chunk.kind) {
      case sim::Chunk::Kind::Bytes:
        log(transcript_.board(chunk.atMs, chunk.bytes));
        waiting_ += chunk.bytes;
        break;
      case sim::Chunk::Kind::Note:
        log(transcript_.note(chunk.atMs, chunk.bytes));
        break;
      case sim::Chunk::Kind::Play:
        if (sounds_ != nullptr) {
          log(transcript_.note(chunk.atMs, sounds_->start(chunk.bytes)));
          playing_ = true;
        }
        break;
      case sim::Chunk::Kind::HangUp:
        log(transcript_.flush(at));
        log(transcript_.note(at, "board hung up"));
        lost_ = true;
        open_ = false;
        waiting_.clear();
        return;
      case sim::Chunk::Kind::Flood:
        // The demo offers no floods; the model never starts one without its options.
        board_.floodDone(at);
        break;
    }
  }
}

std::string DemoBoard::read(std::size_t most) {
  if (most >= waiting_.size()) {
    return std::exchange(waiting_, {});
  }
  std::string taken = waiting_.substr(0, most);
  waiting_.erase(0, most);
  return taken;
}

}  // namespace platform::demo
