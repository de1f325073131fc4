#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/host/native_window.h"

class QMessageBox;

namespace platform::qt {

// A NativeWindow on Qt Widgets: Form1 with its two labels, QMessageBox and a
// precise single-shot QTimer.
class QtFormWindow final : public NativeWindow {
 public:
  // clockMs: the clock Timer1's grid is kept on, in ms; steady time by default.
  explicit QtFormWindow(std::function<std::uint64_t()> clockMs = {});
  QtFormWindow(const QtFormWindow&) = delete;
  QtFormWindow& operator=(const QtFormWindow&) = delete;
  ~QtFormWindow();

  // Where no one can see a box (no display), each one counts as dismissed at once.
  void setBoxesSeen(bool seen) { boxesSeen_ = seen; }
  // Where stop requests wait before the event loop tells them: take returns
  // the signal of one, taken; none by default.
  void takeStopRequestsWith(std::function<std::optional<int>()> take) {
    takeStopRequest_ = std::move(take);
  }
  QWidget& widget();
  QLabel& label(Label which);
  // How long the timer's wait was set to, when it was last set.
  int timerArmedMs() const { return timer_.interval(); }

  Problem create(const FormLayout& layout, Events& events) override;
  void setLabel(Label label, std::string_view text) override;
  void show() override;
  void hide() override;
  void pumpPending() override;
  bool boxesSeen() const override { return boxesSeen_; }
  void runBox(std::string_view title, std::string_view prompt) override;
  void dismissBoxes() override;
  std::optional<int> takeStopRequest() override;
  void postWake() override;
  void setTimer(std::uint32_t ms) override;
  void cancelTimer() override { timer_.stop(); }
  std::uint64_t clockMs() override { return clockMs_(); }
  std::uint32_t tickCount() override;
  void sleep(std::uint32_t ms) override;
  void runLoop() override;
  [[noreturn]] void exit(int status) override;

 private:
  class FormWidget;

  Events* events_ = nullptr;
  bool boxesSeen_ = true;
  std::function<std::uint64_t()> clockMs_;
  std::function<std::optional<int>()> takeStopRequest_;
  std::vector<QMessageBox*> openBoxes_;
  QTimer timer_;
  QTimer wakeTimer_;
  std::unique_ptr<FormWidget> widget_;
  QLabel* label1_;  // children of widget_
  QLabel* label2_;
};

}  // namespace platform::qt
