#include "platform/drivers/simulated/sim_line.h"

#include <algorithm>
#include <utility>

namespace platform::sim {

void SimLine::deliverAt(std::uint64_t atMs, std::string bytes) {
  script_.push(atMs, Event{std::move(bytes), false, 0});
}

void SimLine::lineErrorAt(std::uint64_t atMs, int code) {
  script_.push(atMs, Event{{}, true, code});
}

void SimLine::loseAt(std::uint64_t atMs) {
  script_.push(atMs, Event{{}, false, 0, true});
}

std::optional<std::uint64_t> SimLine::nextEventAt() const {
  if (script_.empty()) {
    return std::nullopt;
  }
  return script_.nextAt();
}

void SimLine::announceDue() {
  if (open_ && listener_ && script_.dueBy(clock_.nowMs)) {
    listener_();
  }
}

bool SimLine::tellActivity(std::function<void()> listener) {
  listener_ = std::move(listener);
  return true;
}

void SimLine::dropDue() {
  while (script_.dueBy(clock_.nowMs)) {
    script_.pop();
  }
}

Problem SimLine::open(int commPort, const LineSettings&) {
  if (openFailure_) {
    return Problem(*openFailure_);
  }
  dropDue();
  commPort_ = commPort;
  open_ = true;
  buffer_ = std::exchange(staleAtOpen_, {});
  ++openCount_;
  return {};
}

void SimLine::close() {
  if (open_) {
    ++closeCount_;
    dropDue();
  }
  open_ = false;
  buffer_.clear();
}

PortDriver::Look SimLine::look() {
  Look look;
  // Nothing arrives on the virtual clock while handlers run: a look nested in
  // one of them finds nothing new here.
  while (open_ && script_.dueBy(clock_.nowMs)) {
    Event event = script_.pop();
    if (event.lost) {
      close();
      look.lost = true;
      return look;
    }
    if (event.lineError) {
      look.lineErrors.push_back(event.code);
    } else if (buffer_.empty()) {
      buffer_ = std::move(event.bytes);
    } else {
      buffer_ += event.bytes;
    }
  }
  look.waiting = buffer_.size();
  return look;
}

std::string SimLine::read(std::size_t most) {
  if (most >= buffer_.size()) {
    return std::exchange(buffer_, {});
  }
  std::string taken = buffer_.substr(0, most);
  buffer_.erase(0, most);
  return taken;
}

void SimLine::write(std::string_view bytes) {
  if (!open_) {
    return;
  }
  outputs_.push_back(OutputRecord{clock_.nowMs, std::string(bytes), clock_.pumps});
  if (responder_) {
    responder_(bytes);
  }
}

}  // namespace platform::sim
