#include "platform/os/trace_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/os/windows/wide_text.h"

namespace platform {
namespace {

using win32::toUtf8;
using win32::toWide;

// A folder of the test's own under the temporary folder, with a Japanese name.
class TraceFileOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    folder_ =
        std::wstring(temp) + L"route-announcer トレース " + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
  }
  void TearDown() override {
    for (const std::wstring& name : made_) {
      DeleteFileW(name.c_str());
    }
    RemoveDirectoryW(folder_.c_str());
  }
  std::wstring path(const wchar_t* name) {
    made_.push_back(folder_ + L"\\" + name);
    return made_.back();
  }
  static std::string contents(const std::wstring& name) {
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      return "(cannot read)";
    }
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
  EXPECT_EQ(trace.write("one \xE2\x86\x92\n"), "");
  trace.close();
  EXPECT_EQ(contents(name), "one \xE2\x86\x92\n");
  // A file of our own that was there is emptied.
  ASSERT_EQ(trace.open(toUtf8(name)), "");
  EXPECT_EQ(trace.write("two\n"), "");
  trace.close();
  EXPECT_EQ(contents(name), "two\n");
}

TEST_F(TraceFileOnWindows, OthersMayReadItWhileItIsOpenButNotWriteIt) {
  const std::wstring name = path(L"open.txt");
  TraceFile trace;
  ASSERT_EQ(trace.open(toUtf8(name)), "");
  ASSERT_EQ(trace.write("x"), "");
  EXPECT_EQ(contents(name), "x");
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
  EXPECT_EQ(contents(name), "keep");
}

TEST_F(TraceFileOnWindows, AFolderOrAMissingFolderSaysWhy) {
  TraceFile trace;
  EXPECT_EQ(trace.open(toUtf8(folder_)), "Is a directory");
  const std::string missing = trace.open(toUtf8(folder_ + L"\\no such folder\\trace.txt"));
  EXPECT_NE(missing.find("(error 3)"), std::string::npos) << missing;
  EXPECT_FALSE(trace.isOpen());
  EXPECT_EQ(trace.write("x"), "it is not open");
}

}  // namespace
}  // namespace platform
