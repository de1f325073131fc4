#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Where a trace's writer thread puts its bytes: the trace's file, or a stand-in.
class TraceSink {
 public:
  struct Written {
    // How many bytes from the front were written: some or all of them, or
    // none when the file has no room for now (a pipe that is full).
    std::size_t count = 0;
    // Why nothing more can be written at all (a full disk, a reader that went
    // away); empty while the file takes bytes.
    std::string error;
  };

  virtual ~TraceSink() = default;
  // Writes from the front of bytes. May wait as long as the file system
  // makes it (a stalled disk), but gives up waiting for room in a pipe after
  // a short while (well under a second) with a count of 0, so that the caller
  // may see whether it is still wanted.
  virtual Written write(std::string_view bytes) = 0;
  // Once the last bytes are written: waits at most within until they are in
  // the file itself, and writes no more. True when they are.
  virtual bool finish(std::chrono::milliseconds within) {
    static_cast<void>(within);
    return true;
  }
};

// The file a trace goes to, opened as a careful program opens a file it is
// told to write: a final symbolic link is not followed, a FIFO never makes
// the program wait at open, children do not inherit it, a regular file is
// emptied only when it is our own and has no other name, and a device (a
// disk, a terminal, /dev/null) is refused before it is opened: only a
// regular file, a FIFO or a socket takes a trace. Every failure gives the
// reason as a short text.
//
// On Linux the file is written by a small process of its own, the courier,
// fed through a pipe: a write that a file system holds up (a frozen or hung
// one) keeps its process from ending until the write returns, and the
// program's own end must never wait for that. The courier ends once it has
// written all it was given, or when the file has taken nothing for 10 s after
// the program has gone.
class TraceFile final : public TraceSink {
 public:
  TraceFile() = default;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  ~TraceFile() override;

  // Opens path for writing, replacing what a regular file held. Empty when
  // it is open, else why it cannot be (and it stays closed).
  std::string open(const std::string& path);
  bool isOpen() const { return handle_ != kClosed; }
  // A reader that went away is an error here, never a signal that ends the program.
  Written write(std::string_view bytes) override;
  bool finish(std::chrono::milliseconds within) override;
  void close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  // What the bytes are written to: the file's handle on Windows; on Linux the
  // courier's pipe.
  std::intptr_t handle_ = kClosed;
  // Linux: the file itself, held while the trace is open, and where the
  // courier says why it stopped (an errno) or, by closing it, that it is done.
  std::intptr_t file_ = kClosed;
  std::intptr_t reports_ = kClosed;
  // A FIFO or socket, where a reader that went away would raise SIGPIPE.
  bool pipe_ = false;
};

}  // namespace platform
