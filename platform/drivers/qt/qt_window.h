#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>

#include "platform/drivers/qt/qt_form_window.h"
#include "platform/drivers/qt/qt_serial_control.h"
#include "platform/host/form_host.h"

namespace platform::qt {

namespace detail {
// Made before the FormHost that drives it.
struct QtFormWindowMember {
  explicit QtFormWindowMember(std::function<std::uint64_t()> clockMs)
      : native(std::move(clockMs)) {}
  QtFormWindow native;
};
}  // namespace detail

// WindowServices of the Qt backend: the host core's FormHost on a
// QtFormWindow, its boxes copied to standard error.
class QtWindow final : private detail::QtFormWindowMember, public FormHost {
 public:
  // clockMs: the clock Timer1's grid is kept on, in ms; steady time by default.
  explicit QtWindow(QtSerialControl& serial, std::function<std::uint64_t()> clockMs = {})
      : QtFormWindowMember(std::move(clockMs)), FormHost(native, serial) {
    copyBoxesTo([](std::string_view text) {
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fflush(stderr);
    });
  }

  QtFormWindow& driver() { return native; }
  void setBoxesSeen(bool seen) { native.setBoxesSeen(seen); }
  QWidget& widget() { return native.widget(); }
  QLabel& label(Label which) { return native.label(which); }
  // How long the wait for the next tick was set to, when it was last armed.
  int timer1ArmedMs() const { return native.timerArmedMs(); }
};

}  // namespace platform::qt
