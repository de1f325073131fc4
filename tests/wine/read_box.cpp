// Reads a message box under Wine and dismisses it, as a user would with OK:
//   read_box.exe TITLE SECONDS
// waits up to SECONDS for a visible dialog box titled TITLE, writes its text
// (UTF-8, a line feed after it) to standard output, then presses its OK
// button. Exit status 0
// when a box was read and it went, 1 when none came in time or it stayed.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

struct Search {
  const wchar_t* title;
  HWND found;
};

BOOL CALLBACK findBox(HWND hwnd, LPARAM param) {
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

HWND waitForBox(const wchar_t* title, DWORD limitMs) {
  const ULONGLONG deadline = GetTickCount64() + limitMs;
  do {
    Search search{title, nullptr};
    EnumWindows(findBox, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) {
      return search.found;
    }
    Sleep(50);
  } while (GetTickCount64() < deadline);
  return nullptr;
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
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  const ULONGLONG deadline = GetTickCount64() + 10000;
  while (IsWindow(box)) {
    if (GetTickCount64() >= deadline) {
      write(L"read_box: the box stayed\n");
      return 1;
    }
    Sleep(50);
  }
  return 0;
}
