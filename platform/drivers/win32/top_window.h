#pragma once

#include <windows.h>

namespace platform::win32 {

// What the program's top-level windows (Form1, the passenger display) share.

// Registers a window class of the exe with its icon (resource 1, where it
// has one) and the arrow cursor; true when it is registered, now or before.
bool registerTopWindowClass(const wchar_t* name, WNDPROC windowProc, HBRUSH background);

// The DPI hwnd is drawn at: its monitor's where Windows scales per monitor,
// else the system's (also for no window).
UINT dpiOf(HWND hwnd);

}  // namespace platform::win32
