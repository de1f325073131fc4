// Reads a dialog that offers a choice from a drop-down list, as an installer's
// language dialog does, under Wine, and cancels it:
//   read_choice.exe TITLE SECONDS
// waits up to SECONDS for a visible dialog box titled TITLE, writes each entry of
// its list as "entry TEXT" and the one chosen as "chosen TEXT" (UTF-8, a line
// feed after each) to standard output, then presses its Cancel button. Exit
// status 0 when a dialog with a list was read and it went, 1 otherwise.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

struct Search {
  const wchar_t* title;
  HWND found;
};

BOOL CALLBACK findDialog(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  wchar_t className[64];
  wchar_t title[256];
  if (IsWindowVisible(hwnd) && GetClassNameW(hwnd, className, 64) > 0 &&
      std::wstring(className) == L"#32770" && GetWindowTextW(hwnd, title, 256) >= 0 &&
      std::wstring(title) == search->title) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

void write(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written,
            nullptr);
}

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
    Search search{argv[1], nullptr};
    EnumWindows(findDialog, reinterpret_cast<LPARAM>(&search));
    dialog = search.found;
    list = dialog == nullptr ? nullptr : FindWindowExW(dialog, nullptr, L"ComboBox", nullptr);
  }
  const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    write(L"entry " + entry(list, i) + L"\n");
  }
  write(L"chosen " + entry(list, SendMessageW(list, CB_GETCURSEL, 0, 0)) + L"\n");
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  const ULONGLONG deadline = GetTickCount64() + 10000;
  while (IsWindow(dialog)) {
    if (GetTickCount64() >= deadline) {
      write(L"read_choice: the dialog stayed\n");
      return 1;
    }
    Sleep(50);
  }
  return 0;
}
