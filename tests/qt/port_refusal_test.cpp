// Devices that are no board's line are refused before anything opens them,
// and a line that another program reads is named and left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/drivers/qt/qt_port.h"
#include "platform/host/line_settings.h"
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

}  // namespace
