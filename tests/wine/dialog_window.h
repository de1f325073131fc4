#pragma once

// What the Wine tests' dialog readers (read_box, read_choice) share: finding a
// visible dialog box by its title, writing UTF-8 to standard output, and
// pressing a button and waiting for the dialog to go.
#include <windows.h>

#include <string>

namespace dialog_window {

// The visible dialog box (class #32770) titled title, or null.
inline HWND find(const wchar_t* title) {
  struct Search {
    const wchar_t* title;
    HWND found;
  } search{title, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        wchar_t className[64];
        wchar_t text[256];
        if (IsWindowVisible(hwnd) && GetClassNameW(hwnd, className, 64) > 0 &&
            std::wstring(className) == L"#32770" && GetWindowTextW(hwnd, text, 256) >= 0 &&
            std::wstring(text) == s->title) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline void write(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written,
            nullptr);
}

// Presses the dialog's button command and waits up to 10 s for it to go;
// false, with stayed written, when it stays.
inline bool press(HWND dialog, WPARAM command, const wchar_t* stayed) {
  PostMessageW(dialog, WM_COMMAND, command, 0);
  const ULONGLONG deadline = GetTickCount64() + 10000;
  while (IsWindow(dialog)) {
    if (GetTickCount64() >= deadline) {
      write(stayed);
      return false;
    }
    Sleep(50);
  }
  return true;
}

}  // namespace dialog_window
