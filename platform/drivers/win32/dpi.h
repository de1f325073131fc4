#pragma once

#include <windows.h>

namespace platform::win32 {

// The DPI hwnd is drawn at: its monitor's where Windows scales per monitor,
// else the system's (also for no window).
UINT dpiOf(HWND hwnd);

}  // namespace platform::win32
