// Reads a message box under Wine and dismisses it, as a user would with OK:
//   read_box.exe TITLE SECONDS
// waits up to SECONDS for a visible dialog box titled TITLE, writes its text
// (UTF-8, a line feed after it) to standard output, then presses its OK
// button. Exit status 0
// when a box was read and it went, 1 when none came in time or it stayed.
#include <cstdlib>
#include <string>

#include "dialog_window.h"

namespace {

using dialog_window::write;

HWND waitForBox(const wchar_t* title, DWORD limitMs) {
  const ULONGLONG deadline = GetTickCount64() + limitMs;
  do {
    if (const HWND found = dialog_window::find(title)) {
      return found;
    }
    Sleep(50);
  } while (GetTickCount64() < deadline);
  return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    write(L"usage: read_box.exe TITLE SECONDS\n");
    return 2;
  }
  const DWORD limitMs = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) * 1000;
  const HWND box = waitForBox(argv[1], limitMs);
  if (box == nullptr) {
    write(L"read_box: no box\n");
    return 1;
  }
  // The text is the static control 0xFFFF of MessageBox's dialog.
  wchar_t text[8192] = L"";
  GetDlgItemTextW(box, 0xFFFF, text, 8192);
  write(std::wstring(text) + L"\n");
  if (!dialog_window::press(box, IDOK, L"read_box: the box stayed\n")) {
    return 1;
  }
  return 0;
}
