#include "platform/drivers/simulated/sim_window.h"

#include <algorithm>

namespace platform::sim {

Problem SimWindow::create(const FormLayout& layout, Events& events) {
  layout_ = layout;
  events_ = &events;
  captions_[0] = layout.label1Caption;
  captions_[1] = layout.label2Caption;
  return {};
}

std::optional<int> SimWindow::takeStopRequest() {
  if (!requests_.dueBy(clock_.nowMs) || requests_.next() == 0) {
    return std::nullopt;
  }
  return requests_.pop();
}

void SimWindow::tellRequest() {
  // Taken off before it is told, so a nested pump sees the next one.
  const int request = requests_.pop();
  if (request != 0) {
    events_->stopRequested(request);
  } else if (events_->closeRequested()) {
    hide();
  }
}

bool SimWindow::timerDueBefore(std::optional<std::uint64_t> other) const {
  return timerAtMs_ && *timerAtMs_ <= clock_.nowMs && (!other || *timerAtMs_ < *other);
}

void SimWindow::pumpPending() {
  if (std::exchange(wake_, false)) {
    events_->woken();
  }
  // Close and stop requests and the timer, in the order they fell due.
  for (;;) {
    const std::optional<std::uint64_t> request =
        requests_.dueBy(clock_.nowMs) ? std::optional(requests_.nextAt()) : std::nullopt;
    if (timerDueBefore(request)) {
      timerAtMs_.reset();
      events_->timerDue();
      continue;
    }
    if (!request) {
      return;
    }
    tellRequest();
  }
}

void SimWindow::runBox(std::string_view, std::string_view) {
  if (clock_.nowMs >= boxesOpenUntilMs_) {
    return;
  }
  ++boxesOpen_;
  mostBoxesOpen_ = std::max(mostBoxesOpen_, boxesOpen_);
  // The box's own loop, on to whatever comes next: the far end's next write,
  // the timer, a close, the dismissal.
  for (;;) {
    if (announceLine_) {
      announceLine_();
    }
    while (std::exchange(wake_, false)) {
      events_->woken();
    }
    if (timerDueBefore(std::nullopt)) {
      timerAtMs_.reset();
      events_->timerDue();
    }
    while (requests_.dueBy(clock_.nowMs)) {
      tellRequest();
    }
    if (dismissing_ || clock_.nowMs >= boxesOpenUntilMs_) {
      break;
    }
    std::uint64_t next = boxesOpenUntilMs_;
    if (const auto line = lineNextAt_ ? lineNextAt_() : std::nullopt) {
      next = std::min(next, *line);
    }
    if (timerAtMs_) {
      next = std::min(next, *timerAtMs_);
    }
    if (!requests_.empty()) {
      next = std::min(next, requests_.nextAt());
    }
    advanceTo(std::max(next, clock_.nowMs + 1));
  }
  if (--boxesOpen_ == 0) {
    dismissing_ = false;
  }
}

void SimWindow::advanceTo(std::uint64_t atMs) {
  clock_.nowMs = atMs;
  if (clock_.nowMs > timeLimitMs_) {
    throw TimeLimitReached{clock_.nowMs};
  }
}

void SimWindow::sleep(std::uint32_t ms) {
  clock_.nowMs += ms;
  while (stalls_.dueBy(clock_.nowMs)) {
    clock_.nowMs += stalls_.pop();
  }
  if (clock_.nowMs > timeLimitMs_) {
    throw TimeLimitReached{clock_.nowMs};
  }
}

}  // namespace platform::sim
