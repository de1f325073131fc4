#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// When serial notifications are raised, the same on every backend: the rule
// that WindowServices::doEvents states. The backend tells the queue what it
// noticed (from a driver signal, a read, a scripted far end) and where its
// pumps and message boxes begin and end; the queue calls back to raise.
// Nothing is ever raised from inside a call that tells the queue of an arrival.
//
//  - beginPump raises, in this order: a lost line (then nothing else); each
//    line error noticed before it, once per code, in the order first noticed;
//    then one receive notification, when bytes have been noticed before it and
//    some are still waiting. What is noticed after beginPump waits for the next
//    raising point: a nested pump, a box, or dispatch().
//  - Between beginPump and endPump, outside the handlers it raises, nothing is
//    raised: the pump's window events run.
//  - Anywhere else (inside a handler, an open box, no pump at all) anything
//    waiting can be raised by dispatch(), one notification a call, errors
//    first. The queue asks the backend to call it with Backend::wake.
//  - While the handler of a line error runs (its box is open), that code is
//    not raised again: each notice of it is counted, and when the handler
//    returns the count goes to Backend::lineErrorsCounted. The next notice
//    after that raises it again.
//  - A receive handler that took some bytes (bytesTaken) and left some
//    waiting gets another notification, at the next raising point. One that
//    took none gets none, so a handler that ignores its data cannot spin.
//
// Driving it from a backend:
//    pump:  notice what the driver holds; NotificationQueue::Pump scope(q);
//           dispatch window events; (scope ends)
//    box:   NotificationQueue::Box scope(q); run the box's modal loop
//    loop:  on Backend::wake, post yourself something (a zero timer, a
//           message) that calls q.dispatch() from the event loop; a backend
//           whose only loops are its pumps and boxes may instead call
//           dispatch() in its box loop until it returns false.
// One thread only, the window's: a driver that signals on a thread of its
// own has its arrivals posted to the window thread first. A handler may end
// the program by throwing: beginPump and the scopes unwind, and the queue is
// left as before the pump began.
class NotificationQueue {
 public:
  // What the queue needs from the backend that drives it.
  class Backend {
   public:
    // Raises MSComm1_OnComm with code as CommEvent; returns when it has.
    virtual void raiseComm(int code) = 0;
    // Whether received bytes wait that Input() has not handed out.
    virtual bool receivedBytesWaiting() = 0;
    // Reports the lost line (this may end the program).
    virtual void raiseLineLost() = 0;
    // Something waits that dispatch() may raise now. Call it soon from the
    // event loop, never from inside this call. May come again before then.
    virtual void wake() = 0;
    // While the handler of line error code ran, it was noticed count more times.
    virtual void lineErrorsCounted(int code, int count) = 0;

   protected:
    ~Backend() = default;
  };

  explicit NotificationQueue(Backend& backend) : backend_(backend) {}
  NotificationQueue(const NotificationQueue&) = delete;
  NotificationQueue& operator=(const NotificationQueue&) = delete;

  // --- What the backend noticed. ---
  // A line event with any code but comm_event::kReceive.
  void lineError(int code);
  // Bytes arrived.
  void received();
  // Input() handed out at least one byte.
  void bytesTaken() { ++takings_; }
  // The line is gone: whatever waits is dropped and the loss is raised next.
  void lineLost();
  // The port was closed: whatever waits is dropped.
  void clear();

  // --- Where notifications are raised. ---
  void beginPump();
  void endPump();
  void openBox();
  void closeBox();
  // Raises one waiting notification unless a pump is running its window
  // events; returns whether it raised one.
  bool dispatch();

  // beginPump/endPump for one scope.
  class Pump {
   public:
    explicit Pump(NotificationQueue& queue) : queue_(queue) { queue_.beginPump(); }
    ~Pump() { queue_.endPump(); }
    Pump(const Pump&) = delete;
    Pump& operator=(const Pump&) = delete;

   private:
    NotificationQueue& queue_;
  };
  // openBox/closeBox for one scope.
  class Box {
   public:
    explicit Box(NotificationQueue& queue) : queue_(queue) { queue_.openBox(); }
    ~Box() { queue_.closeBox(); }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

   private:
    NotificationQueue& queue_;
  };

  // Whether a lost line waits to be raised.
  bool lossWaiting() const { return lost_; }
  // Notifications waiting to be raised or dropped (a receive whose bytes were
  // all taken is dropped when its turn comes).
  std::size_t waiting() const;

 private:
  enum class Frame { Pump, Handler, Box };
  struct Noticed {
    int code;
    std::uint64_t seq;
  };
  struct Counted {
    int code;
    int count;
  };

  // Whether dispatch() may raise now.
  bool free() const { return frames_.empty() || frames_.back() != Frame::Pump; }
  void wakeIfWaiting();
  // Raises the first error noticed before `before`, else the receive; false when none.
  bool raiseNext(std::uint64_t before);
  void raise(int code);

  Backend& backend_;
  std::uint64_t seq_ = 0;
  std::vector<Noticed> errors_;
  std::optional<std::uint64_t> receiveSeq_;
  bool lost_ = false;
  std::uint64_t takings_ = 0;
  std::vector<Frame> frames_;
  // The codes whose handlers run, innermost last, with what came meanwhile.
  std::vector<Counted> handling_;
};

}  // namespace platform
