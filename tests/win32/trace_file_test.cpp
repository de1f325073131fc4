#include "trace/trace_file.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/windows/wide_text.h"
#include "trace/trace.h"

namespace platform {
namespace {

using win32::toUtf8;
using win32::toWide;

// How long a test waits for the courier at most: a guard against a hang, never a measure.
constexpr std::chrono::seconds kGuard{60};

// Whether done() comes true, looked at every 10 ms, within kGuard.
template <typename Done>
bool eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    Sleep(10);
  }
  return true;
}

// A folder of the test's own under the temporary folder, with a Japanese name.
class TraceFileOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    // GetTempPathW ends its result with a backslash, so none is added here. The process id keeps
    // test runs going on at once out of each other's folder.
    folder_ =
        std::wstring(temp) + L"route-announcer トレース " + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
  }
  void TearDown() override {
    // RemoveDirectoryW only removes an empty folder, so the files go first. A name that was noted
    // but never created just fails to delete, which does no harm.
    for (const std::wstring& name : made_) {
      DeleteFileW(name.c_str());
    }
    RemoveDirectoryW(folder_.c_str());
  }
  // Notes the name for TearDown before any file exists, so a test that stops early is still tidied
  // up.
  std::wstring path(const wchar_t* name) {
    made_.push_back(folder_ + L"\\" + name);
    return made_.back();
  }
  static std::string contents(const std::wstring& name) {
    // Sharing for write is needed even though this only reads: while the trace holds the file open
    // for writing, an open that did not allow that would fail.
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      return "(cannot read)";
    }
    // Reads at most 256 bytes, so a longer file would come back cut. An empty file gives an empty
    // string, distinct from the text for one that cannot be opened.
    char buffer[256];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    return std::string(buffer, got);
  }
  static void write(const std::wstring& name, const std::string& bytes) {
    const HANDLE file =
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }

  std::wstring folder_;
  std::vector<std::wstring> made_;
};

TEST_F(TraceFileOnWindows, ANonAsciiPathIsCreatedThenEmptiedAndWrittenAsBytes) {
  const std::wstring name = path(L"経路.txt");
  TraceFile trace;
  ASSERT_EQ(trace.open(toUtf8(name)), "");
  EXPECT_EQ(trace.write("one \xE2\x86\x92\n").error, "");
  // Written by the courier, which is done when finish() says so.
  ASSERT_TRUE(trace.finish(TraceEnding{}, kGuard));
  trace.close();
  EXPECT_EQ(contents(name), "one \xE2\x86\x92\n");
  // A file of our own that was there is emptied.
  ASSERT_EQ(trace.open(toUtf8(name)), "");
  EXPECT_EQ(trace.write("two\n").error, "");
  ASSERT_TRUE(trace.finish(TraceEnding{}, kGuard));
  trace.close();
  EXPECT_EQ(contents(name), "two\n");
}

TEST_F(TraceFileOnWindows, OthersMayReadItWhileItIsOpenButNotWriteIt) {
  const std::wstring name = path(L"open.txt");
  TraceFile trace;
  ASSERT_EQ(trace.open(toUtf8(name)), "");
  // A whole line, which the courier writes while the file stays open.
  ASSERT_EQ(trace.write("x\n").error, "");
  EXPECT_TRUE(eventually([&] { return contents(name) == "x\n"; })) << contents(name);
  const HANDLE writer = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) {
    CloseHandle(writer);
  }
}

TEST_F(TraceFileOnWindows, AFileWithOtherNamesIsLeftAsItIs) {
  const std::wstring name = path(L"kept.txt");
  const std::wstring other = path(L"other name.txt");
  write(name, "keep");
  if (!CreateHardLinkW(other.c_str(), name.c_str(), nullptr)) {
    GTEST_SKIP() << "no hard links here (error " << GetLastError() << ")";
  }
  TraceFile trace;
  EXPECT_EQ(trace.open(toUtf8(other)), "it has other names (hard links), so it is left as it is");
  EXPECT_FALSE(trace.isOpen());
  // Both names lead to the same data, so emptying the file through the second name would show here
  // under the first.
  EXPECT_EQ(contents(name), "keep");
}

TEST_F(TraceFileOnWindows, AFolderOrAMissingFolderSaysWhy) {
  TraceFile trace;
  EXPECT_EQ(trace.open(toUtf8(folder_)), "Is a directory");
  const std::string missing = trace.open(toUtf8(folder_ + L"\\no such folder\\trace.txt"));
  // Error 3 is ERROR_PATH_NOT_FOUND: the folder is missing, not just the file, which would be
  // error 2. Only the number is looked for, so the wording around it may vary.
  EXPECT_NE(missing.find("(error 3)"), std::string::npos) << missing;
  EXPECT_FALSE(trace.isOpen());
  EXPECT_EQ(trace.write("x").error, "it is not open");
}

// Names the system keeps for devices, in any folder and with any extension,
// and the device namespace: refused before they are opened, so that no
// serial port's lines are raised.
TEST_F(TraceFileOnWindows, ADeviceIsRefusedBeforeItIsOpened) {
  const std::string refusal =
      "it is a device (a console, a serial port, NUL), not a file or a named pipe";
  const std::string paths[] = {"NUL",         "nul.txt",   "CON",
                               "COM3",        "COM9",      toUtf8(folder_) + "\\NUL",
                               "\\\\.\\COM1", "\\\\.\\NUL"};
  for (const std::string& device : paths) {
    SCOPED_TRACE(device);
    TraceFile trace;
    EXPECT_EQ(trace.open(device), refusal);
    EXPECT_FALSE(trace.isOpen());
  }
}

// A named pipe takes a trace; its reader keeps up and gets every entry,
// whole, though the pipe holds few of them at a time.
TEST_F(TraceFileOnWindows, ANamedPipeWhoseReaderKeepsUpGetsEveryEntryWhole) {
  const std::wstring name =
      L"\\\\.\\pipe\\route-announcer-trace-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  constexpr int kEntries = 5000;
  std::string expected;
  for (int i = 0; i < kEntries; ++i) {
    expected += "   0.000 \xE2\x86\x90 line " + std::to_string(i) + " of a flood\n";
  }
  std::string got;
  std::thread reader([&] {
    ConnectNamedPipe(pipe, nullptr);
    char buffer[4096];
    DWORD n = 0;
    // To the end of the pipe: the courier has gone.
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr)) {
      got.append(buffer, n);
    }
  });
  {
    Trace trace([] { return std::uint64_t{0}; });
    trace.open(toUtf8(name));
    ASSERT_TRUE(trace.on());
    for (int i = 0; i < kEntries; ++i) {
      trace.received("line " + std::to_string(i) + " of a flood\r\n");
    }
    EXPECT_TRUE(trace.drain(std::chrono::seconds{60}));
    EXPECT_EQ(trace.counts().dropped, 0u);
    EXPECT_TRUE(trace.on());
  }
  reader.join();
  CloseHandle(pipe);
  // Gone without its end, the trace says so last.
  expected += "   0.000 * the trace stops here: the program ended without ending it\n";
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

// The couriers this process has started that still run: copies of its exe.
std::vector<DWORD> couriers() {
  wchar_t self[MAX_PATH];
  const std::wstring path(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  const std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  std::vector<DWORD> found;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == GetCurrentProcessId() &&
        CompareStringOrdinal(entry.szExeFile, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) {
      found.push_back(entry.th32ProcessID);
    }
  }
  CloseHandle(snapshot);
  return found;
}

// A named pipe whose reader does not read: the trace's end does not wait for
// it, the courier gives up within its patience and ends, and the pipe holds
// whole entries only, in order; what it lacks, standard error counts.
TEST_F(TraceFileOnWindows, AReaderThatDoesNotReadHoldsUpNeitherTheEndNorTheCourier) {
  const std::wstring name =
      L"\\\\.\\pipe\\route-announcer-unread-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::thread connect([&] { ConnectNamedPipe(pipe, nullptr); });
  // The courier's standard error, as it inherits it.
  HANDLE saidRead = nullptr;
  HANDLE saidWrite = nullptr;
  ASSERT_TRUE(CreatePipe(&saidRead, &saidWrite, nullptr, 1 << 16));
  const HANDLE ownError = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, saidWrite);
  constexpr int kEntries = 3000;
  std::string expected;
  for (int i = 0; i < kEntries; ++i) {
    expected += "   0.000 \xE2\x86\x90 line " + std::to_string(i) + " of a flood\n";
  }
  // The couriers of earlier cases may not have ended yet: this one is the new one.
  const std::vector<DWORD> before = couriers();
  std::vector<DWORD> started;
  {
    Trace trace([] { return std::uint64_t{0}; });
    trace.open(toUtf8(name));
    for (int i = 0; i < kEntries; ++i) {
      trace.received("line " + std::to_string(i) + " of a flood\r\n");
    }
    trace.end("end, status 0", std::chrono::milliseconds{100});
    for (const DWORD id : couriers()) {
      if (std::find(before.begin(), before.end(), id) == before.end()) {
        started.push_back(id);
      }
    }
  }
  SetStdHandle(STD_ERROR_HANDLE, ownError);
  CloseHandle(saidWrite);
  connect.join();
  ASSERT_EQ(started.size(), 1u);
  const HANDLE courier =
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, started.front());
  ASSERT_NE(courier, nullptr);
  // Its patience is 10 s; the guard is far longer.
  ASSERT_EQ(WaitForSingleObject(courier, 60000), WAIT_OBJECT_0);
  DWORD status = 0;
  GetExitCodeProcess(courier, &status);
  CloseHandle(courier);
  EXPECT_EQ(status, 1u);  // its last line not written

  std::string got;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n != 0) {
    got.append(buffer, n);
  }
  CloseHandle(pipe);
  std::string said;
  while (ReadFile(saidRead, buffer, sizeof buffer, &n, nullptr) && n != 0) {
    said.append(buffer, n);
  }
  CloseHandle(saidRead);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), '\n');
  EXPECT_LT(got.size(), expected.size());
  EXPECT_TRUE(expected.compare(0, got.size(), got) == 0) << got.substr(got.size() - 200);
  // Every entry is in the pipe or in the count: the flood and the end's note.
  std::smatch count;
  const std::regex lacks(
      "route-announcer: the trace \".*\" ends early: ([0-9]+) entries \\(([0-9]+) bytes\\) and its "
      "last line not written: its reader took no more within 10 s of the program's end\n");
  ASSERT_TRUE(std::regex_match(said, count, lacks)) << said;
  const auto lines = static_cast<std::uint64_t>(std::count(got.begin(), got.end(), '\n'));
  EXPECT_EQ(lines + std::stoull(count[1].str()), kEntries + 1u);
  EXPECT_EQ(got.size() + std::stoull(count[2].str()),
            expected.size() + std::string("   0.000 * end, status 0\n").size());
}

// The courier inherits the file, its pipes and standard error, nothing else:
// not a handle the program made inheritable (a serial port would be one).
TEST_F(TraceFileOnWindows, TheCourierInheritsNoOtherHandle) {
  const std::wstring other = path(L"inheritable.txt");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE kept =
      CreateFileW(other.c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(kept, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION mine{};
  ASSERT_TRUE(GetFileInformationByHandle(kept, &mine));
  TraceFile trace;
  ASSERT_EQ(trace.open(toUtf8(path(L"traced.txt"))), "");
  const std::vector<DWORD> running = couriers();
  ASSERT_FALSE(running.empty());
  for (const DWORD id : running) {
    const HANDLE courier = OpenProcess(PROCESS_DUP_HANDLE, FALSE, id);
    ASSERT_NE(courier, nullptr);
    HANDLE copy = nullptr;
    // Inherited, a handle keeps its value: there it would be the same file.
    if (DuplicateHandle(courier, kept, GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
      BY_HANDLE_FILE_INFORMATION theirs{};
      const bool same = GetFileInformationByHandle(copy, &theirs) &&
                        theirs.dwVolumeSerialNumber == mine.dwVolumeSerialNumber &&
                        theirs.nFileIndexHigh == mine.nFileIndexHigh &&
                        theirs.nFileIndexLow == mine.nFileIndexLow;
      EXPECT_FALSE(same) << "courier " << id;
      CloseHandle(copy);
    }
    CloseHandle(courier);
  }
  EXPECT_TRUE(trace.finish(TraceEnding{}, kGuard));
  CloseHandle(kept);
}

// The writer thread on Windows: a file that takes nothing for now holds up
// neither the entries nor the end; the dropped are counted once it does.
TEST(TraceOnWindows, AStalledFileCostsTheCallerNothing) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool waiting = false;
    std::string bytes;
  };
  class GateSink : public TraceOutput {
   public:
    explicit GateSink(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    Written write(std::string_view bytes) override {
      std::unique_lock<std::mutex> lock(gate_->mutex);
      gate_->waiting = true;
      gate_->changed.notify_all();
      gate_->changed.wait(lock, [&] { return gate_->open; });
      gate_->bytes += bytes;
      return {bytes.size(), {}};
    }

   private:
    std::shared_ptr<Gate> gate_;
  };
  auto gate = std::make_shared<Gate>();
  Trace trace([] { return std::uint64_t{0}; });
  trace.open("stalled", std::make_unique<GateSink>(gate), Trace::Limits{500, 0});
  trace.sent("SENSORMODE 0\r\n");
  {
    std::unique_lock<std::mutex> lock(gate->mutex);
    ASSERT_TRUE(
        gate->changed.wait_for(lock, std::chrono::seconds{60}, [&] { return gate->waiting; }));
  }
  for (int i = 0; i < 100; ++i) {
    trace.sent("PLAY 01.mp3\r\n");
  }
  const std::string first = "   0.000 \xE2\x86\x92 SENSORMODE 0\n";
  const std::string entry = "   0.000 \xE2\x86\x92 PLAY 01.mp3\n";
  const std::size_t held = (500 - first.size()) / entry.size();
  EXPECT_EQ(trace.counts().dropped, 100 - held);
  trace.end("end, status 0", std::chrono::milliseconds{0});
  {
    const std::lock_guard<std::mutex> lock(gate->mutex);
    gate->open = true;
    gate->changed.notify_all();
  }
  ASSERT_TRUE(trace.drain(std::chrono::seconds{60}));
  std::string expected = first;
  for (std::size_t i = 0; i < held; ++i) {
    expected += entry;
  }
  expected += "   0.000 * " + std::to_string(100 - held) +
              " entries dropped: the trace could not keep up\n   0.000 * end, status 0\n";
  // Once released, the writer finishes the file with how the trace ended.
  expected += "   0.000 * the trace is incomplete: " + std::to_string(100 - held) + " entries (" +
              std::to_string((100 - held) * entry.size()) +
              " bytes) dropped: the trace could not keep up\n";
  const std::lock_guard<std::mutex> lock(gate->mutex);
  EXPECT_EQ(gate->bytes, expected);
}

}  // namespace
}  // namespace platform
