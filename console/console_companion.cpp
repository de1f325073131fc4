// route-announcer.com: the console's way into route-announcer.exe, beside it
// (and, built again as route-announcer-demo.com, into route-announcer-demo.exe).
//
// route-announcer.exe is a GUI program, so that a shortcut opens no console
// window; but cmd does not wait for a GUI program typed at its prompt, so the
// prompt would come back before the program's text and %ERRORLEVEL% would not
// be its status. cmd and PowerShell take a .com before an .exe of the same
// name, and this one is a console program: typed as "route-announcer", it
// starts the exe with the same arguments and the same standard handles, waits
// for it and ends with its status. The exe writes its text to this console.
// Ctrl+C or Ctrl+Break here closes the route's window, as closing it does.
#include <windows.h>

#include <string>
#include <string_view>

namespace {

DWORD childId = 0;
// This program's name without its .com, as its messages begin.
std::wstring programName;

// The command line after the program's own name, as it was given.
std::wstring_view argumentsOf(std::wstring_view line) {
  std::size_t at = 0;
  if (!line.empty() && line.front() == L'"') {
    at = line.find(L'"', 1);
    at = at == std::wstring_view::npos ? line.size() : at + 1;
  } else {
    while (at < line.size() && line[at] != L' ' && line[at] != L'\t') {
      ++at;
    }
  }
  while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) {
    ++at;
  }
  return line.substr(at);
}

void say(std::wstring_view text) {
  DWORD written = 0;
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(err, &mode)) {
    WriteConsoleW(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  } else {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
    WriteFile(err, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  }
}

BOOL CALLBACK closeRouteWindow(HWND hwnd, LPARAM) {
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  wchar_t name[64];
  if (process == childId && GetClassNameW(hwnd, name, 64) > 0 &&
      std::wstring_view(name) == L"route-announcer") {
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
  }
  return TRUE;
}

// On a thread the system starts: the route ends as when its window is closed,
// and this program with the route's status.
BOOL WINAPI stopRoute(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  say(programName + L": closing the route's window\n");
  EnumWindows(closeRouteWindow, 0);
  return TRUE;
}

}  // namespace

int wmain() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring exe(self, length);
  programName = exe.substr(exe.find_last_of(L"\\/") + 1);
  programName.resize(programName.size() - 4);
  exe.replace(exe.size() - 4, 4, L".exe");

  std::wstring line = L"\"" + exe + L"\"";
  if (const std::wstring_view arguments = argumentsOf(GetCommandLineW()); !arguments.empty()) {
    line += L" ";
    line += arguments;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (const HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  SetConsoleCtrlHandler(stopRoute, TRUE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    say(programName + L": cannot start " + exe + L" (error " + std::to_wstring(GetLastError()) +
        L")\n");
    return 2;
  }
  childId = process.dwProcessId;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 2;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
