#include "trace/trace.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::Trace;
using platform::TraceOutput;

// A guard against a writer that never catches up, not a measure: the tests
// wait for the writer by its counts, never by a time.
constexpr std::chrono::seconds kGuard{60};

// A file system that stalls: the writer's first write waits in it until the
// test lets it go. Keeps what it was given.
class GateSink : public TraceOutput {
 public:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;  // writes held at the gate
    std::string bytes;
  };
  explicit GateSink(std::shared_ptr<State> state) : state_(std::move(state)) {}
  Written write(std::string_view bytes) override {
    std::unique_lock<std::mutex> lock(state_->mutex);
    ++state_->waiting;
    state_->changed.notify_all();
    state_->changed.wait(lock, [&] { return state_->open; });
    --state_->waiting;
    state_->bytes += bytes;
    return {bytes.size(), {}};
  }

 private:
  std::shared_ptr<State> state_;
};

// A disk that fills after room bytes: what it took, then the error.
class FullDiskSink : public TraceOutput {
 public:
  explicit FullDiskSink(std::size_t room, std::string* bytes) : room_(room), bytes_(bytes) {}
  Written write(std::string_view bytes) override {
    const std::size_t count = std::min(room_, bytes.size());
    if (count == 0) {
      return {0, "No space left on device"};
    }
    *bytes_ += bytes.substr(0, count);
    room_ -= count;
    return {count, {}};
  }

 private:
  std::size_t room_;
  std::string* bytes_;
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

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
  trace.end("end, status 1", kGuard);
  // Every entry is in the file once the writer has caught up, which end waits for.
  EXPECT_EQ(contents(path_),
            "   0.000 * route-announcer 1.2.3\n"
            "   0.006 → SENSORMODE 0\n"
            "   0.026 ← OK\n"
            "   0.026 ← sensor 1 on\n"
            "   0.026 ← sensor 2 on\n"
            "   1.500 * box \"\xEF\xBC\xB3\": one / two\n"
            "1234.567 ← \\xFFpartial (no line end)\n"
            "1234.567 * end, status 1\n"
            "1234.567 * the trace is complete\n");
}

TEST_F(TraceTest, ATraceThatCannotBeWrittenIsReportedOnceAndStops) {
  Trace trace([this] { return ms_; });
  ::testing::internal::CaptureStderr();
  // The path as the port's reports show it: a line break and a byte that is
  // no UTF-8 cannot break the line.
  trace.open(dir_ + "/missing\n\xFF/trace");
  trace.sent("PLAY x\r\n");
  trace.box("t", "p");
  // The writer opens the file: the refusal comes from it, once.
  trace.drain(kGuard);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(trace.on());
  EXPECT_EQ(err, "route-announcer: cannot write the trace \"" + dir_ +
                     "/missing\\n\\xFF/trace\" (No such file or directory); going on without it\n");
}

TEST_F(TraceTest, ATraceThatFillsTheDiskIsReportedOnceAndStopsWithWholeEntriesBefore) {
  std::string bytes;
  Trace trace([this] { return ms_; });
  trace.open(path_, std::make_unique<FullDiskSink>(100, &bytes));
  ASSERT_TRUE(trace.on());
  ::testing::internal::CaptureStderr();
  trace.sent("PLAY x\r\n");
  ASSERT_TRUE(trace.drain(kGuard));
  for (int i = 0; i < 20 && trace.on(); ++i) {
    trace.sent("PLAY y\r\n");
    trace.drain(kGuard);
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(trace.on());
  EXPECT_EQ(err, "route-announcer: cannot write the trace \"" + path_ +
                     "\" (No space left on device); going on without it\n");
  EXPECT_EQ(bytes.substr(0, 23), "   0.000 → PLAY x\n   ");
  EXPECT_EQ(bytes.size(), 100u);
}

// A real file that can take no more: the size a process may write, which
// is what a full disk looks like to the writer.
TEST_F(TraceTest, AFileThatTakesNoMoreIsReportedOnceAndStops) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto oldAction = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Trace trace([this] { return ms_; });
  trace.open(path_);
  ::testing::internal::CaptureStderr();
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (trace.on() && std::chrono::steady_clock::now() < deadline) {
    trace.sent("PLAY x\r\n");
    trace.drain(kGuard);
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldAction);
  EXPECT_FALSE(trace.on());
  EXPECT_EQ(err, "route-announcer: cannot write the trace \"" + path_ +
                     "\" (File too large); going on without it\n");
  EXPECT_EQ(contents(path_).size(), 1000u);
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
  int ptyMaster = -1;
  int ptySlave = -1;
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
      {"/dev/null", [] { return std::string("/dev/null"); },
       "it is a character device, not a file or a FIFO", ""},
      {"/dev/full", [] { return std::string("/dev/full"); },
       "it is a character device, not a file or a FIFO", ""},
      {"a pseudo-terminal (a board's line, a user's shell)",
       [&] {
         char name[256] = {};
         if (::openpty(&ptyMaster, &ptySlave, name, nullptr, nullptr) == -1) {
           return std::string();
         }
         return std::string(name);
       },
       "it is a terminal, not a file or a FIFO", ""},
      {"a block device (a disk)",
       [&] {
         const std::string node = inDir("block");
         // A loop device's numbers: no disk need be behind it to be refused.
         return ::mknod(node.c_str(), S_IFBLK | 0600, ::makedev(7, 250)) == 0 ? node
                                                                              : std::string();
       },
       "it is a block device (a disk), not a file or a FIFO", ""},
      {"a second name of another file",
       [&] {
         write(target, "keep");
         const std::string second = inDir("hard");
         ::link(target.c_str(), second.c_str());
         return second;
       },
       "it has other names (hard links), so it is left as it is", target},
      {"a Unix socket",
       [&] {
         const std::string name = inDir("socket");
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         name.copy(address.sun_path, sizeof address.sun_path - 1);
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         const bool bound =
             ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(fd, 1) == 0;
         return bound ? name : std::string();
       },
       "it is a socket, not a file or a FIFO", ""},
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
    if (path.empty()) {
      ADD_FAILURE() << "could not be made here";
      continue;
    }
    {
      Trace trace([this] { return ms_; });
      ::testing::internal::CaptureStderr();
      trace.open(path);
      trace.note("route-announcer 1.2.3");
      trace.drain(kGuard);
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_FALSE(trace.on());
      EXPECT_EQ(err, "route-announcer: cannot write the trace \"" + path + "\" (" + c.reason +
                         "); going on without it\n");
    }
    if (!c.untouched.empty()) {
      EXPECT_EQ(contents(c.untouched), "keep");
    }
    if (ptyMaster != -1) {
      // Nothing went down the line.
      char got[64];
      EXPECT_EQ(::fcntl(ptyMaster, F_SETFL, O_NONBLOCK), 0);
      EXPECT_EQ(::read(ptyMaster, got, sizeof got), -1);
      ::close(ptyMaster);
      ::close(ptySlave);
      ptyMaster = ptySlave = -1;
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
  trace.end("end", kGuard);
  EXPECT_EQ(contents(path_), "   0.000 * x\n   0.000 * end\n   0.000 * the trace is complete\n");
  // On Linux the courier alone has the file open.
  const int fd = descriptorOn(path_);
  EXPECT_TRUE(fd == -1 || (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
}

// The older trace is replaced by name, never written into: a reader that
// still has it open reads it as it was, and nothing else is left in its folder.
TEST_F(TraceTest, AnOlderTraceStillOpenElsewhereKeepsWhatItHeld) {
  write(path_, "an older trace\n");
  const int older = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_NE(older, -1);
  {
    Trace trace([this] { return ms_; });
    trace.open(path_);
    ASSERT_TRUE(trace.on());
    trace.end("end", kGuard);
  }
  char held[64] = {};
  EXPECT_EQ(::pread(older, held, sizeof held, 0), 15);
  EXPECT_STREQ(held, "an older trace\n");
  ::close(older);
  EXPECT_EQ(contents(path_), "   0.000 * end\n   0.000 * the trace is complete\n");
  std::vector<std::string> names;
  DIR* folder = ::opendir(dir_.c_str());
  ASSERT_NE(folder, nullptr);
  while (const dirent* entry = ::readdir(folder)) {
    if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(folder);
  EXPECT_EQ(names, std::vector<std::string>{"trace"});
}

// A second name of a file elsewhere, renamed over the path and then
// replaced again while the trace opens it, as an attacker would in a loop:
// whatever the open finds, the file elsewhere is never emptied.
TEST_F(TraceTest, AFileElsewhereRenamedOverThePathWhileItIsOpenedIsNeverEmptied) {
  const std::string elsewhere = inDir("elsewhere");
  const std::string second = inDir("second");
  const std::string fresh = inDir("fresh");
  write(elsewhere, "keep");
  std::atomic<bool> done{false};
  std::thread attacker([&] {
    while (!done) {
      ::link(elsewhere.c_str(), second.c_str());
      ::rename(second.c_str(), path_.c_str());
      ::close(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
      ::rename(fresh.c_str(), path_.c_str());
    }
  });
  // Refusals of the look-alike are said on standard error, hundreds of times.
  const int savedErr = ::dup(STDERR_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, STDERR_FILENO);
  for (int i = 0; i < 300 && contents(elsewhere) == "keep"; ++i) {
    Trace trace([] { return std::uint64_t{0}; });
    trace.open(path_);
    trace.drain(kGuard);
  }
  done = true;
  attacker.join();
  ::dup2(savedErr, STDERR_FILENO);
  ::close(savedErr);
  ::close(null);
  EXPECT_EQ(contents(elsewhere), "keep");
}

// A reader that opens the FIFO and does not read for a while: no append
// waits for it; what the buffer cannot hold is dropped whole and counted, and
// once the reader reads, the count comes next, then what came after.
TEST_F(TraceTest, AFifoWhoseReaderStopsCostsNothingAndTheDroppedAreCounted) {
  const std::string fifo = inDir("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  // The pipe is full before the trace begins, so that the writer can write
  // nothing until the reader reads.
  std::size_t filler = 0;
  {
    const int fill = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fill, 0);
    for (ssize_t n; (n = ::write(fill, "xxxxxxxxxxxxxxxx", 16)) > 0;) {
      filler += static_cast<std::size_t>(n);
    }
    ::close(fill);
  }
  Trace trace([this] { return ms_; });
  trace.open(fifo, Trace::Limits{8192, 0});
  ASSERT_TRUE(trace.on());
  const std::string entry = "   0.000 → PLAY nextis.mp3,1ban.mp3,1ban.mp3,desu.mp3\n";
  constexpr int kEntries = 10000;
  for (int i = 0; i < kEntries; ++i) {
    trace.sent("PLAY nextis.mp3,1ban.mp3,1ban.mp3,desu.mp3\r\n");
  }
  EXPECT_TRUE(trace.on());
  // The pipes on the way and the buffer hold a few thousand of them at most.
  const std::uint64_t dropped = trace.counts().dropped;
  EXPECT_GT(dropped, kEntries / 2u);
  ms_ = 7000;
  std::string got;
  const auto readUntil = [&](const std::function<bool()>& done) {
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      pollfd in{reader, POLLIN, 0};
      ::poll(&in, 1, 1000);
      const ssize_t n = ::read(reader, buffer, sizeof buffer);
      if (n > 0) {
        got.append(buffer, static_cast<std::size_t>(n));
      }
    }
  };
  // Everything that was taken comes out, to the last byte.
  const std::uint64_t taken = trace.counts().taken;
  readUntil([&] { return got.size() >= filler + taken; });
  ASSERT_EQ(got.substr(0, filler), std::string(filler, 'x'));
  got.erase(0, filler);
  trace.sent("PLAY after.mp3\r\n");
  readUntil([&] { return got.ends_with("PLAY after.mp3\n"); });
  ::close(reader);
  const std::vector<std::string> lines = linesOf(got);
  ASSERT_GE(lines.size(), 2u);
  // Each line is an entry, whole, or says how many were dropped before it;
  // together they make every entry appended.
  std::uint64_t whole = 0;
  std::uint64_t said = 0;
  const std::string dropEnd = " entries dropped: the trace could not keep up";
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] + "\n" == entry) {
      ++whole;
      continue;
    }
    const std::size_t star = lines[i].find(" * ");
    ASSERT_TRUE(star != std::string::npos && lines[i].ends_with(dropEnd))
        << "line " << i << ": " << lines[i];
    said += std::stoull(lines[i].substr(star + 3));
  }
  EXPECT_EQ(said, dropped);
  EXPECT_EQ(whole + said, static_cast<std::uint64_t>(kEntries));
  EXPECT_EQ(lines.back(), "   7.000 → PLAY after.mp3");
}

// A reader that keeps up (as `cat fifo > file` does) gets every entry, whole,
// however small the pipe: the writer waits for room and resumes where a part
// of its write was taken.
TEST_F(TraceTest, AFifoWhoseReaderKeepsUpGetsEveryEntryWhole) {
  const std::string fifo = inDir("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  // Fewer bytes than the buffer holds: none of them need ever be dropped.
  constexpr int kEntries = 15000;
  std::string expected;
  for (int i = 0; i < kEntries; ++i) {
    expected += "   0.000 ← line " + std::to_string(i) + " of a flood from the board\n";
  }
  ASSERT_LT(expected.size(), Trace::Limits{}.buffer);
  std::string got;
  std::thread cat([&] {
    char buffer[65536];
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (got.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
      pollfd in{reader, POLLIN, 0};
      ::poll(&in, 1, 1000);
      const ssize_t n = ::read(reader, buffer, sizeof buffer);
      if (n > 0) {
        got.append(buffer, static_cast<std::size_t>(n));
      }
    }
  });
  Trace trace([this] { return ms_; });
  ::testing::internal::CaptureStderr();
  trace.open(fifo);
  for (int i = 0; i < kEntries; ++i) {
    trace.received("line " + std::to_string(i) + " of a flood from the board\r\n");
  }
  EXPECT_TRUE(trace.drain(kGuard));
  cat.join();
  ::close(reader);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(trace.on());
  EXPECT_EQ(trace.counts().dropped, 0u);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST_F(TraceTest, AReaderThatWentAwayStopsTheTraceWithoutSigpipe) {
  const std::string fifo = inDir("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  Trace trace([this] { return ms_; });
  trace.open(fifo);
  ASSERT_TRUE(trace.drain(kGuard));
  ASSERT_TRUE(trace.on());
  ::close(reader);
  ::testing::internal::CaptureStderr();
  // SIGPIPE's default action would end the test program here. The writer
  // learns of it at a write after the reader has gone.
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (trace.on() && std::chrono::steady_clock::now() < deadline) {
    trace.sent("PLAY x\r\n");
    trace.drain(kGuard);
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(trace.on());
  EXPECT_EQ(err, "route-announcer: cannot write the trace \"" + fifo +
                     "\" (its reader went away); going on without it\n");
}

// The file system stalls (a hung NFS home, a slow USB stick): the writer is
// held in its first write, and the window's thread goes on appending, and
// ending, without waiting; once the file takes bytes again, the trace has
// every entry the buffer held, whole, then how many were dropped.
TEST_F(TraceTest, AStalledFileCostsTheCallerNothingAndTheDroppedAreCountedOnceReleased) {
  auto gate = std::make_shared<GateSink::State>();
  Trace trace([this] { return ms_; });
  trace.open(path_, std::make_unique<GateSink>(gate), Trace::Limits{1000, 0});
  trace.sent("SENSORMODE 0\r\n");
  {
    std::unique_lock<std::mutex> lock(gate->mutex);
    ASSERT_TRUE(gate->changed.wait_for(lock, kGuard, [&] { return gate->waiting == 1; }));
  }
  const std::string first = "   0.000 → SENSORMODE 0\n";
  const std::string entry = "   0.010 → PLAY 01.mp3\n";
  ms_ = 10;
  constexpr int kEntries = 500;
  for (int i = 0; i < kEntries; ++i) {
    trace.sent("PLAY 01.mp3\r\n");
  }
  // The first entry is in the writer's hands; the rest of the buffer holds this many.
  const std::size_t held = (1000 - first.size()) / entry.size();
  EXPECT_EQ(trace.counts().dropped, kEntries - held);
  EXPECT_EQ(trace.counts().written, 0u);
  // The end does not wait for a file that takes nothing: it says so and returns.
  ms_ = 20;
  ::testing::internal::CaptureStderr();
  trace.end("end, status 0", std::chrono::milliseconds{0});
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string dropNote = "   0.020 * " + std::to_string(kEntries - held) +
                               " entries dropped: the trace could not keep up\n";
  const std::string last = "   0.020 * end, status 0\n";
  // All but the first entry, in the writer's hands, were taken and are not
  // written; the buffer's drop note and the end are two of them.
  const std::uint64_t notWritten = kEntries + 3;
  const std::uint64_t notWrittenBytes = first.size() + held * entry.size() + dropNote.size() +
                                        last.size() + (kEntries - held) * entry.size();
  EXPECT_EQ(err,
            "route-announcer: the trace \"" + path_ + "\" ends early: " +
                std::to_string(notWritten) + " entries (" + std::to_string(notWrittenBytes) +
                " bytes) and its last line not written: its file took no more within 0.000 s\n");
  {
    const std::lock_guard<std::mutex> lock(gate->mutex);
    gate->open = true;
    gate->changed.notify_all();
  }
  ASSERT_TRUE(trace.drain(kGuard));
  std::string expected = first;
  for (std::size_t i = 0; i < held; ++i) {
    expected += entry;
  }
  expected += dropNote + last;
  // Once released, the writer finishes its file with how the trace ended.
  expected += "   0.020 * the trace is incomplete: " + std::to_string(kEntries - held) +
              " entries (" + std::to_string((kEntries - held) * entry.size()) +
              " bytes) dropped: the trace could not keep up\n";
  const std::lock_guard<std::mutex> lock(gate->mutex);
  EXPECT_EQ(gate->bytes, expected);
}

// A flood cannot fill the disk: the file stops short of the limit with a
// line that says where, after whole entries only.
TEST_F(TraceTest, TheSizeLimitEndsTheTraceWithALineThatSaysSo) {
  Trace trace([this] { return ms_; });
  trace.open(path_, Trace::Limits{1024 * 1024, 4096});
  ms_ = 3000;
  for (int i = 0; i < 10000 && trace.on(); ++i) {
    trace.received("a line of a flood\r\n");
  }
  EXPECT_FALSE(trace.on());
  trace.end("end, status 1", kGuard);
  const std::string text = contents(path_);
  EXPECT_LE(text.size(), 4096u);
  EXPECT_GT(text.size(), 4096u - 256u);
  const std::vector<std::string> lines = linesOf(text);
  ASSERT_GE(lines.size(), 2u);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    ASSERT_EQ(lines[i], "   3.000 ← a line of a flood") << "line " << i;
  }
  EXPECT_EQ(lines.back(),
            "   3.000 * the trace stops here: it reached its size limit of 4096 bytes "
            "(ROUTE_ANNOUNCER_TRACE_LIMIT)");
  EXPECT_TRUE(text.ends_with("\n"));
}

// The process other than ours that has path open: the trace's courier; 0 when none.
pid_t courierOf(const std::string& path) {
  struct stat wanted {};
  if (::stat(path.c_str(), &wanted) == -1) {
    return 0;
  }
  DIR* processes = ::opendir("/proc");
  pid_t found = 0;
  while (const dirent* process = processes != nullptr ? ::readdir(processes) : nullptr) {
    const pid_t pid = std::atoi(process->d_name);
    if (pid <= 0 || pid == ::getpid()) {
      continue;
    }
    const std::string fds = std::string("/proc/") + process->d_name + "/fd";
    DIR* open = ::opendir(fds.c_str());
    while (const dirent* fd = open != nullptr ? ::readdir(open) : nullptr) {
      struct stat info {};
      if (fd->d_name[0] != '.' && ::stat((fds + "/" + fd->d_name).c_str(), &info) == 0 &&
          info.st_dev == wanted.st_dev && info.st_ino == wanted.st_ino) {
        found = pid;
      }
    }
    if (open != nullptr) {
      ::closedir(open);
    }
  }
  if (processes != nullptr) {
    ::closedir(processes);
  }
  return found;
}

// Waits (at most kGuard) until no one but the reader has the FIFO open.
bool writersGone(int reader) {
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd hangUp{reader, 0, 0};
    if (::poll(&hangUp, 1, 1000) == 1 && (hangUp.revents & POLLHUP) != 0) {
      return true;
    }
  }
  return false;
}

std::string readAll(int reader) {
  std::string got;
  char buffer[65536];
  ::fcntl(reader, F_SETFL, 0);
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Whatever the FIFO's reader or the courier does, the file holds whole
// entries only, and its last line, or else the courier's line on standard
// error, counts the entries (and bytes) it lacks: together with those it
// holds, every entry traced. The courier ends within its patience once the
// program has gone, and on SIGTERM at any time.
TEST_F(TraceTest, AFifoTraceIsWholeAndCountsWhatItLacksWhateverItsReaderOrCourierDoes) {
  struct Case {
    const char* name;
    // What happens to the courier (stopped, ended) while the program traces.
    int signalWhileTracing;
    // Bytes the reader takes while the program traces: all of them (-1) or
    // this many at most, and then nothing until the courier has gone.
    long takenWhileTracing;
    bool continueAfterEnd;  // SIGCONT once the program's side has ended
    // How the file's last line begins, when it has one; else standard error counts.
    const char* lastLine;
  };
  const Case cases[] = {
      {"a reader that never reads", 0, 0, false, nullptr},
      {"a reader that takes a little and stops", 0, 8192, false, nullptr},
      // What the program could not hand it within the end's wait, the last line counts.
      {"a courier stopped until the program has ended", SIGSTOP, -1, true,
       "   0.000 * the trace is incomplete: "},
      {"a courier ended by SIGTERM while the program traces", SIGTERM, 0, false, nullptr},
  };
  const std::string entry = "   0.000 → PLAY nextis.mp3,1ban.mp3,1ban.mp3,desu.mp3\n";
  // More than the pipes hold, less than the courier and the buffer do.
  constexpr std::uint64_t kEntries = 2000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fifo = dir_ + "/fifo";
    const std::string err = dir_ + "/courier.err";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    std::string got;
    const auto take = [&](long most) {
      char buffer[4096];
      while (most < 0 || static_cast<long>(got.size()) < most) {
        const std::size_t want =
            most < 0 ? sizeof buffer
                     : std::min(sizeof buffer, static_cast<std::size_t>(most) - got.size());
        const ssize_t n = ::read(reader, buffer, want);
        if (n <= 0) {
          break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
      }
    };
    // The courier's standard error is ours when it starts: into a file.
    const int savedErr = ::dup(STDERR_FILENO);
    const int errFile = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(errFile, STDERR_FILENO);
    pid_t courier = 0;
    {
      Trace trace([] { return std::uint64_t{0}; });
      trace.open(fifo);
      ASSERT_TRUE(trace.drain(kGuard));
      courier = courierOf(fifo);
      ASSERT_GT(courier, 0);
      if (c.signalWhileTracing != 0) {
        ::kill(courier, c.signalWhileTracing);
      }
      if (c.signalWhileTracing == SIGTERM) {
        // Only SIGTERM can end it now: the program's side is still open.
        EXPECT_TRUE(writersGone(reader));
      }
      for (std::uint64_t i = 0; i < kEntries; ++i) {
        trace.sent("PLAY nextis.mp3,1ban.mp3,1ban.mp3,desu.mp3\r\n");
        take(c.takenWhileTracing);
      }
      EXPECT_EQ(trace.counts().dropped, 0u);
      trace.end("end", std::chrono::milliseconds{100});
    }
    if (c.continueAfterEnd) {
      ::kill(courier, SIGCONT);
    }
    if (c.takenWhileTracing < 0) {
      // The reader goes on reading until the courier has gone.
      const auto deadline = std::chrono::steady_clock::now() + kGuard;
      for (;;) {
        take(-1);
        pollfd in{reader, POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline ||
            (::poll(&in, 1, 1000) == 1 && (in.revents & POLLIN) == 0)) {
          break;
        }
      }
    }
    EXPECT_TRUE(writersGone(reader)) << "the courier is still there";
    got += readAll(reader);
    ::close(reader);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedErr);
    ::close(errFile);
    const std::string said = contents(err);
    std::remove(err.c_str());
    std::remove(fifo.c_str());

    ASSERT_TRUE(got.empty() || got.ends_with("\n")) << "ends inside an entry";
    const std::vector<std::string> lines = linesOf(got);
    std::uint64_t whole = 0;
    std::uint64_t lacking = 0;
    std::uint64_t lackingBytes = 0;
    std::string last;
    for (const std::string& line : lines) {
      if (line + "\n" == entry || line == "   0.000 * end") {
        ++whole;
      } else {
        ASSERT_TRUE(last.empty()) << "a line after the last: " << line;
        last = line;
      }
    }
    const std::uint64_t bytes = kEntries * entry.size() + std::string("   0.000 * end\n").size();
    // "N entries (B bytes)" in the last line, or on standard error.
    const std::regex counted(R"((\d+) entr(?:y|ies) \((\d+) bytes\))");
    std::smatch count;
    if (c.signalWhileTracing == SIGTERM) {
      // Ended at once, with what it held: the program says the trace stopped.
      EXPECT_EQ(last, "");
      EXPECT_NE(said.find("route-announcer: cannot write the trace \"" + fifo +
                          "\" (its writing process ended); going on without it\n"),
                std::string::npos)
          << said;
      continue;
    }
    // The file says it when the ending's line found room; else standard error. The match
    // refers into the line it was found in, so that line lives as long as the match.
    std::string line;
    if (c.lastLine != nullptr || !last.empty()) {
      EXPECT_TRUE(last.starts_with(c.lastLine != nullptr ? c.lastLine
                                                         : "   0.000 * the trace is incomplete: "))
          << last;
      EXPECT_TRUE(last.ends_with(c.lastLine != nullptr
                                     ? "dropped: its file took no more within 0.100 s of the end"
                                     : "dropped: its reader took no more within 10 s of the "
                                       "program's end"))
          << last;
      ASSERT_TRUE(std::regex_search(last, count, counted)) << last;
    } else {
      const std::string prefix = "route-announcer: the trace \"" + fifo + "\" ends early: ";
      const std::size_t at = said.find(prefix);
      ASSERT_NE(at, std::string::npos) << said;
      line = said.substr(at, said.find('\n', at) - at);
      ASSERT_TRUE(std::regex_search(line, count, counted)) << line;
      EXPECT_TRUE(
          line.ends_with("and its last line not written: its reader took no more within 10 s of "
                         "the program's end"))
          << line;
    }
    lacking = std::stoull(count[1].str());
    lackingBytes = std::stoull(count[2].str());
    EXPECT_EQ(whole + lacking, kEntries + 1) << said;
    EXPECT_EQ(got.size() - (last.empty() ? 0 : last.size() + 1) + lackingBytes, bytes) << said;
  }
}

TEST(TraceEnvironmentTest, TheSizeLimitIsBytesOrKMOrGAndZeroForNone) {
  struct Case {
    const char* value;  // nullptr: unset
    std::optional<std::uint64_t> limit;
  };
  const Case cases[] = {
      {nullptr, Trace::kDefaultSizeLimit},
      {"", Trace::kDefaultSizeLimit},
      {"4096", 4096},
      {"64K", 64 * 1024},
      {"64k", 64 * 1024},
      {"100M", 100ull * 1024 * 1024},
      {"2G", 2ull * 1024 * 1024 * 1024},
      {"0", 0},
      {"K", std::nullopt},
      {"-1", std::nullopt},
      {"12Q", std::nullopt},
      {"1.5M", std::nullopt},
      {" 64M", std::nullopt},
      {"99999999999999999999", std::nullopt},
      // Below the room its first and last lines need, or beyond 64 bits.
      {"1", std::nullopt},
      {"1023", std::nullopt},
      {"1024", 1024},
      {"1K", 1024},
      {"17179869183G", 17179869183ull * 1024 * 1024 * 1024},
      {"17179869184G", std::nullopt},
      {"17179869185G", std::nullopt},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"000000000000000000000000004096", 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    // The host reads an unset variable as empty.
    EXPECT_EQ(Trace::sizeLimitFrom(c.value != nullptr ? c.value : ""), c.limit);
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Trace::limitsFrom("lots").size, Trace::kDefaultSizeLimit);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "route-announcer: ROUTE_ANNOUNCER_TRACE_LIMIT=lots is no size (1K or more: bytes, or "
            "with K, M or G, as 64M; 0 for none); the trace keeps to 16M\n");
}

TEST(TraceEnvironmentTest, AnEmptyPathStartsNoTrace) {
  EXPECT_EQ(platform::startTrace("", "", "first"), nullptr);
  EXPECT_EQ(platform::startTrace("", "64K", "first"), nullptr);
}

}  // namespace
