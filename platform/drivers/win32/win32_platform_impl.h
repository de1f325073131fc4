#pragma once

#include <memory>
#include <string>

#include "platform/drivers/win32/win32_platform.h"
#include "platform/drivers/win32/win32_serial_control.h"
#include "platform/drivers/win32/win32_window.h"
#include "platform/host/trace.h"

namespace platform::win32 {

// The demo board's parts (demo_platform.cpp), opaque to the rest.
struct DemoParts;

// What Win32Platform holds; shared by its two sources so that the demo's
// half (demo_platform.cpp) is linked only into the program that uses it.
struct Win32Platform::Impl {
  // Declared first, so released last: the port closes its board before.
  std::unique_ptr<DemoParts, void (*)(DemoParts*)> demo{nullptr, nullptr};
  Trace trace;
  Win32SerialControl serial;
  Win32Window window{serial};
  // Added to the window's caption; the demo's says that it is one.
  std::string captionMark;
};

}  // namespace platform::win32
