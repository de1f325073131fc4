#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/api/window_services.h"
#include "platform/host/message_box.h"
#include "platform/host/ms_comm.h"
#include "platform/host/native_window.h"
#include "platform/host/route_observer.h"

namespace platform {

class Trace;

// WindowServices on any NativeWindow, with the serial control beside it: the
// host's rules, written once for every backend.
//  - A pump looks into the serial driver, raises what the notification queue
//    holds, dispatches the window's pending events, then raises Timer1 when
//    its grid point has come (platform/host/timer_grid.h). A stop requested
//    before the pump wins over a line lost in it: Form_Unload, and no report.
//  - A message box is copied to standard error (with the open line), traced
//    and told to the route's observer; while boxes are open a close or a
//    stop request dismisses them and waits (UnloadAfterBoxes), and only the
//    top box is live.
//  - endProgram releases the port, ends the trace and ends the process.
class FormHost : public WindowServices, private NativeWindow::Events {
 public:
  FormHost(NativeWindow& window, MSComm& serial);
  FormHost(const FormHost&) = delete;
  FormHost& operator=(const FormHost&) = delete;

  // Where every box and the end are traced; none by default.
  void setTrace(Trace* trace) { trace_ = trace; }
  // What follows the route beside Form1 (the passenger display); none by default.
  void observe(RouteObserver* observer) { observer_ = observer; }
  // Where each box's text also goes, as boxForStderr has it; nowhere by default.
  void copyBoxesTo(std::function<void(std::string_view)> copy) { boxCopy_ = std::move(copy); }

  // Makes the window (hidden) from layout and routes its events and the
  // serial control's to form; a failed open or a lost line is reported in a
  // box and ends the program with its status. A Problem when no window could
  // be made.
  Problem setUp(const FormLayout& layout, FormEvents& form);
  // For tests that drive handlers without a window.
  void attach(FormEvents& form);
  // setUp, then Form_Load, which normally pumps events until the program
  // ends. A Problem, and no Form_Load, when no window could be made.
  Problem load(FormEvents& form, const FormLayout& layout);
  // Who shows the box of a failed open or a lost line and ends the program:
  // this by default; a wrapper that records its boxes may put itself here.
  void reportFailuresThrough(WindowServices& window) { reporter_ = &window; }

  // Raises Form_Unload because the process was asked to stop. Unless the
  // handler ends the program, it ends here with 128 + signal; a second request
  // while Form_Unload runs ends it at once. While a message box is open, the
  // box is dismissed first and Form_Unload follows, so a failure whose box it
  // was ends with its own status.
  void unloadForSignal(int signal);

  bool timer1Enabled() const { return timer1Enabled_; }
  int timer1Interval() const { return layout_.timer1IntervalMs; }
  bool boxesOpen() const { return unloadAfterBoxes_.boxesOpen(); }

  void show() override;
  void setCaption(Label label, std::string_view text) override;
  void setTimer1Enabled(bool enabled) override;
  void showProgress(const RouteProgress& progress) override;
  void messageBox(std::string_view prompt, std::string_view title = {}) override;
  void doEvents() override;
  [[noreturn]] void endProgram(int status) override;
  void sleep(std::uint32_t ms) override;
  std::uint32_t timeGetTime() override;

 private:
  // NativeWindow::Events
  bool closeRequested() override;
  void stopRequested(int signal) override { unloadForSignal(signal); }
  void woken() override;
  void timerDue() override;

  // Form_Unload for a close request; false when one is already running.
  bool raiseUnload();
  // Timer1's tick, when its grid point has come, or when the native timer
  // set for that point has fired (up to 2 ms early, as timers may); true when raised.
  bool raiseTimer1IfDue(bool timerFired = false);
  // Sets the native timer for what comes next: Timer1's point, and the
  // serial driver's look while boxes are open when it must be polled.
  void armTimer();

  NativeWindow& window_;
  MSComm& serial_;
  FormEvents* form_ = nullptr;
  FormLayout layout_;
  WindowServices* reporter_ = this;
  Trace* trace_ = nullptr;
  RouteObserver* observer_ = nullptr;
  std::function<void(std::string_view)> boxCopy_;
  UnloadAfterBoxes unloadAfterBoxes_;
  // A close (0) or signal that waited for the boxes, carried out from the event loop.
  std::optional<int> deferred_;
  bool timer1Enabled_ = false;
  // The grid point of the next tick.
  std::uint64_t timer1DueMs_ = 0;
  // Whether the native timer is set for that point.
  bool timerSetForTick_ = false;
};

}  // namespace platform
