// A named pipe's reader that does not read while the program runs:
//   pipe_holder.exe \\.\pipe\NAME READY GO
// makes the pipe (4 KiB), says it is there by creating the file READY, takes
// the program's connection and reads nothing until the file GO exists (the
// program has ended). Then it says on standard error how many copies of the
// program's exe still run (its trace's courier), waits for them to end, reads
// the pipe to its end onto standard output and ends with 0; 1 when a step failed.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<HANDLE> runningCopiesOf(const wchar_t* exe) {
  std::vector<HANDLE> found;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (CompareStringOrdinal(entry.szExeFile, -1, exe, -1, TRUE) == CSTR_EQUAL) {
      if (const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
        found.push_back(process);
      }
    }
  }
  CloseHandle(snapshot);
  return found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pipe_holder PIPE READY GO\n");
    return 2;
  }
  const HANDLE pipe = CreateNamedPipeW(argv[1], PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                       4096, 4096, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "pipe_holder: cannot make the pipe (error %lu)\n", GetLastError());
    return 1;
  }
  CloseHandle(CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
    std::fprintf(stderr, "pipe_holder: no connection (error %lu)\n", GetLastError());
    return 1;
  }
  // A guard against a test that never says go, not a measure.
  for (int i = 0; GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i) {
    if (i == 12000) {
      std::fprintf(stderr, "pipe_holder: never told to go on\n");
      return 1;
    }
    Sleep(10);
  }
  const std::vector<HANDLE> couriers = runningCopiesOf(L"route-announcer.exe");
  std::fprintf(stderr, "pipe_holder: %zu running\n", couriers.size());
  for (const HANDLE courier : couriers) {
    if (WaitForSingleObject(courier, 60000) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "pipe_holder: a copy of the program did not end\n");
      return 1;
    }
    CloseHandle(courier);
  }
  std::fprintf(stderr, "pipe_holder: all ended\n");
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got != 0) {
    DWORD written = 0;
    WriteFile(out, buffer, got, &written, nullptr);
  }
  return 0;
}
