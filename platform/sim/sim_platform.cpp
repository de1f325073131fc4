/*
 * Runs a form without a real window, serial line or clock. Test input is queued with a due time on
 * a virtual clock, which sleep() moves forward; doEvents() then raises whatever has fallen due,
 * serial notifications first, then window events and Timer1. What the form does, such as output,
 * captions and message boxes, is recorded with the virtual time where that matters. The end of the
 * program and the time limit are exceptions, so they unwind through whichever handler is running.
 */
#include "platform/sim/sim_platform.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/timer_grid.h"

namespace platform::sim {
namespace {

constexpr int kExitPortFailure = 2;

}  // namespace

SimPlatform::SimPlatform(std::uint32_t startTick) : startTick_(startTick) {}

// Gives the exit status if the program ended during Form_Load, or nullopt if the form loaded and
// the caller can go on pumping. An end in a later pump reaches that pump's caller as ProgramEnded.
std::optional<int> SimPlatform::run(FormEvents& form, const FormLayout& layout) {
  form_ = &form;
  layout_ = layout;
  captions_[0] = layout.label1Caption;
  captions_[1] = layout.label2Caption;
  try {
    form.Form_Load();
  } catch (const ProgramEnded& ended) {
    return ended.status;
  }
  return std::nullopt;
}

// std::greater makes this a min-heap: the smallest event is at the front, which the loops that
// compare top().atMs with the clock rely on.
void SimPlatform::Queue::push(Event event) {
  heap_.push_back(std::move(event));
  std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
}

// pop_heap moves the smallest event to the back, where it can be moved out. The queue must not be
// empty.
SimPlatform::Event SimPlatform::Queue::pop() {
  std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
  Event event = std::move(heap_.back());
  heap_.pop_back();
  return event;
}

void SimPlatform::schedule(Queue& queue, std::uint64_t atMs, Kind kind, std::string bytes,
                           int code) {
  queue.push(Event{atMs, seq_++, kind, std::move(bytes), code});
}

void SimPlatform::deliverAt(std::uint64_t atMs, std::string bytes) {
  schedule(serialEvents_, atMs, Kind::Bytes, std::move(bytes));
}

void SimPlatform::lineErrorAt(std::uint64_t atMs, int code) {
  schedule(serialEvents_, atMs, Kind::LineError, {}, code);
}

void SimPlatform::closeWindowAt(std::uint64_t atMs) {
  schedule(windowEvents_, atMs, Kind::CloseWindow);
}

// The length of the stall travels in the event's code field, so it has to fit an int.
void SimPlatform::stallAt(std::uint64_t atMs, std::uint64_t forMs) {
  schedule(stalls_, atMs, Kind::Stall, {}, static_cast<int>(forMs));
}

void SimPlatform::onOutput(std::function<void(std::string_view)> responder) {
  responder_ = std::move(responder);
}

void SimPlatform::failOpen(std::string report) {
  openFailure_ = std::move(report);
}

std::string SimPlatform::written() const {
  std::string all;
  for (const OutputRecord& record : outputs_) {
    all += record.bytes;
  }
  return all;
}

const std::string& SimPlatform::caption(Label label) const {
  return captions_[label == Label::Label1 ? 0 : 1];
}

void SimPlatform::setPortOpen(bool open) {
  if (!open) {
    if (open_) {
      ++closeCount_;
    }
    open_ = false;
    return;
  }
  if (open_) {
    return;
  }
  if (openFailure_) {
    // messageBox() only records the text and returns; endProgram() then throws, so the port stays
    // closed and openCount_ unchanged.
    messageBox(*openFailure_);
    endProgram(kExitPortFailure);
  }
  open_ = true;
  // The stale bytes go to one open only. If there are any, the next pump raises a receive
  // notification for them although nothing new arrived.
  inBuffer_ = std::exchange(staleAtOpen_, {});
  receivePending_ = !inBuffer_.empty();
  ++openCount_;
}

// An inputLen_ of 0 takes everything. With 10 bytes buffered and inputLen_ 4, the call returns 4
// and leaves 6. taken_ counts the bytes handed out, which tells raiseSerialNotifications() whether
// a handler read any.
std::string SimPlatform::input() {
  const std::size_t count = inputLen_ > 0
                                ? std::min(inBuffer_.size(), static_cast<std::size_t>(inputLen_))
                                : inBuffer_.size();
  taken_ += count;
  if (count == inBuffer_.size()) {
    return std::exchange(inBuffer_, {});
  }
  std::string taken = inBuffer_.substr(0, count);
  inBuffer_.erase(0, count);
  return taken;
}

void SimPlatform::output(std::string_view bytes) {
  if (!open_) {
    return;
  }
  // Recorded before the responder runs. A reply that it queues with deliverAt() waits in
  // serialEvents_ until a pump finds it due.
  outputs_.push_back(OutputRecord{nowMs_, std::string(bytes)});
  if (responder_) {
    responder_(bytes);
  }
}

void SimPlatform::setCaption(Label label, std::string_view text) {
  captions_[label == Label::Label1 ? 0 : 1] = text;
}

void SimPlatform::setTimer1Enabled(bool enabled) {
  // Enabling a timer that already runs keeps its due time; only a change from off to on starts a
  // full interval.
  if (enabled && !timerEnabled_) {
    timerDueMs_ = nowMs_ + static_cast<std::uint64_t>(layout_.timer1IntervalMs);
  }
  timerEnabled_ = enabled;
}

void SimPlatform::showProgress(const RouteProgress& progress) {
  progress_.push_back(ProgressRecord{progress, nowMs_, outputs_.size()});
}

void SimPlatform::messageBox(std::string_view prompt, std::string_view title) {
  boxes_.push_back(MessageBoxRecord{std::string(prompt), std::string(title), nowMs_});
}

void SimPlatform::doEvents() {
  raiseSerialNotifications();
  // Window events and Timer1, in the order they fell due.
  for (;;) {
    // Both are worked out afresh on each round, as a handler may sleep, stop the timer or take
    // events in a nested pump.
    const bool closeDue = !windowEvents_.empty() && windowEvents_.top().atMs <= nowMs_;
    const bool timerDue = timerEnabled_ && layout_.timer1IntervalMs > 0 && timerDueMs_ <= nowMs_;
    // On a tie the close goes first: with both due at 100 Form_Unload runs before the tick, while
    // a tick due at 99 runs before it.
    if (timerDue && (!closeDue || timerDueMs_ < windowEvents_.top().atMs)) {
      timerDueMs_ =
          nextTickDue(timerDueMs_, nowMs_, static_cast<std::uint64_t>(layout_.timer1IntervalMs));
      if (form_ != nullptr) {
        form_->Timer1_Timer();
      }
      continue;
    }
    if (!closeDue) {
      return;
    }
    // Taken off the queue before dispatch, so a nested pump sees the next one.
    windowEvents_.pop();
    if (form_ != nullptr) {
      form_->Form_Unload();
    }
  }
}

void SimPlatform::raiseSerialNotifications() {
  // Everything due is taken off the queue first: a pump nested in one of the
  // handlers below finds nothing new, as nothing arrives on the virtual clock
  // while handlers run.
  std::vector<int> errors;
  while (!serialEvents_.empty() && serialEvents_.top().atMs <= nowMs_) {
    Event event = serialEvents_.pop();
    // What falls due while the port is closed is dropped, not kept for the next open.
    if (!open_) {
      continue;
    }
    if (event.kind == Kind::Bytes) {
      receivePending_ = receivePending_ || !event.bytes.empty();
      if (inBuffer_.empty()) {
        inBuffer_ = std::move(event.bytes);
      } else {
        inBuffer_ += event.bytes;
      }
    } else if (std::find(errors.begin(), errors.end(), event.code) == errors.end()) {
      errors.push_back(event.code);
    }
  }
  // The bytes that were due are already in inBuffer_, so an error handler that calls input() gets
  // them. open_ is checked each time because a handler may close the port.
  for (const int code : errors) {
    if (open_) {
      raiseOnComm(code);
    }
  }
  if (!receivePending_ || !open_ || inBuffer_.empty()) {
    receivePending_ = false;
    return;
  }
  // Cleared before the handler runs, so a pump nested in it does not raise the same notification
  // again. If the handler reopens the port and sets the flag, the last line keeps it.
  receivePending_ = false;
  const std::uint64_t takenBefore = taken_;
  raiseOnComm(comm_event::kReceive);
  // Bytes left behind (InputLen) get a notification of their own at the next
  // pump; a handler that took nothing gets none, so it cannot make us spin.
  receivePending_ = receivePending_ || (taken_ != takenBefore && !inBuffer_.empty());
}

void SimPlatform::raiseOnComm(int code) {
  commEvent_ = code;
  if (form_ != nullptr) {
    form_->MSComm1_OnComm();
  }
}

void SimPlatform::endProgram(int status) {
  open_ = false;
  timerEnabled_ = false;
  throw ProgramEnded{status};
}

void SimPlatform::sleep(std::uint32_t ms) {
  nowMs_ += ms;
  // A stall takes effect in the sleep that reaches it, and may bring the next one due. At 100,
  // sleep(10) gives 110; a stall at 105 for 50 makes it 160, so one at 150 is added too.
  while (!stalls_.empty() && stalls_.top().atMs <= nowMs_) {
    nowMs_ += static_cast<std::uint64_t>(stalls_.top().code);
    stalls_.pop();
  }
  if (nowMs_ > timeLimitMs_) {
    throw TimeLimitReached{nowMs_};
  }
}

std::uint32_t SimPlatform::timeGetTime() {
  // The cast wraps at 32 bits: a start tick of 0xFFFFFFFF reads 1 after 2 ms.
  return static_cast<std::uint32_t>(startTick_ + nowMs_);
}

}  // namespace platform::sim
