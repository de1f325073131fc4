/*
 * Checks the transcript that Trace writes, and how it gives up when the file cannot be written.
 * The clock is a lambda over ms_, so a test sets the time of each entry by assigning milliseconds
 * before the call. Results are read back from the file or from captured standard error while the
 * trace object is still alive.
 */
#include "platform/qt/trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using platform::qt::Trace;

// Reads in binary so that bytes outside ASCII compare exactly; a file that cannot be opened gives
// an empty string.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char dir[] = "/tmp/trace-test.XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/trace";
  }
  void TearDown() override {
    // The file goes first, since rmdir removes only an empty directory.
    std::remove(path_.c_str());
    ::rmdir(dir_.c_str());
  }

  std::uint64_t ms_ = 0;
  std::string dir_;
  std::string path_;
};

TEST_F(TraceTest, WritesTrafficSensorReportsBoxesAndTheEndInTranscriptFormat) {
  Trace trace([this] { return ms_; });
  trace.open(path_);
  ASSERT_TRUE(trace.on());
  trace.note("route-announcer 1.2.3");
  ms_ = 5;
  // A command in two writes is one line, at the time it was complete.
  trace.sent("SENSORMODE");
  ms_ = 6;
  trace.sent(" 0\r\n");
  ms_ = 26;
  trace.received("O");
  // Completes "OK" begun by the write before. The two bytes after it become an entry each without
  // waiting for a line end.
  trace.received("K\r\n\xC1\xC3");
  ms_ = 1500;
  trace.box("\xEF\xBC\xB3", "one\r\ntwo\r\n");
  // Has no line end, so it is held until end() writes it out, stamped 1234.567 and not 1.500.
  trace.received("\xFFpartial");
  ms_ = 1234567;
  trace.end("end, status 1");
  // Nothing is held back: each entry is in the file as soon as it is written.
  EXPECT_EQ(contents(path_),
            "   0.000 * route-announcer 1.2.3\n"
            "   0.006 → SENSORMODE 0\n"
            "   0.026 ← OK\n"
            "   0.026 ← sensor 1 on\n"
            "   0.026 ← sensor 2 on\n"
            "   1.500 * box \"\xEF\xBC\xB3\": one / two\n"
            "1234.567 ← \\xFFpartial (no line end)\n"
            "1234.567 * end, status 1\n");
}

TEST_F(TraceTest, ATraceThatCannotBeWrittenIsReportedOnceAndStops) {
  Trace trace([this] { return ms_; });
  ::testing::internal::CaptureStderr();
  trace.open(dir_ + "/missing/trace");
  // These calls come after the failed open and must add nothing to standard error.
  trace.sent("PLAY x\r\n");
  trace.box("t", "p");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(trace.on());
  EXPECT_EQ(err, "route-announcer: cannot write the trace " + dir_ +
                     "/missing/trace (No such file or directory); going on without it\n");
}

TEST_F(TraceTest, ATraceThatFillsTheDiskIsReportedOnceAndStops) {
  if (::access("/dev/full", W_OK) != 0) {
    GTEST_SKIP() << "needs /dev/full";
  }
  Trace trace([this] { return ms_; });
  trace.open("/dev/full");
  // Opening /dev/full succeeds and only writing fails, so the trace is still on until the first
  // entry.
  ASSERT_TRUE(trace.on());
  ::testing::internal::CaptureStderr();
  trace.sent("PLAY x\r\n");
  trace.sent("PLAY y\r\n");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(trace.on());
  EXPECT_EQ(err,
            "route-announcer: cannot write the trace /dev/full (No space left on device); going "
            "on without it\n");
}

// Clears the variable at the end so that later tests in the process do not see it.
TEST(TraceEnvironmentTest, OnlyASetNonEmptyVariableNamesATrace) {
  ::unsetenv("ROUTE_ANNOUNCER_TRACE");
  EXPECT_EQ(Trace::pathFromEnvironment(), nullptr);
  ::setenv("ROUTE_ANNOUNCER_TRACE", "", 1);
  EXPECT_EQ(Trace::pathFromEnvironment(), nullptr);
  ::setenv("ROUTE_ANNOUNCER_TRACE", "/tmp/t", 1);
  EXPECT_STREQ(Trace::pathFromEnvironment(), "/tmp/t");
  ::unsetenv("ROUTE_ANNOUNCER_TRACE");
}

}  // namespace
