#include "platform/host/trace.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::Trace;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/trace-test.XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/trace";
  }
  void TearDown() override {
    std::remove(path_.c_str());
    for (const std::string& extra : extras_) {
      std::remove(extra.c_str());
    }
    ::rmdir(dir_.c_str());
  }

  std::string inDir(const std::string& name) {
    extras_.push_back(dir_ + "/" + name);
    return extras_.back();
  }
  void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  std::uint64_t ms_ = 0;
  std::string dir_;
  std::string path_;
  std::vector<std::string> extras_;
};

// The descriptor of ours that is open on path, -1 when there is none.
int descriptorOn(const std::string& path) {
  struct stat wanted {};
  if (::stat(path.c_str(), &wanted) == -1) {
    return -1;
  }
  DIR* fds = ::opendir("/proc/self/fd");
  int found = -1;
  while (const dirent* entry = fds != nullptr ? ::readdir(fds) : nullptr) {
    struct stat info {};
    const int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] != '.' && fd != ::dirfd(fds) && ::fstat(fd, &info) == 0 &&
        info.st_dev == wanted.st_dev && info.st_ino == wanted.st_ino) {
      found = fd;
    }
  }
  if (fds != nullptr) {
    ::closedir(fds);
  }
  return found;
}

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
  trace.received("K\r\n\xC1\xC3");
  ms_ = 1500;
  trace.box("\xEF\xBC\xB3", "one\r\ntwo\r\n");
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

// Each is refused at open, with the reason, and leaves what is there alone;
// none of them makes the program wait.
TEST_F(TraceTest, APathThatIsNoFileOfOurOwnIsRefusedWithTheReason) {
  struct Case {
    const char* name;
    std::function<std::string()> make;  // the path to trace to
    std::string reason;
    std::string untouched;  // a file that keeps "keep", if any
    bool rootOnly = false;
  };
  const std::string target = inDir("target");
  const Case cases[] = {
      {"a final symbolic link",
       [&] {
         write(target, "keep");
         const std::string link = inDir("link");
         ::symlink(target.c_str(), link.c_str());
         return link;
       },
       "it is a symbolic link, which is not followed", target},
      {"a FIFO without a reader",
       [&] {
         const std::string fifo = inDir("fifo");
         ::mkfifo(fifo.c_str(), 0600);
         return fifo;
       },
       "it is a FIFO that no one reads", ""},
      {"a folder", [&] { return dir_; }, "Is a directory", ""},
      {"a second name of another file",
       [&] {
         write(target, "keep");
         const std::string second = inDir("hard");
         ::link(target.c_str(), second.c_str());
         return second;
       },
       "it has other names (hard links), so it is left as it is", target},
      {"another user's file",
       [&] {
         write(target, "keep");
         ::chown(target.c_str(), 65534, 65534);
         return target;
       },
       "it belongs to another user (uid 65534), so it is left as it is", target, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.rootOnly && ::geteuid() != 0) {
      continue;
    }
    const std::string path = c.make();
    Trace trace([this] { return ms_; });
    ::testing::internal::CaptureStderr();
    trace.open(path);
    trace.note("route-announcer 1.2.3");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(trace.on());
    EXPECT_EQ(err, "route-announcer: cannot write the trace " + path + " (" + c.reason +
                       "); going on without it\n");
    if (!c.untouched.empty()) {
      EXPECT_EQ(contents(c.untouched), "keep");
    }
    for (const std::string& extra : extras_) {
      std::remove(extra.c_str());
    }
  }
}

TEST_F(TraceTest, OurOwnFileIsEmptiedAndNotInheritedByChildren) {
  write(path_, "an older trace, longer than the new one\n");
  Trace trace([this] { return ms_; });
  trace.open(path_);
  ASSERT_TRUE(trace.on());
  trace.note("x");
  EXPECT_EQ(contents(path_), "   0.000 * x\n");
  const int fd = descriptorOn(path_);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
}

// A reader that opens the FIFO and never reads: once the pipe is full the
// trace stops, and no write ever waited for the reader.
TEST_F(TraceTest, AFifoWhoseReaderNeverReadsStopsTheTraceAndNeverBlocks) {
  const std::string fifo = inDir("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int pipeSize = ::fcntl(reader, F_SETPIPE_SZ, 4096);
  ASSERT_GT(pipeSize, 0);
  Trace trace([this] { return ms_; });
  trace.open(fifo);
  ASSERT_TRUE(trace.on());
  ::testing::internal::CaptureStderr();
  int entries = 0;
  for (; entries < 10000 && trace.on(); ++entries) {
    trace.sent("PLAY nextis.mp3,1ban.mp3,1ban.mp3,desu.mp3\r\n");
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(trace.on());
  EXPECT_LE(entries, pipeSize);
  EXPECT_EQ(err, "route-announcer: cannot write the trace " + fifo +
                     " (its reader does not keep up); going on without it\n");
  // Then the reader goes away: the trace is already stopped, and nothing is raised.
  ::close(reader);
  trace.sent("PLAY x\r\n");
}

TEST_F(TraceTest, AReaderThatWentAwayStopsTheTraceWithoutSigpipe) {
  const std::string fifo = inDir("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  Trace trace([this] { return ms_; });
  trace.open(fifo);
  ASSERT_TRUE(trace.on());
  ::close(reader);
  ::testing::internal::CaptureStderr();
  // SIGPIPE's default action would end the test program here.
  trace.sent("PLAY x\r\n");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(trace.on());
  EXPECT_EQ(err, "route-announcer: cannot write the trace " + fifo +
                     " (its reader went away); going on without it\n");
}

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
