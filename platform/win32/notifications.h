#pragma once

#include <deque>

namespace platform::win32 {

// The serial notifications a poll found and no handler has been raised for
// yet, oldest first, each code at most once: a noisy line gives one box per
// kind of error at a time, not a flood. The one place the backend keeps them,
// so that a queue shared with the other backends can take its place.
class Notifications {
 public:
  void post(int code);
  // Everything waiting, oldest first; the queue is empty afterwards, so what a
  // handler posts meanwhile waits for the next pump.
  std::deque<int> takeAll();
  void clear() { waiting_.clear(); }
  bool empty() const { return waiting_.empty(); }
  int size() const { return static_cast<int>(waiting_.size()); }

 private:
  std::deque<int> waiting_;
};

}  // namespace platform::win32
