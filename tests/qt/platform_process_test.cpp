#include <gtest/gtest.h>

#include <QProcess>

#include "platform/qt/qt_serial_control.h"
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

TEST(QtPlatformProcessTest, PortThatCannotBeOpenedIsReportedAndEndsWithStatus2) {
  test_support::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  // This process holds the pty, so the probe finds it in use.
  ::setenv("COM5_DEVICE", pty.slaveName().c_str(), 1);
  platform::qt::QtSerialControl holder;
  holder.setCommPort(5);
  holder.setPortOpen(true);
  ASSERT_TRUE(holder.portOpen());
  ::unsetenv("COM5_DEVICE");

  struct Case {
    std::string device;
    std::string says;
  };
  const Case cases[] = {
      {"/dev/ttyRA-none", "/dev/ttyRA-none does not exist"},
      {pty.slaveName(), pty.slaveName() + " is in use by another program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    const Outcome outcome = runProbe("open", QString::fromStdString(c.device));
    EXPECT_EQ(outcome.status, 2);
    // Offscreen no one sees the box: it counts as dismissed at once, and its
    // title and text are on standard error.
    EXPECT_NE(outcome.err.find("route-announcer\nCannot open serial port COM3: "),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "load visible=0\n");
  }
}

TEST(QtPlatformProcessTest, LostLineIsReportedOnceNamingTheDeviceAndEndsWithStatus3) {
  test_support::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("COM3_DEVICE", QString::fromStdString(pty.slaveName()));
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
  const std::string box =
      "route-announcer\n" + platform::qt::lineLostReport(3, pty.slaveName()) + "\n";
  ASSERT_GE(err.size(), box.size()) << err;
  EXPECT_EQ(err.substr(err.size() - box.size()), box) << "once, and nothing after it";
  EXPECT_EQ(probe.readAllStandardOutput().toStdString(), "");
}

}  // namespace
