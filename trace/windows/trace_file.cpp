#include "trace/trace_file.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "i18n/catalog.h"

// The trace's file on Windows: opened by its UTF-16 name, so that a path in
// any script reaches the file system as it was given.
namespace platform {

namespace {

std::wstring wideOf(const std::string& utf8) {
  if (utf8.empty()) {
    return {};
  }
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string messageOf(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  std::string utf8;
  if (!text.empty()) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
  }
  const std::string code = "error " + std::to_string(error);
  return utf8.empty() ? code : utf8 + " (" + code + ")";
}

HANDLE handleOf(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

constexpr const char* kDeviceRefusal =
    i18n::markText("it is a device (a console, a serial port, NUL), not a file or a named pipe");

// Whether path names a device rather than a file: \\.\COM3, or a name the
// system keeps for a device in any folder (NUL, CON, COM3, LPT1, with or
// without an extension), which the full path shows as \\.\NAME. Opening one
// would already raise a serial port's lines. A named pipe (\\.\pipe\...)
// is no device here.
bool namesADevice(const std::wstring& path) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) {
    return false;
  }
  std::wstring full(length, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  full.resize(got < length ? got : 0);
  const auto startsWith = [&](const wchar_t* prefix) {
    const std::wstring wanted(prefix);
    return full.size() >= wanted.size() &&
           CompareStringOrdinal(full.data(), static_cast<int>(wanted.size()), wanted.data(),
                                static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL;
  };
  return startsWith(L"\\\\.\\") && !startsWith(L"\\\\.\\pipe\\");
}

}  // namespace

TraceFile::~TraceFile() {
  close();
}

std::string TraceFile::open(const std::string& path, std::chrono::milliseconds) {
  // On the writer's thread: a share that does not answer holds it, not the window.
  close();
  if (namesADevice(wideOf(path))) {
    return kDeviceRefusal;
  }
  // Others may read the trace while it is written, never write or remove it.
  // OPEN_ALWAYS, not CREATE_ALWAYS: whether it may be emptied is known only
  // once it is open. A final link (a reparse point) is opened itself, not
  // followed. The handle is not inherited (no SECURITY_ATTRIBUTES).
  const HANDLE file =
      CreateFileW(wideOf(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(wideOf(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return "Is a directory";
    }
    return messageOf(error);
  }
  std::string refusal;
  const DWORD type = GetFileType(file);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) {
    refusal = i18n::tr(kDeviceRefusal);
  } else if (type == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
      refusal = messageOf(GetLastError());
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      refusal = i18n::tr("it is a symbolic link, which is not followed");
    } else if (info.nNumberOfLinks > 1) {
      // A hard link to a file elsewhere: emptying it would destroy what is not ours.
      refusal = i18n::tr("it has other names (hard links), so it is left as it is");
    } else if (!SetEndOfFile(file)) {
      refusal = messageOf(GetLastError());
    }
  }
  if (!refusal.empty()) {
    CloseHandle(file);
    return refusal;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  pipe_ = type == FILE_TYPE_PIPE;
  return {};
}

TraceOutput::Written TraceFile::write(std::string_view bytes) {
  if (handle_ == kClosed) {
    return {0, "it is not open"};
  }
  DWORD written = 0;
  if (!WriteFile(handleOf(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                 nullptr)) {
    const DWORD error = GetLastError();
    if (pipe_ && (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE)) {
      return {0, "its reader went away"};
    }
    return {0, messageOf(error)};
  }
  return {written, {}};
}

void TraceFile::close() {
  if (handle_ != kClosed) {
    CloseHandle(handleOf(handle_));
    handle_ = kClosed;
  }
}

std::string tracePathFromEnvironment() {
  const wchar_t* path = _wgetenv(L"ROUTE_ANNOUNCER_TRACE");
  if (path == nullptr || *path == L'\0') {
    return {};
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8.data(), size, nullptr, nullptr);
  utf8.pop_back();  // the terminating NUL
  return utf8;
}

}  // namespace platform
