#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

// How a trace ended, handed to its output with the last line.
struct TraceEnding {
  // The line that says so, e.g. "  12.345 * the trace is complete\n"; empty
  // when the trace already said it (its size limit's line).
  std::string line;
  // What the file does not hold of what was traced, and why.
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  std::string why;
  // "  12.345 * ": where a line of the output's own begins.
  std::string stamp;
};

// Where a trace's writer thread puts its bytes: the trace's file, or a stand-in.
class TraceOutput {
 public:
  struct Written {
    // How many bytes from the front were written: some or all of them, or
    // none when the file has no room for now (a pipe that is full).
    std::size_t count = 0;
    // Why nothing more can be written at all (a full disk, a reader that went
    // away); empty while the file takes bytes.
    std::string error;
  };

  virtual ~TraceOutput() = default;
  // Writes from the front of bytes. May wait as long as the file system
  // makes it (a stalled disk), but gives up waiting for room in a pipe after
  // a short while (well under a second) with a count of 0, so that the caller
  // may see whether it is still wanted.
  virtual Written write(std::string_view bytes) = 0;
  // Once the last bytes are written (or given up): the ending's line after
  // them, and no more. Waits at most within until all is in the file; true when it is.
  virtual bool finish(const TraceEnding& ending, std::chrono::milliseconds within) {
    static_cast<void>(within);
    if (ending.line.empty()) {
      return true;
    }
    const Written written = write(ending.line);
    return written.error.empty() && written.count == ending.line.size();
  }
  // Whether the output goes on after finish() has given up, on its own, and
  // then says how the trace ended (in the file, or on standard error).
  virtual bool finishesOnItsOwn() const { return false; }
  // For such an output: how the trace ended, from any thread, while the
  // writer may still be in a write; finish() then hands over nothing more.
  virtual void endFromOutside(const TraceEnding& ending) { static_cast<void>(ending); }
};

// The file a trace goes to, opened as a careful program opens a file it is
// told to write: a final symbolic link is not followed, a FIFO never makes
// the program wait at open, children do not inherit it, a regular file is
// replaced only when it is our own and has no other name (on Linux by a new
// file made in its folder and put in its place, so that a file the name is
// made to lead to meanwhile loses only that name, never its contents; on
// Windows looked at on the open file itself, and only then emptied), and a
// device (a disk, a terminal, /dev/null) or a socket is refused before it is
// opened: only a regular file or a FIFO (on Windows a named pipe) takes a
// trace. Every failure gives the reason as a short text.
//
// On Linux and Windows the file is written by a small process of its own,
// the courier (trace/courier.h), fed through a pipe: a file system that
// holds up a write (a frozen or hung one) keeps that process waiting until it
// answers, and the program's end never waits for it. On Linux the courier,
// a forked copy, opens the file too, so that the route's start does not wait
// either; on Windows the program opens it and the courier, a copy of the
// program's exe, inherits it with its pipes and no other handle. The courier
// writes whole lines only, keeps room for the ending's line in a regular file
// where the file system keeps room ahead (Linux), cuts a file that took part
// of a line back to its last whole line, and ends once it has written all it
// was given and that line, or kCourierPatience after the program has gone,
// whatever its reader does; then, when even the ending's line did not go in,
// it says on standard error how much was lost. On Linux it ends on SIGTERM.
class TraceFile final : public TraceOutput {
 public:
  static constexpr std::chrono::seconds kCourierPatience{10};

  TraceFile() = default;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  ~TraceFile() override;

  // Opens path for writing, replacing a regular file there; waits at
  // most within for the file system. Empty when it is open, else why it
  // cannot be (and it stays closed).
  std::string open(const std::string& path,
                   std::chrono::milliseconds within = std::chrono::milliseconds{2000});
  bool isOpen() const { return handle_ != kClosed; }
  // A reader that went away is an error here, never a signal that ends the program.
  Written write(std::string_view bytes) override;
  bool finish(const TraceEnding& ending, std::chrono::milliseconds within) override;
  bool finishesOnItsOwn() const override;
  void endFromOutside(const TraceEnding& ending) override;
  void close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  // What the bytes are written to: the courier's pipe (elsewhere the file).
  std::intptr_t handle_ = kClosed;
  // Where the courier says why it stopped (on Linux first how the open went)
  // or, by closing it, that it is done; and where the ending goes to it.
  std::intptr_t reports_ = kClosed;
  std::intptr_t ending_ = kClosed;
  // The ending has gone to the courier (endFromOutside may come from another thread).
  std::mutex endingMutex_;
  bool endingSent_ = false;
};

}  // namespace platform
