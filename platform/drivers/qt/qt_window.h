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

#include "platform/api/window_services.h"
#include "platform/host/message_box.h"

class QMessageBox;
class QScreen;

namespace platform {
class Trace;
}

namespace platform::qt {

class PassengerDisplay;
class QtSerialControl;

// WindowServices on Qt Widgets: one window with two labels and Timer1, and
// the passenger display when one is added.
class QtWindow final : public WindowServices {
 public:
  // clockMs: the clock Timer1's grid is kept on, in ms; steady time by default.
  explicit QtWindow(QtSerialControl& serial, std::function<std::uint64_t()> clockMs = {});
  QtWindow(const QtWindow&) = delete;
  QtWindow& operator=(const QtWindow&) = delete;
  ~QtWindow();

  // Lays the window out (hidden) and routes its events to form.
  void setUp(const FormLayout& layout, FormEvents& form);
  // Where no one can see a box (no display), each one counts as dismissed at
  // once. Either way its title and text go to standard error.
  void setBoxesSeen(bool seen) { boxesSeen_ = seen; }
  // Where every box and the end are traced (and what the passenger display
  // shows); none by default.
  void setTrace(Trace* trace);
  // From now on showProgress draws a passenger display, a second window shown
  // with this one: full screen on fullScreenOn, else a window beside it.
  void addPassengerDisplay(QScreen* fullScreenOn = nullptr);
  // nullptr when there is none.
  PassengerDisplay* passengerDisplay() { return display_.get(); }
  // Raises Form_Unload because the process was asked to stop. Unless the
  // handler ends the program, it ends here with 128 + signal; a second request
  // while Form_Unload runs ends it at once. While a message box is open, the
  // box is dismissed first and Form_Unload follows at the next pump, so a
  // failure whose box it was ends with its own status.
  void unloadForSignal(int signal);

  QWidget& widget();
  QLabel& label(Label which);
  bool timer1Enabled() const { return timer1Enabled_; }
  int timer1Interval() const { return timer1IntervalMs_; }
  // How long the wait for the next tick was set to, when it was last armed.
  int timer1ArmedMs() const { return timer1_.interval(); }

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
  class FormWidget;
  // Form_Unload for a close request; false when one is already running.
  bool raiseUnload();
  // Each open box's exec() returns as if OK was pressed; the innermost first.
  void dismissBoxes();

  QtSerialControl& serial_;
  FormEvents* form_ = nullptr;
  bool boxesSeen_ = true;
  Trace* trace_ = nullptr;
  std::vector<QMessageBox*> openBoxes_;
  UnloadAfterBoxes unloadAfterBoxes_;
  bool timer1Enabled_ = false;
  int timer1IntervalMs_ = 0;
  std::function<std::uint64_t()> clockMs_;
  // The grid point the armed tick stands for.
  std::uint64_t timer1DueMs_ = 0;
  QTimer timer1_;
  std::unique_ptr<FormWidget> widget_;
  QLabel* label1_;  // children of widget_
  QLabel* label2_;
  std::unique_ptr<PassengerDisplay> display_;
};

}  // namespace platform::qt
