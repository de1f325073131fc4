#pragma once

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
};

// The file a trace goes to, opened as a careful program opens a file it is
// told to write: a final symbolic link is not followed, a FIFO never makes
// the program wait at open, children do not inherit it, a regular file is
// emptied only when it is our own and has no other name, and a device (a
// disk, a terminal, /dev/null) is refused before it is opened: only a
// regular file, a FIFO or a socket takes a trace. Every failure gives the
// reason as a short text.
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
  void close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  // The operating system's handle of the file: a descriptor on Unix.
  std::intptr_t handle_ = kClosed;
  // A FIFO or socket, where a reader that went away would raise SIGPIPE.
  bool pipe_ = false;
};

}  // namespace platform
