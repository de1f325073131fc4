#include "platform/drivers/simulated/sim_platform.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/host/failure.h"
#include "platform/host/timer_grid.h"

namespace platform::sim {
SimPlatform::SimPlatform(std::uint32_t startTick) : startTick_(startTick) {}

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

void SimPlatform::Queue::push(Event event) {
  heap_.push_back(std::move(event));
  std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
}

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
    notifications_.clear();
    return;
  }
  if (open_) {
    return;
  }
  if (openFailure_) {
    reportAndEnd(*this, SerialFailure{SerialFailure::Kind::OpenFailed, *openFailure_});
  }
  open_ = true;
  inBuffer_ = std::exchange(staleAtOpen_, {});
  if (!inBuffer_.empty()) {
    notifications_.received();
  }
  ++openCount_;
}

std::string SimPlatform::input() {
  const std::size_t count = inputLen_ > 0
                                ? std::min(inBuffer_.size(), static_cast<std::size_t>(inputLen_))
                                : inBuffer_.size();
  if (count > 0) {
    notifications_.bytesTaken();
  }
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
  outputs_.push_back(OutputRecord{nowMs_, std::string(bytes), pumps_});
  if (responder_) {
    responder_(bytes);
  }
}

void SimPlatform::setCaption(Label label, std::string_view text) {
  captions_[label == Label::Label1 ? 0 : 1] = text;
}

void SimPlatform::setTimer1Enabled(bool enabled) {
  if (enabled && !timerEnabled_) {
    timerDueMs_ = nowMs_ + static_cast<std::uint64_t>(layout_.timer1IntervalMs);
  }
  timerEnabled_ = enabled;
}

void SimPlatform::showProgress(const RouteProgress& progress) {
  progress_.push_back(ProgressRecord{progress, nowMs_, outputs_.size(), pumps_});
}

void SimPlatform::messageBox(std::string_view prompt, std::string_view title) {
  const std::size_t index = boxes_.size();
  boxes_.push_back(MessageBoxRecord{std::string(prompt), std::string(title), nowMs_});
  if (nowMs_ >= boxesOpenUntilMs_) {
    return;
  }
  ++boxesOpen_;
  mostBoxesOpen_ = std::max(mostBoxesOpen_, boxesOpen_);
  keepBoxOpen(boxesOpenUntilMs_);
  --boxesOpen_;
  boxes_[index].closedAtMs = nowMs_;
}

void SimPlatform::doEvents() {
  ++pumps_;
  takeArrivals();
  const NotificationQueue::Pump pump(notifications_);
  // Window events and Timer1, in the order they fell due.
  for (;;) {
    const bool closeDue = !windowEvents_.empty() && windowEvents_.top().atMs <= nowMs_;
    if (!closeDue || (timerEnabled_ && timerDueMs_ < windowEvents_.top().atMs)) {
      if (tickTimer1IfDue()) {
        continue;
      }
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

bool SimPlatform::tickTimer1IfDue() {
  if (!timerEnabled_ || layout_.timer1IntervalMs <= 0 || timerDueMs_ > nowMs_) {
    return false;
  }
  timerDueMs_ =
      nextTickDue(timerDueMs_, nowMs_, static_cast<std::uint64_t>(layout_.timer1IntervalMs));
  if (form_ != nullptr) {
    form_->Timer1_Timer();
  }
  return true;
}

void SimPlatform::takeArrivals() {
  // Nothing arrives on the virtual clock while handlers run: a pump nested in
  // one of them finds nothing new here.
  while (!serialEvents_.empty() && serialEvents_.top().atMs <= nowMs_) {
    Event event = serialEvents_.pop();
    if (!open_) {
      continue;
    }
    if (event.kind == Kind::LineError) {
      notifications_.lineError(event.code);
      continue;
    }
    if (event.bytes.empty()) {
      continue;
    }
    if (inBuffer_.empty()) {
      inBuffer_ = std::move(event.bytes);
    } else {
      inBuffer_ += event.bytes;
    }
    notifications_.received();
  }
}

void SimPlatform::keepBoxOpen(std::uint64_t untilMs) {
  const NotificationQueue::Box box(notifications_);
  for (;;) {
    takeArrivals();
    while (notifications_.dispatch()) {
    }
    while (tickTimer1IfDue()) {
    }
    if (nowMs_ >= untilMs) {
      return;
    }
    // On to whatever comes next: the far end's next write, a tick, the dismissal.
    std::uint64_t next = untilMs;
    if (!serialEvents_.empty()) {
      next = std::min(next, serialEvents_.top().atMs);
    }
    if (timerEnabled_ && layout_.timer1IntervalMs > 0) {
      next = std::min(next, timerDueMs_);
    }
    nowMs_ = std::max(next, nowMs_ + 1);
    if (nowMs_ > timeLimitMs_) {
      throw TimeLimitReached{nowMs_};
    }
  }
}

void SimPlatform::raiseComm(int code) {
  const int outer = commEvent_;
  commEvent_ = code;
  if (form_ != nullptr) {
    form_->MSComm1_OnComm();
  }
  commEvent_ = outer;
}

void SimPlatform::lineErrorsCounted(int code, int count) {
  countedErrors_.push_back(CountedErrors{code, count, nowMs_});
}

void SimPlatform::endProgram(int status) {
  open_ = false;
  notifications_.clear();
  timerEnabled_ = false;
  throw ProgramEnded{status};
}

void SimPlatform::sleep(std::uint32_t ms) {
  nowMs_ += ms;
  while (!stalls_.empty() && stalls_.top().atMs <= nowMs_) {
    nowMs_ += static_cast<std::uint64_t>(stalls_.top().code);
    stalls_.pop();
  }
  if (nowMs_ > timeLimitMs_) {
    throw TimeLimitReached{nowMs_};
  }
}

std::uint32_t SimPlatform::timeGetTime() {
  return static_cast<std::uint32_t>(startTick_ + nowMs_);
}

}  // namespace platform::sim
