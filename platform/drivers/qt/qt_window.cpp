#include "platform/drivers/qt/qt_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "platform/drivers/qt/passenger_display.h"
#include "platform/drivers/qt/qt_serial_control.h"
#include "platform/host/notification_queue.h"
#include "platform/host/timer_grid.h"
#include "platform/host/trace.h"

namespace platform::qt {

namespace {

std::uint64_t steadyMs() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void place(QLabel& label, const PixelRect& rect, const std::string& caption) {
  label.setGeometry(rect.left, rect.top, rect.width, rect.height);
  // Captions are shown as given, never as markup; long ones wrap inside the label.
  label.setTextFormat(Qt::PlainText);
  label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label.setWordWrap(true);
  label.setText(fromUtf8(caption));
}

}  // namespace

class QtWindow::FormWidget final : public QWidget {
 public:
  explicit FormWidget(QtWindow& owner) : owner_(owner) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (owner_.unloadAfterBoxes_.holdWhileBoxes(0)) {
      event->ignore();
      owner_.dismissBoxes();
      return;
    }
    if (owner_.raiseUnload()) {
      event->accept();
    } else {
      event->ignore();
    }
  }

 private:
  QtWindow& owner_;
};

QtWindow::QtWindow(QtSerialControl& serial, std::function<std::uint64_t()> clockMs)
    : serial_(serial),
      clockMs_(clockMs ? std::move(clockMs) : steadyMs),
      widget_(std::make_unique<FormWidget>(*this)),
      label1_(new QLabel(widget_.get())),
      label2_(new QLabel(widget_.get())) {
  // A repeating QTimer never re-enters its own slot, but Timer1_Timer may pump
  // events and be raised again inside itself. So each tick arms the next one
  // (a fresh single shot) before the handler runs, for the next point of the
  // grid: armed for a whole interval from a tick raised late, the ticks would
  // drift by up to a pass each.
  timer1_.setSingleShot(true);
  // Coarse timers may fire 5% late, which the sensor sampling would add to
  // every reaction.
  timer1_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer1_, &QTimer::timeout, &timer1_, [this] {
    if (!timer1Enabled_) {
      return;
    }
    const std::uint64_t now = clockMs_();
    timer1DueMs_ = nextTickDue(timer1DueMs_, now, static_cast<std::uint64_t>(timer1IntervalMs_));
    timer1_.start(static_cast<int>(timer1DueMs_ - now));
    if (form_ != nullptr) {
      form_->Timer1_Timer();
    }
  });
}

QtWindow::~QtWindow() = default;

void QtWindow::setUp(const FormLayout& layout, FormEvents& form) {
  form_ = &form;
  widget_->setWindowTitle(fromUtf8(layout.caption));
  // resize() sets the client area; the frame comes on top.
  widget_->resize(layout.clientWidth, layout.clientHeight);
  place(*label1_, layout.label1, layout.label1Caption);
  place(*label2_, layout.label2, layout.label2Caption);
  setTimer1Enabled(false);
  timer1IntervalMs_ = layout.timer1IntervalMs;
}

QWidget& QtWindow::widget() {
  return *widget_;
}

QLabel& QtWindow::label(Label which) {
  return which == Label::Label1 ? *label1_ : *label2_;
}

bool QtWindow::raiseUnload() {
  return unloadAfterBoxes_.raiseUnload(form_);
}

void QtWindow::unloadForSignal(int signal) {
  if (unloadAfterBoxes_.signalWaitsForBoxes(signal)) {
    dismissBoxes();
    return;
  }
  raiseUnload();
  endProgram(128 + signal);
}

void QtWindow::dismissBoxes() {
  for (auto it = openBoxes_.rbegin(); it != openBoxes_.rend(); ++it) {
    (*it)->done(QMessageBox::Ok);
  }
}

void QtWindow::setTrace(Trace* trace) {
  trace_ = trace;
  if (display_) {
    display_->setTrace(trace);
  }
}

void QtWindow::addPassengerDisplay(QScreen* fullScreenOn) {
  display_ = std::make_unique<PassengerDisplay>();
  display_->setTrace(trace_);
  display_->setFullScreenOn(fullScreenOn);
}

void QtWindow::show() {
  widget_->show();
  if (display_) {
    display_->present(*widget_);
  }
}

void QtWindow::showProgress(const RouteProgress& progress) {
  if (display_) {
    display_->showProgress(progress);
  }
}

void QtWindow::setCaption(Label which, std::string_view text) {
  label(which).setText(fromUtf8(text));
}

void QtWindow::setTimer1Enabled(bool enabled) {
  // As with the control it stands for, an interval of 0 keeps the timer still.
  timer1Enabled_ = enabled && timer1IntervalMs_ > 0;
  if (!timer1Enabled_) {
    timer1_.stop();
  } else if (!timer1_.isActive()) {
    timer1DueMs_ = clockMs_() + static_cast<std::uint64_t>(timer1IntervalMs_);
    timer1_.start(timer1IntervalMs_);
  }
}

void QtWindow::messageBox(std::string_view prompt, std::string_view title) {
  const std::string_view shownTitle = boxTitle(title);
  std::string text = boxForStderr(shownTitle, prompt);
  // A box while the port is open tells of the board or its line: the copy
  // says which device and settings that was, which the box leaves unsaid.
  if (const std::string line = serial_.openLine(); !line.empty()) {
    text += "route-announcer: " + line + "\n";
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  if (trace_ != nullptr) {
    trace_->box(shownTitle, prompt);
  }
  if (!boxesSeen_) {
    return;
  }
  // Lives on this stack frame only: nothing waits for a deferred delete.
  QMessageBox box(QMessageBox::Critical, fromUtf8(shownTitle), fromUtf8(prompt), QMessageBox::Ok,
                  widget_.get());
  box.setTextFormat(Qt::PlainText);
  openBoxes_.push_back(&box);
  unloadAfterBoxes_.boxOpened();
  if (display_) {
    display_->openBox(shownTitle, prompt);
  }
  {
    // exec() runs a loop of its own, so timers and serial notifications go on.
    const NotificationQueue::Box open(serial_.notifications());
    box.exec();
  }
  openBoxes_.erase(std::find(openBoxes_.begin(), openBoxes_.end(), &box));
  if (display_) {
    display_->closeBox();
  }
  if (const std::optional<int> request = unloadAfterBoxes_.boxClosed()) {
    // Not now: the code that showed the box runs first, and a failure ends
    // there with its own status. Otherwise the program goes on to this.
    const int signal = *request;
    QTimer::singleShot(0, &timer1_, [this, signal] {
      if (signal == 0) {
        widget_->close();
      } else {
        unloadForSignal(signal);
      }
    });
  }
}

void QtWindow::doEvents() {
  // The line first: a sensor report that came in during the sleep is then
  // seen by a Timer1 tick of this same pump, not the next one.
  serial_.noticeArrivals();
  const NotificationQueue::Pump pump(serial_.notifications());
  if (display_) {
    display_->atPump(clockMs_());
  }
  QCoreApplication::processEvents();
}

void QtWindow::endProgram(int status) {
  serial_.release();
  if (trace_ != nullptr) {
    trace_->end("end, status " + std::to_string(status));
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // Nothing else may run: no destructors, no atexit handlers, no more events.
  std::_Exit(status);
}

void QtWindow::sleep(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint32_t QtWindow::timeGetTime() {
  // Modulo 2^32, as the tick count it stands for.
  return static_cast<std::uint32_t>(steadyMs());
}

}  // namespace platform::qt
