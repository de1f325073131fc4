#include "trace/trace_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/text.h"
#include "i18n/catalog.h"
#include "trace/courier.h"

// The trace's file on Windows: opened by its UTF-16 name, so that a path in
// any script reaches the file system as it was given, by the program itself;
// then written by the courier, a copy of the program's own exe started with
// kCourierArgument, that inherits the open file and its pipes and nothing else.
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

// The first argument that makes a copy of the exe the trace's courier,
// followed by its handles: data, ending, reports, file, standard error.
constexpr wchar_t kCourierArgument[] = L"--route-announcer-trace-courier";
// How long a write waits for room in a pipe before it gives the writer back
// its turn (to see whether it is still wanted), and how often it looks.
constexpr DWORD kRoomWaitMs = 100;
constexpr DWORD kLookMs = 5;
// The most that one write to a pipe hands over: under Wine a write to a pipe
// that does not wait takes all of its bytes or none.
constexpr std::size_t kPipeWrite = 4096;
constexpr DWORD kDataPipeSize = 64 * 1024;

// Writes without waiting (the pipe is in PIPE_NOWAIT mode): how many bytes
// went in, or false (error set) when the pipe is broken or failed.
bool writeNoWait(HANDLE pipe, const char* bytes, std::size_t size, DWORD& written) {
  written = 0;
  return WriteFile(pipe, bytes, static_cast<DWORD>(std::min(size, kPipeWrite)), &written,
                   nullptr) != FALSE;
}

bool writeAll(HANDLE handle, const void* bytes, std::size_t size) {
  const auto* at = static_cast<const char*>(bytes);
  while (size != 0) {
    DWORD written = 0;
    if (!WriteFile(handle, at, static_cast<DWORD>(size), &written, nullptr) || written == 0) {
      return false;
    }
    at += written;
    size -= written;
  }
  return true;
}

bool readAll(HANDLE handle, void* into, std::size_t size) {
  auto* at = static_cast<char*>(into);
  while (size != 0) {
    DWORD got = 0;
    if (!ReadFile(handle, at, static_cast<DWORD>(size), &got, nullptr) || got == 0) {
      return false;
    }
    at += got;
    size -= got;
  }
  return true;
}

// What the courier said on reports: its error, or that it ended (the pipe
// broke); nothing when it has said nothing yet.
enum class Said { kNothing, kError, kEnded };
Said courierSaid(HANDLE reports, DWORD& error) {
  DWORD available = 0;
  if (!PeekNamedPipe(reports, nullptr, 0, nullptr, &available, nullptr)) {
    return Said::kEnded;
  }
  if (available < sizeof(std::int32_t)) {
    return Said::kNothing;
  }
  std::int32_t code = 0;
  if (!readAll(reports, &code, sizeof code)) {
    return Said::kEnded;
  }
  error = static_cast<DWORD>(code);
  return Said::kError;
}

std::string reasonOf(Said said, DWORD error) {
  if (said != Said::kError) {
    return courier::kCourierEnded;
  }
  if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) {
    return courier::kReaderWentAway;
  }
  return messageOf(error);
}

// --- The courier, in a copy of the program's exe.

// The courier's system on Windows: its file, the program's pipes and standard error.
class WindowsCourier final : public courier::CourierSystem {
 public:
  WindowsCourier(HANDLE file, HANDLE in, HANDLE endingIn, HANDLE reports, HANDLE standardError)
      : file_(file), in_(in), endingIn_(endingIn), reports_(reports), error_(standardError) {
    const DWORD type = GetFileType(file);
    pipe_ = type == FILE_TYPE_PIPE;
    regular_ = type == FILE_TYPE_DISK;
    if (pipe_) {
      // A reader that does not read may hold a write no longer than the patience.
      DWORD mode = PIPE_NOWAIT;
      SetNamedPipeHandleState(file, &mode, nullptr, nullptr);
    }
  }

  bool pipe() const override { return pipe_; }
  bool regular() const override { return regular_; }
  std::size_t atOnce() override { return pipe_ ? tryAtOnce_ : ~std::size_t{0}; }
  Put write(const char* bytes, std::size_t size) override {
    if (pipe_) {
      DWORD written = 0;
      if (!writeNoWait(file_, bytes, size, written)) {
        return {0, false, failureOf(GetLastError())};
      }
      // A pipe that does not wait may take all of a write or none of it
      // (Wine), and how much room it has is not known: after none, fewer
      // lines are tried, down to one.
      tryAtOnce_ = written != 0 ? kPipeWrite : std::max<std::size_t>(tryAtOnce_ / 2, 1);
      return {written, written == 0, {}};
    }
    DWORD written = 0;
    if (!WriteFile(file_, bytes, static_cast<DWORD>(size), &written, nullptr)) {
      return {written, false, failureOf(GetLastError())};
    }
    return {written, false, {}};
  }
  Reserved reserve(std::uint64_t, std::uint64_t, courier::Failure&) override {
    // No room is kept ahead: a full disk's last whole line ends the file, and
    // standard error gives what it lacks.
    return Reserved::kNotKept;
  }
  void truncate(std::uint64_t size) override {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    if (SetFilePointerEx(file_, at, nullptr, FILE_BEGIN)) {
      SetEndOfFile(file_);
    }
  }
  courier::Failure noSpace() override { return failureOf(ERROR_DISK_FULL); }
  bool waitForInputOrRoom(bool wantRoom, bool wantInput) override {
    if (!wantInput) {
      // Full: the program's end is seen all the same (as a hang-up is on
      // Linux), by its pipes, and then the read that follows takes nothing.
      if (programGone()) {
        return true;
      }
      Sleep(kLookMs);
      return false;
    }
    if (!wantRoom) {
      return true;  // the read waits
    }
    DWORD available = 0;
    if (wantInput &&
        (!PeekNamedPipe(in_, nullptr, 0, nullptr, &available, nullptr) || available != 0)) {
      return true;  // bytes, or the program has gone
    }
    Sleep(kLookMs);
    return false;
  }
  std::size_t read(char* into, std::size_t most) override {
    DWORD got = 0;
    if (most == 0) {
      return 0;
    }
    if (!ReadFile(in_, into, static_cast<DWORD>(most), &got, nullptr)) {
      return 0;
    }
    return got;
  }
  bool readEnding(courier::EndingMessage& ending) override {
    return readAll(endingIn_, &ending, sizeof ending);
  }
  bool waitForRoom(std::int64_t deadline) override {
    const std::int64_t left = deadline - nowMs();
    if (left <= 0) {
      return false;
    }
    Sleep(static_cast<DWORD>(std::min<std::int64_t>(left, kLookMs)));
    return true;
  }
  std::int64_t nowMs() override { return static_cast<std::int64_t>(GetTickCount64()); }
  void report(std::int64_t code) override {
    const auto error = static_cast<std::int32_t>(code);
    writeAll(reports_, &error, sizeof error);
  }
  void sayOnStandardError(const char* text, std::size_t size) override {
    if (error_ != nullptr) {
      writeAll(error_, text, size);
    }
  }

 private:
  // Whether the program has gone or ended the trace: its data pipe is
  // broken, or its ending has come (or that pipe is broken).
  bool programGone() {
    DWORD available = 0;
    if (!PeekNamedPipe(in_, nullptr, 0, nullptr, &available, nullptr)) {
      return true;
    }
    return !PeekNamedPipe(endingIn_, nullptr, 0, nullptr, &available, nullptr) ||
           available >= sizeof(courier::EndingMessage);
  }
  courier::Failure failureOf(DWORD error) {
    courier::Failure failure;
    failure.code = error;
    failure.readerGone = pipe_ && (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE);
    if (failure.readerGone) {
      failure.why = courier::kReaderWentAway;
    } else {
      reasons_[next_] = messageOf(error);
      failure.why = reasons_[next_].c_str();
      next_ = (next_ + 1) % 2;
    }
    failure.full = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
    return failure;
  }

  HANDLE file_;
  HANDLE in_;
  HANDLE endingIn_;
  HANDLE reports_;
  HANDLE error_;
  bool pipe_ = false;
  bool regular_ = false;
  std::size_t tryAtOnce_ = kPipeWrite;
  // The texts of the last two failures (one may be held while the next is read).
  std::string reasons_[2];
  std::size_t next_ = 0;
};

// The handle a number on the command line names, or null.
HANDLE handleAt(const wchar_t*& at) {
  while (*at == L' ') {
    ++at;
  }
  wchar_t* end = nullptr;
  const unsigned long long value = std::wcstoull(at, &end, 10);
  if (end == at) {
    return nullptr;
  }
  at = end;
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

// When this process was started as a trace's courier: writes the trace, then ends.
void runCourierIfAsked() {
  const wchar_t* line = GetCommandLineW();
  // The exe's name: quoted, or up to the first blank.
  if (*line == L'"') {
    line = std::wcschr(line + 1, L'"');
    if (line == nullptr) {
      return;
    }
    ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') {
      ++line;
    }
  }
  while (*line == L' ' || *line == L'\t') {
    ++line;
  }
  const std::size_t length = std::wcslen(kCourierArgument);
  if (std::wcsncmp(line, kCourierArgument, length) != 0 || line[length] != L' ') {
    return;
  }
  const wchar_t* at = line + length;
  const HANDLE in = handleAt(at);
  const HANDLE endingIn = handleAt(at);
  const HANDLE reports = handleAt(at);
  const HANDLE file = handleAt(at);
  const HANDLE standardError = handleAt(at);
  std::uint32_t size = 0;
  std::string packed;
  courier::Texts texts;
  if (in == nullptr || endingIn == nullptr || reports == nullptr || file == nullptr ||
      !readAll(in, &size, sizeof size)) {
    ExitProcess(2);
  }
  packed.resize(size);
  if (!readAll(in, packed.data(), size) || !courier::Texts::unpack(packed, texts)) {
    ExitProcess(2);
  }
  WindowsCourier system(file, in, endingIn, reports, standardError);
  ExitProcess(static_cast<UINT>(courier::run(system, texts)));
}

// Before anything else of the program runs: every exe that can start a
// courier (it has TraceFile in it) can be one.
struct CourierEntry {
  CourierEntry() { runCourierIfAsked(); }
};
__attribute__((init_priority(101))) const CourierEntry courierEntry;

// --- The program's side.

HANDLE inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  void close() {
    for (HANDLE* end : {&read, &write}) {
      if (*end != nullptr) {
        CloseHandle(*end);
        *end = nullptr;
      }
    }
  }
};

// Starts the courier for file (closed here, whatever happens) and hands it
// texts: empty when it runs, else why not. The program's ends of its pipes in
// data, ending and reports.
std::string startCourier(HANDLE file, const courier::Texts& texts, Pipe& data, Pipe& ending,
                         Pipe& reports) {
  // The courier's ends are made inheritable copies, listed for it alone.
  HANDLE theirs[5] = {};
  const auto cleanUp = [&] {
    for (HANDLE& handle : theirs) {
      if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
      }
    }
    CloseHandle(file);
    for (Pipe* pipe : {&data, &ending, &reports}) {
      if (pipe->read != nullptr && pipe != &reports) {
        CloseHandle(pipe->read);
        pipe->read = nullptr;
      }
      if (pipe->write != nullptr && pipe == &reports) {
        CloseHandle(pipe->write);
        pipe->write = nullptr;
      }
    }
  };
  const auto failed = [&](DWORD error) {
    cleanUp();
    data.close();
    ending.close();
    reports.close();
    return messageOf(error);
  };
  if (!CreatePipe(&data.read, &data.write, nullptr, kDataPipeSize) ||
      !CreatePipe(&ending.read, &ending.write, nullptr, 2 * sizeof(courier::EndingMessage)) ||
      !CreatePipe(&reports.read, &reports.write, nullptr, 0)) {
    return failed(GetLastError());
  }
  theirs[0] = inheritable(data.read);
  theirs[1] = inheritable(ending.read);
  theirs[2] = inheritable(reports.write);
  theirs[3] = inheritable(file);
  theirs[4] = inheritable(GetStdHandle(STD_ERROR_HANDLE));
  if (theirs[0] == nullptr || theirs[1] == nullptr || theirs[2] == nullptr ||
      theirs[3] == nullptr) {
    return failed(GetLastError());
  }
  HANDLE listed[5];
  DWORD count = 0;
  for (HANDLE handle : theirs) {
    if (handle != nullptr) {
      listed[count++] = handle;
    }
  }
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attributes(size, '\0');
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size) ||
      !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, listed,
                                 count * sizeof(HANDLE), nullptr, nullptr)) {
    return failed(GetLastError());
  }
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length == MAX_PATH) {
    DeleteProcThreadAttributeList(list);
    return failed(length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
  }
  std::wstring commandLine = L"\"" + std::wstring(self, length) + L"\" " + kCourierArgument;
  for (HANDLE handle : theirs) {
    commandLine += L" " + std::to_wstring(reinterpret_cast<std::uintptr_t>(handle));
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  // No console, no window, no busy cursor; standard error only.
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_FORCEOFFFEEDBACK;
  startup.StartupInfo.hStdError = theirs[4];
  startup.lpAttributeList = list;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE,
                     EXTENDED_STARTUPINFO_PRESENT | DETACHED_PROCESS | CREATE_NO_WINDOW, nullptr,
                     nullptr, &startup.StartupInfo, &process);
  const DWORD error = GetLastError();
  DeleteProcThreadAttributeList(list);
  if (!started) {
    return failed(error);
  }
  // No child of ours to wait for: it ends on its own.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  cleanUp();
  // The pipe to the courier never makes a write wait: the writer bounds its waits.
  DWORD mode = PIPE_NOWAIT;
  SetNamedPipeHandleState(data.write, &mode, nullptr, nullptr);
  const std::string packed = texts.pack();
  const auto packedSize = static_cast<std::uint32_t>(packed.size());
  std::string first(reinterpret_cast<const char*>(&packedSize), sizeof packedSize);
  first += packed;
  for (std::size_t done = 0; done < first.size();) {
    DWORD written = 0;
    if (!writeNoWait(data.write, first.data() + done, first.size() - done, written)) {
      const DWORD writeError = GetLastError();
      data.close();
      ending.close();
      reports.close();
      return messageOf(writeError);
    }
    done += written;
    if (written == 0) {
      Sleep(kLookMs);
    }
  }
  return {};
}

}  // namespace

TraceFile::~TraceFile() {
  close();
}

std::string TraceFile::open(const std::string& path, std::chrono::milliseconds) {
  // On the writer's thread: a share that does not answer holds it, not the window.
  close();
  endingSent_ = false;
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
  Pipe data;
  Pipe ending;
  Pipe reports;
  if (const std::string why =
          startCourier(file, courier::Texts::make(text::quotedPath(path)), data, ending, reports);
      !why.empty()) {
    // TRANSLATORS: why the trace's writing process could not be started, in the system's words.
    return i18n::trFormat("its writing process cannot be started (%s)", {why});
  }
  handle_ = reinterpret_cast<std::intptr_t>(data.write);
  ending_ = reinterpret_cast<std::intptr_t>(ending.write);
  reports_ = reinterpret_cast<std::intptr_t>(reports.read);
  return {};
}

TraceOutput::Written TraceFile::write(std::string_view bytes) {
  if (handle_ == kClosed) {
    return {0, "it is not open"};
  }
  const HANDLE reports = handleOf(reports_);
  DWORD error = 0;
  if (const Said said = courierSaid(reports, error); said != Said::kNothing) {
    return {0, reasonOf(said, error)};
  }
  // The pipe does not wait: the wait for room is ours to bound.
  const DWORD start = GetTickCount();
  for (;;) {
    DWORD written = 0;
    if (!writeNoWait(handleOf(handle_), bytes.data(), bytes.size(), written)) {
      const DWORD writeError = GetLastError();
      if (writeError == ERROR_NO_DATA || writeError == ERROR_BROKEN_PIPE) {
        return {0, reasonOf(courierSaid(reports, error), error)};
      }
      return {0, messageOf(writeError)};
    }
    if (written != 0 || GetTickCount() - start >= kRoomWaitMs) {
      return {written, {}};
    }
    Sleep(kLookMs);
    DWORD available = 0;
    if (!PeekNamedPipe(reports, nullptr, 0, nullptr, &available, nullptr) || available != 0) {
      return {0, {}};  // the courier stopped: said at the next write
    }
  }
}

bool TraceFile::finishesOnItsOwn() const {
  return true;
}

void TraceFile::endFromOutside(const TraceEnding& ending) {
  const std::lock_guard<std::mutex> lock(endingMutex_);
  if (endingSent_ || ending_ == kClosed) {
    return;
  }
  endingSent_ = true;
  // In one write to a pipe of its own, which always has room for it: the
  // courier reads it once the data pipe has closed, and writes it after the
  // last of the data, or its own ending with what it could not write added.
  const courier::EndingMessage message = courier::endingMessageOf(ending);
  writeAll(handleOf(ending_), &message, sizeof message);
}

bool TraceFile::finish(const TraceEnding& ending, std::chrono::milliseconds within) {
  if (handle_ == kClosed) {
    return false;
  }
  endFromOutside(ending);
  // The courier ends, and its end of reports with it, once it has written
  // what the pipe held; it says why first when it could not.
  CloseHandle(handleOf(handle_));
  handle_ = kClosed;
  {
    const std::lock_guard<std::mutex> lock(endingMutex_);
    CloseHandle(handleOf(ending_));
    ending_ = kClosed;
  }
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(within.count());
  for (;;) {
    DWORD error = 0;
    const Said said = courierSaid(handleOf(reports_), error);
    if (said != Said::kNothing) {
      return said == Said::kEnded;
    }
    if (GetTickCount64() >= deadline) {
      return false;
    }
    Sleep(kLookMs);
  }
}

void TraceFile::close() {
  const std::lock_guard<std::mutex> lock(endingMutex_);
  for (std::intptr_t* handle : {&handle_, &reports_, &ending_}) {
    if (*handle != kClosed) {
      CloseHandle(handleOf(*handle));
      *handle = kClosed;
    }
  }
}

}  // namespace platform
