#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/host/native_window.h"

namespace platform::win32 {

// The window class's name.
inline constexpr wchar_t kWindowClass[] = L"route-announcer";

// Posted to the window when the process is asked to stop (Ctrl+C, Ctrl+Break,
// the console closed, logoff, shutdown); wParam is the signal it stands for.
inline constexpr UINT kStopRequest = WM_APP + 1;
// Posted for NativeWindow::postWake.
inline constexpr UINT kWake = WM_APP + 2;

// A NativeWindow on plain Win32: one top-level window with two STATIC labels
// in a Japanese UI font at the monitor's DPI, MessageBoxW owned by the box
// below it, and WM_TIMER.
class Win32FormWindow final : public NativeWindow {
 public:
  // clockMs: the clock Timer1's grid is kept on, in ms; steady time by default.
  explicit Win32FormWindow(std::function<std::uint64_t()> clockMs = {});
  Win32FormWindow(const Win32FormWindow&) = delete;
  Win32FormWindow& operator=(const Win32FormWindow&) = delete;
  ~Win32FormWindow();

  // Keys 1 and 2 typed on either window (Form1 or the passenger display) go
  // to `keys` with 1 or 2, as the pumps dispatch them.
  void onSensorKeys(std::function<void(int)> keys) { sensorKeys_ = std::move(keys); }
  HWND hwnd() const { return hwnd_; }
  HWND labelHwnd(Label which) const { return which == Label::Label1 ? label1_ : label2_; }
  UINT dpi() const { return dpi_; }

  Problem create(const FormLayout& layout, Events& events) override;
  void setLabel(Label label, std::string_view text) override;
  void show() override;
  void hide() override;
  void pumpPending() override;
  bool boxesSeen() const override { return true; }
  void runBox(std::string_view title, std::string_view prompt) override;
  void dismissBoxes() override;
  std::optional<int> takeStopRequest() override;
  void postWake() override;
  void setTimer(std::uint32_t ms) override;
  void cancelTimer() override;
  std::uint64_t clockMs() override { return clockMs_(); }
  std::uint32_t tickCount() override;
  void sleep(std::uint32_t ms) override;
  void runLoop() override;
  [[noreturn]] void exit(int status) override;

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void layOut();
  int scaled(int pixels) const;

  Events* events_ = nullptr;
  std::function<std::uint64_t()> clockMs_;
  std::function<void(int)> sensorKeys_;
  FormLayout layout_;
  HWND hwnd_ = nullptr;
  HWND label1_ = nullptr;
  HWND label2_ = nullptr;
  HFONT font_ = nullptr;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  // The open boxes' windows, outermost first, as far as they are known: a
  // box's own window is found when the next one opens over it.
  std::vector<HWND> boxes_;
};

}  // namespace platform::win32
