#include "platform/host/form_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "i18n/catalog.h"
#include "i18n/fixed_texts.h"
#include "platform/host/timer_grid.h"
#include "platform/host/trace_sink.h"

namespace platform {

FormHost::FormHost(NativeWindow& window, MSComm& serial) : window_(window), serial_(serial) {
  serial_.onWake([this] { window_.postWake(); });
}

void FormHost::attach(FormEvents& form) {
  form_ = &form;
  serial_.attach(&form);
}

Problem FormHost::setUp(const FormLayout& layout, FormEvents& form) {
  layout_ = layout;
  timer1Enabled_ = false;
  if (Problem problem = window_.create(layout, *this)) {
    return problem;
  }
  attach(form);
  serial_.onFailure([this](const SerialFailure& failure) { reportAndEnd(*reporter_, failure); });
  return {};
}

Problem FormHost::load(FormEvents& form, const FormLayout& layout) {
  if (Problem problem = setUp(layout, form)) {
    return problem;
  }
  form.Form_Load();
  return {};
}

void FormHost::show() {
  window_.show();
  if (observer_ != nullptr) {
    observer_->formShown();
  }
}

void FormHost::setCaption(Label label, std::string_view text) {
  window_.setLabel(label, text);
}

void FormHost::setTimer1Enabled(bool enabled) {
  // As with the control it stands for, an interval of 0 keeps the timer still.
  const bool was = timer1Enabled_;
  timer1Enabled_ = enabled && layout_.timer1IntervalMs > 0;
  if (timer1Enabled_ && !was) {
    timer1DueMs_ = window_.clockMs() + static_cast<std::uint64_t>(layout_.timer1IntervalMs);
  }
  armTimer();
}

bool FormHost::raiseTimer1IfDue(bool timerFired) {
  if (!timer1Enabled_) {
    return false;
  }
  const std::uint64_t now = window_.clockMs();
  // A native timer may fire a little before the point it was set for.
  constexpr std::uint64_t kEarlyMs = 2;
  if (now < timer1DueMs_ && !(timerFired && timerSetForTick_ && timer1DueMs_ - now <= kEarlyMs)) {
    return false;
  }
  // The next point is set before the handler runs, which may pump and come back here.
  timer1DueMs_ =
      nextTickDue(timer1DueMs_, now, static_cast<std::uint64_t>(layout_.timer1IntervalMs));
  armTimer();
  if (form_ != nullptr) {
    form_->Timer1_Timer();
  }
  return true;
}

void FormHost::armTimer() {
  std::optional<std::uint64_t> next;
  const std::uint64_t now = window_.clockMs();
  timerSetForTick_ = false;
  if (timer1Enabled_) {
    next = timer1DueMs_;
    timerSetForTick_ = true;
  }
  if (unloadAfterBoxes_.boxesOpen() && serial_.polled() && serial_.portOpen()) {
    const std::uint64_t poll = now + PortDriver::kPollMs;
    if (!next || poll < *next) {
      next = poll;
      timerSetForTick_ = false;
    }
  }
  if (!next) {
    window_.cancelTimer();
    return;
  }
  window_.setTimer(static_cast<std::uint32_t>(*next > now ? *next - now : 0));
}

void FormHost::timerDue() {
  if (unloadAfterBoxes_.boxesOpen() && serial_.polled()) {
    // The queue raises what this finds through a wake.
    serial_.noticeArrivals();
  }
  if (!raiseTimer1IfDue(true)) {
    armTimer();
  }
}

void FormHost::woken() {
  if (deferred_ && !unloadAfterBoxes_.boxesOpen()) {
    const int request = *std::exchange(deferred_, std::nullopt);
    if (request == 0) {
      if (closeRequested()) {
        window_.hide();
      }
    } else {
      unloadForSignal(request);
    }
  }
  serial_.notifications().dispatch();
}

void FormHost::doEvents() {
  // The line first: a sensor report that came in during the sleep is then
  // seen by a Timer1 tick of this same pump, not the next one.
  serial_.noticeArrivals();
  if (serial_.notifications().lossWaiting()) {
    // The user who asked the program to stop has asked for its end already:
    // a line lost meanwhile (the far end stopped by the same request) is
    // no failure to report.
    if (const std::optional<int> signal = window_.takeStopRequest()) {
      unloadForSignal(*signal);
    }
  }
  const NotificationQueue::Pump pump(serial_.notifications());
  if (observer_ != nullptr) {
    observer_->pump(window_.clockMs());
  }
  window_.pumpPending();
  raiseTimer1IfDue();
}

bool FormHost::raiseUnload() {
  return unloadAfterBoxes_.raiseUnload(form_);
}

bool FormHost::closeRequested() {
  if (unloadAfterBoxes_.holdWhileBoxes(0)) {
    // The box is modal: it goes first, as if OK was pressed, and the close follows.
    window_.dismissBoxes();
    return false;
  }
  return raiseUnload();
}

void FormHost::unloadForSignal(int signal) {
  if (unloadAfterBoxes_.signalWaitsForBoxes(signal)) {
    window_.dismissBoxes();
    return;
  }
  raiseUnload();
  endProgram(128 + signal);
}

void FormHost::messageBox(std::string_view prompt, std::string_view title) {
  const std::string_view shownTitle = boxTitle(title);
  if (boxCopy_) {
    std::string text = boxForStderr(shownTitle, prompt);
    // The fixed Japanese texts stay as they are; a reader of another language is told
    // what they mean, a line each, beneath them.
    const std::string meaning =
        i18n::meaningOf(std::string(shownTitle) + "\n" + std::string(prompt));
    for (std::string_view rest = meaning; !rest.empty();) {
      const std::size_t end = rest.find('\n');
      text += std::string(kAppTitle) + ": " +
              i18n::trFormat("(meaning: %s)", {rest.substr(0, end)}) + "\n";
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    // A box while the port is open tells of the board or its line: the copy
    // says which device and settings that was, which the box leaves unsaid.
    if (const std::string line = serial_.openLine(); !line.empty()) {
      text += std::string(kAppTitle) + ": " + line + "\n";
    }
    boxCopy_(text);
  }
  if (trace_ != nullptr) {
    trace_->box(shownTitle, prompt);
  }
  if (!window_.boxesSeen()) {
    return;
  }
  unloadAfterBoxes_.boxOpened();
  if (observer_ != nullptr) {
    observer_->boxOpened(shownTitle, prompt);
  }
  armTimer();
  {
    // The box runs a loop of its own: timers, wakes and the driver's news go on.
    const NotificationQueue::Box open(serial_.notifications());
    window_.runBox(shownTitle, prompt);
  }
  const std::optional<int> request = unloadAfterBoxes_.boxClosed();
  armTimer();
  if (observer_ != nullptr) {
    observer_->boxClosed();
  }
  if (request) {
    // Not now: the code that showed the box runs first, and a failure ends
    // there with its own status. Otherwise the event loop goes on to this.
    deferred_ = *request;
    window_.postWake();
  }
}

void FormHost::showProgress(const RouteProgress& progress) {
  if (observer_ != nullptr) {
    observer_->progress(progress);
  }
}

void FormHost::endProgram(int status) {
  serial_.release();
  timer1Enabled_ = false;
  window_.cancelTimer();
  if (trace_ != nullptr) {
    trace_->end("end, status " + std::to_string(status));
  }
  std::fflush(stdout);
  std::fflush(stderr);
  window_.exit(status);
  // A driver's exit does not return; should one ever, nothing more runs.
  std::abort();
}

void FormHost::sleep(std::uint32_t ms) {
  window_.sleep(ms);
}

std::uint32_t FormHost::timeGetTime() {
  return window_.tickCount();
}

}  // namespace platform
