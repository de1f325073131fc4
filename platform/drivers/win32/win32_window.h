#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/api/window_services.h"
#include "platform/host/message_box.h"

namespace platform {
class Trace;
}

namespace platform::win32 {

class PassengerDisplay;
class Win32SerialControl;

// The window class's name.
inline constexpr wchar_t kWindowClass[] = L"route-announcer";

// Posted to the window when the process is asked to stop (Ctrl+C, Ctrl+Break,
// the console closed, logoff, shutdown); wParam is the signal it stands for.
inline constexpr UINT kStopRequest = WM_APP + 1;
// Posted when the notification queue has something to raise outside a pump.
inline constexpr UINT kDispatchNotifications = WM_APP + 2;

// WindowServices on plain Win32: one top-level window with two STATIC labels,
// Timer1 kept on its grid by the pumps, MessageBoxW.
class Win32Window final : public WindowServices {
 public:
  // clockMs: the clock Timer1's grid is kept on, in ms; steady time by default.
  explicit Win32Window(Win32SerialControl& serial, std::function<std::uint64_t()> clockMs = {});
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;
  ~Win32Window();

  // Creates the window (hidden) from layout, scaled to its monitor's DPI, and
  // routes its events to form. False when no window could be made.
  bool setUp(const FormLayout& layout, FormEvents& form);
  // Runs Form_Unload because the process was asked to stop. Unless the
  // handler ends the program, it ends here with 128 + signal; a second request
  // while Form_Unload runs ends it at once. While a message box is open, the
  // box is dismissed first and Form_Unload follows, so a failure whose box it
  // was ends with its own status.
  void unloadForSignal(int signal);
  // Where every box and the end are traced, and what the passenger display
  // shows; none by default.
  void setTrace(Trace* trace);
  // Opens the passenger display beside the window once it is shown; monitor:
  // full screen on that monitor (from 1), 0 for a window. False when it
  // cannot be made.
  bool addPassengerDisplay(int monitor);
  PassengerDisplay* passengerDisplay() { return display_.get(); }

  HWND hwnd() const { return hwnd_; }
  HWND labelHwnd(Label which) const { return which == Label::Label1 ? label1_ : label2_; }
  UINT dpi() const { return dpi_; }
  bool timer1Enabled() const { return timer1Enabled_; }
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
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  // Timer1's tick, when its grid point has come.
  void raiseTimer1IfDue();
  // Form_Unload for a close request; false when one is already running.
  bool raiseUnload();
  void dismissBoxes();
  void layOut();
  int scaled(int pixels) const;

  Win32SerialControl& serial_;
  FormEvents* form_ = nullptr;
  std::function<std::uint64_t()> clockMs_;
  Trace* trace_ = nullptr;
  std::unique_ptr<PassengerDisplay> display_;
  FormLayout layout_;
  HWND hwnd_ = nullptr;
  HWND label1_ = nullptr;
  HWND label2_ = nullptr;
  HFONT font_ = nullptr;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  UnloadAfterBoxes unloadAfterBoxes_;
  bool timer1Enabled_ = false;
  // The grid point of the next tick.
  std::uint64_t timer1DueMs_ = 0;
};

}  // namespace platform::win32
