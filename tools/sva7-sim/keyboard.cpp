#include "tools/sva7-sim/keyboard.h"

#include <unistd.h>

namespace sim {

Keyboard::Keyboard() {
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

Keyboard::~Keyboard() {
  if (active_) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
}

}  // namespace sim
