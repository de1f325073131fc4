#pragma once

#include <termios.h>

namespace sim {

// The keyboard in a terminal: keys without Enter and without echo, restored
// at the end. Inactive when stdin is no terminal, or the simulator is a job
// in the background (which would be stopped for touching the terminal).
class Keyboard {
 public:
  Keyboard();
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
  termios saved_{};
};

}  // namespace sim
