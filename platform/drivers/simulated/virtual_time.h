#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform::sim {

// The virtual millisecond clock that the simulated line and window share;
// only the window's sleep and its open boxes move it. It also counts the
// pumps begun, which place what is recorded among them.
struct VirtualClock {
  std::uint64_t nowMs = 0;
  std::size_t pumps = 0;
};

// Scripted events by the time they fall due, in the order scheduled among
// equals. Taken out by move: a delivery's bytes are never copied on the way.
template <typename Event>
class Script {
 public:
  void push(std::uint64_t atMs, Event event) {
    heap_.push_back(Entry{atMs, seq_++, std::move(event)});
    std::push_heap(heap_.begin(), heap_.end(), later);
  }
  bool empty() const { return heap_.empty(); }
  std::uint64_t nextAt() const { return heap_.front().atMs; }
  bool dueBy(std::uint64_t nowMs) const { return !empty() && nextAt() <= nowMs; }
  const Event& next() const { return heap_.front().event; }
  Event pop() {
    std::pop_heap(heap_.begin(), heap_.end(), later);
    Event event = std::move(heap_.back().event);
    heap_.pop_back();
    return event;
  }

 private:
  struct Entry {
    std::uint64_t atMs;
    std::uint64_t seq;
    Event event;
  };
  static bool later(const Entry& a, const Entry& b) {
    return a.atMs != b.atMs ? a.atMs > b.atMs : a.seq > b.seq;
  }
  std::vector<Entry> heap_;
  std::uint64_t seq_ = 0;
};

}  // namespace platform::sim
