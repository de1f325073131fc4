// Reads a dialog that offers a choice from a drop-down list, as an installer's
// language dialog does, under Wine, and cancels it:
//   read_choice.exe TITLE SECONDS
// waits up to SECONDS for a visible dialog box titled TITLE, writes each entry of
// its list as "entry TEXT" and the one chosen as "chosen TEXT" (UTF-8, a line
// feed after each) to standard output, then presses its Cancel button. Exit
// status 0 when a dialog with a list was read and it went, 1 otherwise.
#include <cstdlib>
#include <string>

#include "dialog_window.h"

namespace {

using dialog_window::write;

std::wstring entry(HWND list, LRESULT index) {
  const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR) {
    return {};
  }
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    write(L"usage: read_choice.exe TITLE SECONDS\n");
    return 2;
  }
  const ULONGLONG limit = GetTickCount64() + std::wcstoul(argv[2], nullptr, 10) * 1000ULL;
  HWND dialog = nullptr;
  HWND list = nullptr;
  // The dialog may show before its list is filled: both are waited for.
  while (list == nullptr || SendMessageW(list, CB_GETCOUNT, 0, 0) <= 0) {
    if (GetTickCount64() >= limit) {
      write(dialog == nullptr ? L"read_choice: no dialog\n" : L"read_choice: no list in it\n");
      return 1;
    }
    Sleep(50);
    dialog = dialog_window::find(argv[1]);
    list = dialog == nullptr ? nullptr : FindWindowExW(dialog, nullptr, L"ComboBox", nullptr);
  }
  const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    write(L"entry " + entry(list, i) + L"\n");
  }
  write(L"chosen " + entry(list, SendMessageW(list, CB_GETCURSEL, 0, 0)) + L"\n");
  if (!dialog_window::press(dialog, IDCANCEL, L"read_choice: the dialog stayed\n")) {
    return 1;
  }
  return 0;
}
