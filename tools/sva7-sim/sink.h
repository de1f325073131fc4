#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace sim {

// Ends the simulator on a stop signal that came while it waited to write.
struct Stopped {
  int signal = 0;
};

// Where the transcript (or stdout) goes. A slow reader is waited for, but a
// stop signal still ends the wait. A write that fails is said once on stderr;
// the rest is then dropped, and failed() tells the simulator to end with a
// failure.
class Sink {
 public:
  // `owned`: the descriptor is closed with the sink.
  Sink(int fd, std::string name, bool owned) : fd_(fd), name_(std::move(name)), owned_(owned) {}
  ~Sink();
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // The signalfd that a wait for the reader also watches; before it is given,
  // a write blocks as any write does.
  void watchSignals(int signals) { signals_ = signals; }
  bool failed() const { return failed_; }
  // All of `text`, or nothing more once a write has failed. Throws Stopped.
  void write(std::string_view text);

 private:
  int fd_;
  std::string name_;
  bool owned_;
  int signals_ = -1;
  bool failed_ = false;
};

// --transcript FILE: a regular file (emptied), or a FIFO, socket or character
// device to stream to. Never waits at the open: a FIFO without a reader is
// refused, as is a block device. nullptr with `error` saying why.
std::unique_ptr<Sink> openTranscript(const std::string& path, std::string& error);

}  // namespace sim
