#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The file a trace goes to, opened as a careful program opens a file it is
// told to write: a final symbolic link is not followed, a FIFO never makes
// the program wait (neither at open nor at write), children do not inherit
// it, and a regular file is emptied only when it is our own and has no other
// name. Every failure gives the reason as a short text.
class TraceFile {
 public:
  TraceFile() = default;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  ~TraceFile();

  // Opens path for writing, replacing what a regular file held. Empty when
  // it is open, else why it cannot be (and it stays closed).
  std::string open(const std::string& path);
  bool isOpen() const { return handle_ != kClosed; }
  // Writes all of bytes at once or fails: empty when they were all written,
  // else why not (a full disk, a short write, a reader that does not keep up
  // or went away). Never waits for a reader.
  std::string write(std::string_view bytes);
  void close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  // The operating system's handle of the file: a descriptor on Unix.
  std::intptr_t handle_ = kClosed;
  // A FIFO or socket, where a reader that went away would raise SIGPIPE.
  bool pipe_ = false;
};

}  // namespace platform
