#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string_view>

#include "platform/window_services.h"

namespace platform::qt {

class QtSerialControl;

// Title of message boxes that give none; also the application's name.
inline constexpr char kAppTitle[] = "route-announcer";

// WindowServices on Qt Widgets: one window with two labels and Timer1.
class QtWindow final : public WindowServices {
 public:
  explicit QtWindow(QtSerialControl& serial);
  QtWindow(const QtWindow&) = delete;
  QtWindow& operator=(const QtWindow&) = delete;
  ~QtWindow();

  // Lays the window out (hidden) and routes its events to form.
  void setUp(const FormLayout& layout, FormEvents& form);
  // Raises Form_Unload because the process was asked to stop. Unless the
  // handler ends the program, it ends here with 128 + signal; a second request
  // while Form_Unload runs ends it at once.
  void unloadForSignal(int signal);

  QWidget& widget();
  QLabel& label(Label which);
  bool timer1Enabled() const { return timer1Enabled_; }
  int timer1Interval() const { return timer1_.interval(); }

  void show() override;
  void setCaption(Label label, std::string_view text) override;
  void setTimer1Enabled(bool enabled) override;
  void messageBox(std::string_view prompt, std::string_view title = {}) override;
  void doEvents() override;
  [[noreturn]] void endProgram(int status) override;
  void sleep(std::uint32_t ms) override;
  std::uint32_t timeGetTime() override;

 private:
  class FormWidget;
  // Form_Unload for a close request; false when one is already running.
  bool raiseUnload();

  QtSerialControl& serial_;
  FormEvents* form_ = nullptr;
  bool unloading_ = false;
  bool timer1Enabled_ = false;
  QTimer timer1_;
  std::unique_ptr<FormWidget> widget_;
  QLabel* label1_;  // children of widget_
  QLabel* label2_;
};

}  // namespace platform::qt
