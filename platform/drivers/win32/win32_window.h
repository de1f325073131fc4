#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>

#include "platform/drivers/win32/win32_form_window.h"
#include "platform/drivers/win32/win32_serial_control.h"
#include "platform/host/form_host.h"

namespace platform::win32 {

namespace detail {
// Made before the FormHost that drives it.
struct Win32FormWindowMember {
  explicit Win32FormWindowMember(std::function<std::uint64_t()> clockMs)
      : native(std::move(clockMs)) {}
  Win32FormWindow native;
};
}  // namespace detail

// WindowServices of the Win32 backend: the host core's FormHost on a
// Win32FormWindow, its boxes copied to standard error.
class Win32Window final : private detail::Win32FormWindowMember, public FormHost {
 public:
  // clockMs: the clock Timer1's grid is kept on, in ms; steady time by default.
  // serial: the Win32SerialControl, or the core's MSComm on another port driver (the demo board).
  explicit Win32Window(MSComm& serial, std::function<std::uint64_t()> clockMs = {})
      : Win32FormWindowMember(std::move(clockMs)), FormHost(native, serial) {
    copyBoxesTo([](std::string_view text) {
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fflush(stderr);
    });
  }

  Win32FormWindow& driver() { return native; }
  HWND hwnd() const { return native.hwnd(); }
  HWND labelHwnd(Label which) const { return native.labelHwnd(which); }
  UINT dpi() const { return native.dpi(); }
};

}  // namespace platform::win32
