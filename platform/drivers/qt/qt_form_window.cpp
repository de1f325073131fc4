#include "platform/drivers/qt/qt_form_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/host/steady_clock.h"

namespace platform::qt {

namespace {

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

class QtFormWindow::FormWidget final : public QWidget {
 public:
  explicit FormWidget(QtFormWindow& owner) : owner_(owner) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (owner_.events_ != nullptr && !owner_.events_->closeRequested()) {
      event->ignore();
    } else {
      event->accept();
    }
  }

 private:
  QtFormWindow& owner_;
};

QtFormWindow::QtFormWindow(std::function<std::uint64_t()> clockMs)
    : clockMs_(clockMs ? std::move(clockMs) : steadyMs),
      widget_(std::make_unique<FormWidget>(*this)),
      label1_(new QLabel(widget_.get())),
      label2_(new QLabel(widget_.get())) {
  // A fresh single shot for each wait: Timer1_Timer may pump events and be
  // raised again inside itself, which a repeating QTimer never does. Coarse
  // timers may fire 5% late, which the sensor sampling would add to every
  // reaction.
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
    if (events_ != nullptr) {
      events_->timerDue();
    }
  });
  wakeTimer_.setSingleShot(true);
  wakeTimer_.setInterval(0);
  QObject::connect(&wakeTimer_, &QTimer::timeout, &wakeTimer_, [this] {
    if (events_ != nullptr) {
      events_->woken();
    }
  });
}

QtFormWindow::~QtFormWindow() = default;

Problem QtFormWindow::create(const FormLayout& layout, Events& events) {
  events_ = &events;
  widget_->setWindowTitle(fromUtf8(layout.caption));
  // resize() sets the client area; the frame comes on top.
  widget_->resize(layout.clientWidth, layout.clientHeight);
  place(*label1_, layout.label1, layout.label1Caption);
  place(*label2_, layout.label2, layout.label2Caption);
  return {};
}

std::optional<int> QtFormWindow::takeStopRequest() {
  return takeStopRequest_ ? takeStopRequest_() : std::nullopt;
}

QWidget& QtFormWindow::widget() {
  return *widget_;
}

QLabel& QtFormWindow::label(Label which) {
  return which == Label::Label1 ? *label1_ : *label2_;
}

void QtFormWindow::setLabel(Label which, std::string_view text) {
  label(which).setText(fromUtf8(text));
}

void QtFormWindow::show() {
  widget_->show();
}

void QtFormWindow::hide() {
  widget_->hide();
}

void QtFormWindow::pumpPending() {
  QCoreApplication::processEvents();
}

void QtFormWindow::runBox(std::string_view title, std::string_view prompt) {
  // Owned by the top box, so that only that one takes input. Lives on this
  // stack frame only: nothing waits for a deferred delete.
  QWidget* owner = openBoxes_.empty() ? static_cast<QWidget*>(widget_.get()) : openBoxes_.back();
  QMessageBox box(QMessageBox::Critical, fromUtf8(title), fromUtf8(prompt), QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  openBoxes_.push_back(&box);
  // exec() runs a loop of its own, so timers and the port's signals go on.
  box.exec();
  openBoxes_.erase(std::find(openBoxes_.begin(), openBoxes_.end(), &box));
}

void QtFormWindow::dismissBoxes() {
  for (auto it = openBoxes_.rbegin(); it != openBoxes_.rend(); ++it) {
    (*it)->done(QMessageBox::Ok);
  }
}

void QtFormWindow::postWake() {
  if (!wakeTimer_.isActive()) {
    wakeTimer_.start();
  }
}

void QtFormWindow::setTimer(std::uint32_t ms) {
  timer_.start(static_cast<int>(ms));
}

std::uint32_t QtFormWindow::tickCount() {
  // Modulo 2^32, as the tick count it stands for.
  return static_cast<std::uint32_t>(steadyMs());
}

void QtFormWindow::sleep(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void QtFormWindow::runLoop() {
  QApplication::exec();
}

void QtFormWindow::exit(int status) {
  // Nothing else may run: no destructors, no atexit handlers, no more events.
  std::_Exit(status);
}

}  // namespace platform::qt
