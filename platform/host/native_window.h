#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/api/window_services.h"
#include "platform/host/problem.h"

namespace platform {

// The window as the host core (FormHost) drives it: a thin native part that
// makes and shows Form1, its labels and the message boxes, and runs the
// toolkit's event loop, and knows none of the rules. The core keeps those:
// the pump's order, Timer1's grid, what a box also does (its copy on standard
// error, the trace, the route's observer), that a close or stop request waits
// for the boxes, the program's end.
//
// Every call is made on the window thread; the driver calls its Events only
// from its event loop: inside pumpPending, an open box, or the loop the
// program ends in.
class NativeWindow {
 public:
  // What the driver tells the core.
  class Events {
   public:
    // The user closes Form1. True when the window is to go (the driver then
    // hides it); false to keep it.
    virtual bool closeRequested() = 0;
    // The process was asked to stop: SIGINT, SIGTERM or SIGHUP, or what the
    // system says in their place (Ctrl+C, a closed console, logoff).
    virtual void stopRequested(int signal) = 0;
    // A wake posted with postWake came through the event loop.
    virtual void woken() = 0;
    // The time set with setTimer has come.
    virtual void timerDue() = 0;

   protected:
    ~Events() = default;
  };

  // Makes Form1 from layout, hidden, and sends its events to events; a
  // Problem when no window could be made.
  virtual Problem create(const FormLayout& layout, Events& events) = 0;
  virtual void setLabel(Label label, std::string_view text) = 0;
  // Shows Form1.
  virtual void show() = 0;
  virtual void hide() = 0;

  // Dispatches the events pending now (a bounded number, never an endless
  // stream), then returns. A timer that came due meanwhile may be told
  // from inside this, as the toolkit dispatches it.
  virtual void pumpPending() = 0;
  // Whether a box can be seen at all (there is a screen): a box no one can
  // see counts as dismissed at once, and runBox is not called.
  virtual bool boxesSeen() const = 0;
  // A modal box with the critical icon and one OK button. Its owner is the
  // box opened last that is still open, else Form1, so that only the top box
  // takes input. Returns when it is dismissed; the event loop runs meanwhile.
  virtual void runBox(std::string_view title, std::string_view prompt) = 0;
  // Every open box returns from runBox as if OK was pressed, innermost first.
  virtual void dismissBoxes() = 0;

  // A stop request that the system has made and the event loop has not told
  // yet (Events::stopRequested), taken now so that it is never told; its
  // signal. nullopt when none waits.
  virtual std::optional<int> takeStopRequest() = 0;

  // Asks for one Events::woken from the event loop, soon; wakes that come
  // before it was told may be told as one.
  virtual void postWake() = 0;
  // One Events::timerDue after ms from now (0: at the next turn of the
  // loop); replaces the one set before.
  virtual void setTimer(std::uint32_t ms) = 0;
  virtual void cancelTimer() = 0;
  // Milliseconds of a steady clock, for Timer1's grid.
  virtual std::uint64_t clockMs() = 0;
  // The system's millisecond tick count, wrapping after 2^32 - 1.
  virtual std::uint32_t tickCount() = 0;
  virtual void sleep(std::uint32_t ms) = 0;

  // Runs the event loop once Form_Load has returned, until the program ends.
  virtual void runLoop() = 0;
  // Ends the process with status, at once: no destructors, no further
  // events. The core has released the port and closed the trace.
  [[noreturn]] virtual void exit(int status) = 0;

  virtual ~NativeWindow() = default;
};

}  // namespace platform
