#pragma once

#include <string>

namespace sim {

// $XDG_RUNTIME_DIR/sva7-sim/COM3 when that folder can be written, else
// /tmp/sva7-sim-UID/COM3.
std::string defaultLinkPath();

// The path by which the program finds the board: a symbolic link to the
// pseudo-terminal, held by one simulator at a time.
class Link {
 public:
  // `path` empty: the default link, whose folder is made if need be and must
  // be one that nobody else could swap the link in.
  explicit Link(std::string path);
  // Removes the link while it still points at this board's device, and an
  // explicit link's lock file.
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Takes the lock (a second simulator on the same path refuses, naming the
  // first), then points the link at `target`, replacing an older link there
  // but never a file. Throws Fatal.
  void place(const std::string& target);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool isDefault_ = false;
  int lock_ = -1;
  std::string target_;  // set once the link is there
};

}  // namespace sim
