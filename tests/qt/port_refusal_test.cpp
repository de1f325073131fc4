// Devices that are no board's line are refused before anything opens them,
// and a line that another program reads is named and left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/drivers/qt/qt_port.h"
#include "platform/host/line_settings.h"
#include "platform/os/serial_driver.h"
#include "test_support.h"

namespace {

const platform::LineSettings kSettings = *platform::parseLineSettings("38400,n,8,1");

// A folder of this test's own, removed with what is in it.
class Folder {
 public:
  Folder() {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/port-refusal.XXXXXX";
    if (::mkdtemp(path_.data()) == nullptr) {
      path_.clear();
    }
  }
  ~Folder() {
    if (!path_.empty()) {
      const std::string command = "rm -rf '" + path_ + "'";
      [[maybe_unused]] const int removed = std::system(command.c_str());
    }
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Counts the opens of one path while it lives.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    watched_ = fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_OPEN) >= 0;
  }
  ~OpenWatch() { ::close(fd_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  bool watched() const { return watched_; }
  int opens() const {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n = ::read(fd_, buffer, sizeof buffer); n > 0;
         n = ::read(fd_, buffer, sizeof buffer)) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        count += (event->mask & IN_OPEN) != 0 ? 1 : 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  }

 private:
  int fd_;
  bool watched_ = false;
};

std::string openPort(const std::string& device) {
  ::setenv("COM3_DEVICE", device.c_str(), 1);
  platform::qt::QtPort port;
  const platform::Problem problem = port.open(3, kSettings);
  port.close();
  ::unsetenv("COM3_DEVICE");
  return problem ? problem.why() : "(opened)";
}

TEST(PortRefusalTest, WhatIsNoSerialLineIsNamedAndNeverOpened) {
  Folder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string fifo = folder.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = folder.path() + "/socket";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string directory = folder.path() + "/folder";
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  const std::string longName = folder.path() + "/" + std::string(300, 'x');

  // Other programs open the system's own nodes at any time: a node of the
  // folder's own for the same device is watched where one can be made (root).
  const auto node = [&](const char* name) {
    const std::string system = std::string("/dev/") + name;
    const std::string own = folder.path() + "/" + name;
    struct stat info {};
    return ::stat(system.c_str(), &info) == 0 &&
                   ::mknod(own.c_str(), S_IFCHR | 0600, info.st_rdev) == 0
               ? own
               : system;
  };
  struct Case {
    std::string device;
    std::string says;  // what follows the quoted device
  };
  const Case cases[] = {
      {node("tty"),
       " is not a serial port: it is a console: /dev/tty, the terminal of whichever "
       "program opens it"},
      {node("ptmx"), " is not a serial port: it is the pseudo-terminals' multiplexer"},
      {node("null"), " is not a serial port: it is a device of another kind.\n"},
      {fifo, " is not a serial port: it is a FIFO (a named pipe).\n"},
      {socketPath, " is not a serial port: it is a socket.\n"},
      {directory, " is not a serial port: it is a directory.\n"},
      {longName, " does not exist.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    const bool own = c.device.starts_with(folder.path()) && c.device != longName;
    OpenWatch watch(own ? c.device : folder.path() + "/none");
    ASSERT_EQ(watch.watched(), own);
    const std::string report = openPort(c.device);
    EXPECT_EQ(report.rfind("Cannot open serial port COM3: \"" + c.device + "\"" + c.says, 0), 0u)
        << report;
    for (const char* never : {"a file", "in use", "ModemManager", "did you mean"}) {
      EXPECT_EQ(report.find(never), std::string::npos) << never << " in\n" << report;
    }
    if (watch.watched()) {
      EXPECT_EQ(watch.opens(), 0);
    }
  }
  // The system's console, where it is one (in a container it may be a pseudo-terminal).
  if (platform::driver::deviceFile("/dev/console").kind ==
      platform::driver::DeviceFile::Kind::Console) {
    EXPECT_EQ(openPort("/dev/console")
                  .rfind("Cannot open serial port COM3: \"/dev/console\" is not a serial port: it "
                         "is a console: the system's console.\n",
                         0),
              0u);
  }
  ::close(listener);
}

// cat on the board's line would take the board's answers: it is named, and
// nothing goes down the line.
TEST(PortRefusalTest, AReaderOnTheLineIsNamedAndNothingIsSent) {
  test_support::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t cat = ::fork();
  ASSERT_GE(cat, 0);
  if (cat == 0) {
    const int line = ::open(pty.slaveName().c_str(), O_RDONLY | O_NOCTTY);
    if (line < 0 || ::dup2(line, 0) < 0) {
      ::_exit(127);
    }
    // The pipe closes as cat starts.
    ::execlp("cat", "cat", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 0) << "cat did not start";
  ::close(ready[0]);

  const std::string report = openPort(pty.device());
  ::kill(cat, SIGTERM);
  ::waitpid(cat, nullptr, 0);
  EXPECT_EQ(report, "Cannot open serial port COM3: \"" + pty.device() + "\" is in use by process " +
                        std::to_string(cat) +
                        " (cat).\nEnd that program, or wait until it is done, and start again.");
  EXPECT_EQ(pty.readNow(), "");
  // With cat gone, the line is ours; this process holds both ends, as a board simulator does.
  EXPECT_EQ(openPort(pty.device()), "(opened)");
}

// A board's side holds the far end of the line and is no competitor, unless
// it locks the line as a program that uses it does: each kind of lock names
// it, and the line is left alone; without a lock the line is ours.
TEST(PortRefusalTest, ALockOnTheLineNamesItsHolderWhateverItsKind) {
  const auto record = [](int command, short type, off_t start, off_t length) {
    return [=](int line) {
      struct flock lock {};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      lock.l_start = start;
      lock.l_len = length;
      return ::fcntl(line, command, &lock) == 0;
    };
  };
  struct Case {
    const char* name;
    std::function<bool(int)> lock;
  };
  const std::vector<Case> cases = {
      {"flock, exclusive", [](int line) { return ::flock(line, LOCK_EX) == 0; }},
      {"flock, shared", [](int line) { return ::flock(line, LOCK_SH) == 0; }},
      {"POSIX write lock", record(F_SETLK, F_WRLCK, 0, 0)},
      {"POSIX read lock on one byte", record(F_SETLK, F_RDLCK, 10, 1)},
      {"no lock", [](int) { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    // The child keeps this process's far end of the line, as a board simulator does.
    const pid_t board = ::fork();
    ASSERT_GE(board, 0);
    if (board == 0) {
      const int line = ::open(pty.slaveName().c_str(), O_RDWR | O_NOCTTY);
      if (line < 0 || !c.lock(line)) {
        ::_exit(127);
      }
      ::close(ready[1]);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 0);
    ::close(ready[0]);
    const bool locked = std::string(c.name) != "no lock";
    EXPECT_EQ(platform::driver::LockProbe(pty.device()).othersLock(), locked);
    const std::string report = openPort(pty.device());
    ::kill(board, SIGTERM);
    int status = 0;
    ::waitpid(board, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not take its lock";
    if (!locked) {
      EXPECT_EQ(report, "(opened)");
      continue;
    }
    EXPECT_EQ(report.rfind("Cannot open serial port COM3: \"" + pty.device() +
                               "\" is in use by process " + std::to_string(board) + " (",
                           0),
              0u)
        << report;
    EXPECT_EQ(pty.readNow(), "");
  }
}

// Asking for locks opens the line once more, and holds it until the port has
// it: the line sees no closing between them (a last close would drop its
// modem lines, and a board that resets on them would reset).
TEST(PortRefusalTest, TheLineIsNotClosedBetweenTheLookAndTheOpen) {
  test_support::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, pty.slaveName().c_str(), IN_OPEN | IN_CLOSE), 0);
  EXPECT_EQ(openPort(pty.device()), "(opened)");
  std::string seen;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n = ::read(watch, buffer, sizeof buffer); n > 0;
       n = ::read(watch, buffer, sizeof buffer)) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      seen += (event->mask & IN_OPEN) != 0 ? "open " : "close ";
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  // Like events in a row come as one: two opens, then two closes. A close
  // between the opens would make four.
  EXPECT_EQ(seen, "open close ");
}

}  // namespace
