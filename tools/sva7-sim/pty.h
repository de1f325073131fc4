#pragma once

#include <string>

namespace sim {

// The board's end of a pseudo-terminal, raw at 38400 baud on both sides (so
// that a program that opens it without setting it up still reads bytes as
// they are), and a watch that sees the program open its end.
class Pty {
 public:
  Pty();  // throws Fatal
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  // Readable when the program's end has been opened.
  int watch() const { return watch_; }
  const std::string& slaveName() const { return slaveName_; }
  // Takes what the watch says: true when the program's end was opened since the last look.
  bool takeOpened();

 private:
  int master_ = -1;
  int watch_ = -1;
  std::string slaveName_;
};

}  // namespace sim
