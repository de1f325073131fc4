#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <string>
#include <utility>
#include <vector>

#include "qt_host.h"
#include "test_support.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

Outcome runProbe(const QString& mode, const QString& device = {}) {
  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  if (!device.isEmpty()) {
    env.insert("COM3_DEVICE", device);
  }
  probe.setProcessEnvironment(env);
  probe.start(PLATFORM_PROBE, {mode});
  if (!probe.waitForFinished(30000)) {
    probe.kill();
    probe.waitForFinished();
    return {};
  }
  return {probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1,
          probe.readAllStandardOutput().toStdString(), probe.readAllStandardError().toStdString()};
}

TEST(QtPlatformProcessTest, RunRaisesLoadOnceBeforeTheWindowIsVisible) {
  struct Case {
    const char* mode;
    int status;
    std::string out;
  };
  const Case cases[] = {
      // endProgram ends at once with the status, and flushes what was printed.
      {"load", 3, "load visible=0\nshown visible=1\nunflushed"},
      // When Load returns, run() goes on with the event loop.
      {"return", 4, "load visible=0\ntimer\n"},
      // SIGTERM becomes Form_Unload at the next pump; SIGHUP likewise.
      {"signal", 0, "load visible=0\nunload\n"},
      {"hangup", 0, "load visible=0\nunload\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = runProbe(c.mode);
    EXPECT_EQ(outcome.status, c.status) << c.mode << "\n" << outcome.err;
    EXPECT_EQ(outcome.out, c.out) << c.mode;
  }
}

// Qt's own texts follow the language the catalogue chose from the environment: its Japanese
// translations are installed for a Japanese reader, and an English one keeps Qt's English.
// Qt's Japanese keeps "OK" as it is, so its "Cancel" shows that the translations are there.
TEST(QtPlatformProcessTest, QtsOwnTextsFollowTheReadersLanguage) {
  struct Case {
    std::vector<std::pair<QString, QString>> variables;
    std::string out;
  };
  const std::string japanese = "button OK\ncancel キャンセル\n";
  const std::string english = "button OK\ncancel Cancel\n";
  const Case cases[] = {
      {{{"LANG", "ja_JP.UTF-8"}}, japanese},
      {{{"LANGUAGE", "ja"}, {"LANG", "en_US.UTF-8"}}, japanese},
      {{{"LANG", "C"}}, english},
      {{{"LC_ALL", "C"}, {"LANG", "ja_JP.UTF-8"}}, english},
      {{}, english},
  };
  for (const Case& c : cases) {
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      env.remove(name);
    }
    std::string shown;
    for (const auto& [name, value] : c.variables) {
      env.insert(name, value);
      shown += (name + "=" + value + " ").toStdString();
    }
    env.insert("QT_QPA_PLATFORM", "offscreen");
    probe.setProcessEnvironment(env);
    probe.start(PLATFORM_PROBE, {"box"});
    ASSERT_TRUE(probe.waitForFinished(30000)) << shown;
    EXPECT_EQ(probe.exitCode(), 0) << shown << probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.readAllStandardOutput().toStdString(), "load visible=0\n" + c.out) << shown;
  }
}

// Runs the probe with COM3_DEVICE as bytes (QProcessEnvironment would carry
// only UTF-8) in the folder cwd.
Outcome runProbeOn(const std::string& device, const std::string& cwd) {
  ::setenv("COM3_DEVICE", device.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QProcess probe;
  probe.setWorkingDirectory(QString::fromStdString(cwd));
  probe.start(PLATFORM_PROBE, {"open"});
  const bool finished = probe.waitForFinished(30000);
  ::unsetenv("COM3_DEVICE");
  if (!finished) {
    probe.kill();
    probe.waitForFinished();
    return {};
  }
  return {probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1,
          probe.readAllStandardOutput().toStdString(), probe.readAllStandardError().toStdString()};
}

// The device as the test gives it, through a link in a folder of its own.
class DeviceLinks {
 public:
  DeviceLinks() {
    char dir[] = "/tmp/device-links.XXXXXX";
    if (::mkdtemp(dir) != nullptr) {
      dir_ = dir;
    }
  }
  ~DeviceLinks() {
    for (const std::string& link : links_) {
      ::unlink(link.c_str());
    }
    ::rmdir((dir_ + "/sub").c_str());
    ::rmdir(dir_.c_str());
  }
  DeviceLinks(const DeviceLinks&) = delete;
  DeviceLinks& operator=(const DeviceLinks&) = delete;

  const std::string& dir() const { return dir_; }
  // dir/name -> target; name may hold a folder "sub/".
  std::string link(const std::string& name, const std::string& target) {
    const std::string path = dir_ + "/" + name;
    if (name.find('/') != std::string::npos) {
      ::mkdir((dir_ + "/sub").c_str(), 0700);
    }
    if (::symlink(target.c_str(), path.c_str()) == 0) {
      links_.push_back(path);
    }
    return path;
  }

 private:
  std::string dir_;
  std::vector<std::string> links_;
};

// A pseudo-terminal that a child session has for its controlling terminal,
// as a user's shell has its own: the child, named "shell", leads the session.
class SessionTerminal {
 public:
  SessionTerminal() {
    int ready[2];
    if (!pty_.ok() || ::pipe(ready) == -1) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only the terminal and the pipe: the test's other devices are not the shell's.
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != ready[1]) {
          ::close(fd);
        }
      }
      ::setsid();
      const int slave = ::open(pty_.slaveName().c_str(), O_RDWR | O_NOCTTY);
      const bool made = slave != -1 && ::ioctl(slave, TIOCSCTTY, 0) == 0;
      ::prctl(PR_SET_NAME, "shell");
      [[maybe_unused]] const ssize_t said = ::write(ready[1], made ? "y" : "n", 1);
      for (;;) {
        ::pause();
      }
    }
    ::close(ready[1]);
    char made = 'n';
    ok_ = pid_ > 0 && ::read(ready[0], &made, 1) == 1 && made == 'y';
    ::close(ready[0]);
  }
  ~SessionTerminal() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return ok_; }
  int pid() const { return pid_; }
  test_support::PtyPair& pty() { return pty_; }

 private:
  test_support::PtyPair pty_;
  pid_t pid_ = -1;
  bool ok_ = false;
};

TEST(QtPlatformProcessTest, DevicePathsAreBytesAndTheDeviceIsHeldWhateverPathLeadsToIt) {
  test_support::PtyPair held;
  test_support::PtyPair free;
  SessionTerminal shell;
  ASSERT_TRUE(held.ok() && free.ok() && shell.ok());
  DeviceLinks links;
  ASSERT_FALSE(links.dir().empty());
  // This process holds one pty, so the probe finds it in use and names us,
  // whichever path it takes: the lock follows the device, root or not.
  ::setenv("COM5_DEVICE", held.device().c_str(), 1);
  test_support::QtHost qt;
  platform::MSComm& holder = qt.serial;
  holder.setCommPort(5);
  holder.setPortOpen(true);
  ASSERT_TRUE(holder.portOpen());
  ::unsetenv("COM5_DEVICE");
  const std::string us = "in use by process " + std::to_string(::getpid()) + " (";

  const std::string latin1 = "caf\xE9-COM3";
  links.link(latin1, free.slaveName());
  links.link("sub/COM3", free.slaveName());
  struct Case {
    const char* name;
    std::string device;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"missing", "/dev/ttyRA-none", 2, "\"/dev/ttyRA-none\" does not exist"},
      {"held", held.slaveName(), 2, "\"" + held.slaveName() + "\" is " + us},
      {"held, through a link", links.link("other-COM3", held.slaveName()), 2,
       "\"" + links.dir() + "/other-COM3\" is " + us},
      {"a session's terminal (a shell's), through a link left behind",
       links.link("COM3-left-behind", shell.pty().slaveName()), 2,
       "\"" + links.dir() + "/COM3-left-behind\" is the terminal of process " +
           std::to_string(shell.pid()) + " (shell), not a board's line; nothing was sent to it.\n"},
      {"relative", "sub/COM3", 0, ""},
      {"not UTF-8", latin1, 0, ""},
      {"missing, not UTF-8", "no-\xFF", 2, "\"" + links.dir() + "/no-\\xFF\" does not exist"},
      {"missing, relative", "sub/none", 2, "\"" + links.dir() + "/sub/none\" does not exist"},
      {"a file", links.link("passwd", "/etc/passwd"), 2,
       "\"" + links.dir() + "/passwd\" is not a serial port: it is a file."},
      {"/dev/null", "/dev/null", 2, "\"/dev/null\" is not a serial port"},
      {"a directory", links.dir(), 2,
       "\"" + links.dir() + "\" is not a serial port: it is a directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = runProbeOn(c.device, links.dir());
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    if (c.status == 0) {
      EXPECT_EQ(outcome.out, "load visible=0\nopened\n");
      continue;
    }
    // Offscreen no one sees the box: it counts as dismissed at once, and its
    // title and text are on standard error.
    EXPECT_NE(outcome.err.find("route-announcer\nCannot open serial port COM3: " + c.says),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out, "load visible=0\n");
  }
  // Nothing went to the shell's terminal.
  EXPECT_EQ(shell.pty().readNow(), "");
}

TEST(QtPlatformProcessTest, LostLineIsReportedOnceNamingTheDeviceAndEndsWithStatus3) {
  test_support::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("COM3_DEVICE", QString::fromStdString(pty.device()));
  probe.setProcessEnvironment(env);
  probe.start(PLATFORM_PROBE, {"lost"});
  std::string out;
  for (int i = 0; i < 300 && out.find("opened\n") == std::string::npos; ++i) {
    probe.waitForReadyRead(100);
    out += probe.readAllStandardOutput().toStdString();
  }
  ASSERT_EQ(out, "load visible=0\nopened\n");
  pty.closeMaster();
  ASSERT_TRUE(probe.waitForFinished(30000));
  const std::string err = probe.readAllStandardError().toStdString();
  EXPECT_EQ(probe.exitCode(), 3) << err;
  const std::string box = "route-announcer\n" + platform::lineLostReport(3, pty.device()) + "\n";
  ASSERT_GE(err.size(), box.size()) << err;
  EXPECT_EQ(err.substr(err.size() - box.size()), box) << "once, and nothing after it";
  EXPECT_EQ(probe.readAllStandardOutput().toStdString(), "");
}

}  // namespace
