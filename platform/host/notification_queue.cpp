#include "platform/host/notification_queue.h"

#include <algorithm>
#include <limits>

#include "platform/api/serial_control.h"

namespace platform {

void NotificationQueue::lineError(int code) {
  for (Counted& running : handling_) {
    if (running.code == code) {
      // Its box is still open: one box per kind, not a stack of them.
      ++running.count;
      return;
    }
  }
  const bool noticed = std::any_of(errors_.begin(), errors_.end(),
                                   [code](const Noticed& error) { return error.code == code; });
  if (!noticed) {
    errors_.push_back(Noticed{code, seq_++});
  }
  wakeIfWaiting();
}

void NotificationQueue::received() {
  // One notification covers every arrival until it is raised: its Input()
  // takes them all. It keeps the place of the first.
  if (!receiveSeq_) {
    receiveSeq_ = seq_++;
  }
  wakeIfWaiting();
}

void NotificationQueue::lineLost() {
  // What else waits came from the line that is gone.
  clear();
  lost_ = true;
  wakeIfWaiting();
}

void NotificationQueue::clear() {
  errors_.clear();
  receiveSeq_.reset();
  lost_ = false;
}

void NotificationQueue::beginPump() {
  frames_.push_back(Frame::Pump);
  // What a handler below lets in is noticed later than this, so it is the
  // next pump's, even when it raises the same code.
  const std::uint64_t before = seq_;
  try {
    while (raiseNext(before)) {
    }
  } catch (...) {
    // A handler ended the program: no endPump follows.
    frames_.pop_back();
    throw;
  }
}

void NotificationQueue::endPump() {
  if (!frames_.empty()) {
    frames_.pop_back();
  }
  wakeIfWaiting();
}

void NotificationQueue::openBox() {
  frames_.push_back(Frame::Box);
  wakeIfWaiting();
}

void NotificationQueue::closeBox() {
  if (!frames_.empty()) {
    frames_.pop_back();
  }
  wakeIfWaiting();
}

bool NotificationQueue::dispatch() {
  return free() && raiseNext(std::numeric_limits<std::uint64_t>::max());
}

std::size_t NotificationQueue::waiting() const {
  return errors_.size() + (receiveSeq_ ? 1 : 0) + (lost_ ? 1 : 0);
}

void NotificationQueue::wakeIfWaiting() {
  if (free() && waiting() > 0) {
    backend_.wake();
  }
}

bool NotificationQueue::raiseNext(std::uint64_t before) {
  if (lost_) {
    lost_ = false;
    backend_.raiseLineLost();
    return true;
  }
  const auto error = std::find_if(errors_.begin(), errors_.end(),
                                  [before](const Noticed& e) { return e.seq < before; });
  if (error != errors_.end()) {
    const int code = error->code;
    errors_.erase(error);
    raise(code);
    return true;
  }
  if (!receiveSeq_ || *receiveSeq_ >= before) {
    return false;
  }
  receiveSeq_.reset();
  // Bytes a handler has already taken need no notification of their own.
  if (!backend_.receivedBytesWaiting()) {
    return false;
  }
  raise(comm_event::kReceive);
  return true;
}

void NotificationQueue::raise(int code) {
  const bool receive = code == comm_event::kReceive;
  // Unwinds with a handler that ends the program by throwing.
  struct Running {
    NotificationQueue& queue;
    bool error;
    ~Running() {
      queue.frames_.pop_back();
      if (error) {
        queue.handling_.pop_back();
      }
    }
  };
  frames_.push_back(Frame::Handler);
  if (!receive) {
    handling_.push_back(Counted{code, 0});
  }
  const std::uint64_t takingsBefore = takings_;
  int counted = 0;
  {
    const Running running{*this, !receive};
    backend_.raiseComm(code);
    if (!receive) {
      counted = handling_.back().count;
    }
  }
  if (counted > 0) {
    backend_.lineErrorsCounted(code, counted);
  }
  // Bytes left behind (InputLen, or an arrival that no driver signal
  // announced) get a notification of their own.
  if (receive && takings_ != takingsBefore && backend_.receivedBytesWaiting()) {
    received();
  }
  wakeIfWaiting();
}

}  // namespace platform
