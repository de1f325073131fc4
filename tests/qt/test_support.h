#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/api/window_services.h"

namespace test_support {

// Pumps events until done() holds, a bounded number of rounds with a short
// pause between them. Returns whether done() came true.
inline bool pumpUntil(const std::function<bool()>& done, int rounds = 3000) {
  for (int i = 0; i < rounds; ++i) {
    QCoreApplication::processEvents();
    if (done()) {
      return true;
    }
    ::usleep(1000);
  }
  return false;
}

// Bounds a test's wait for a message box to go. Should a box still be open
// when the limit passes, it and every box after it while this lives are
// dismissed (OK) and the test fails, so that a box whose dismissal never comes
// ends the test promptly rather than at ctest's time-out. A guard against a
// hang, far above any run's need: nothing is measured by it.
class BoxDeadline {
 public:
  explicit BoxDeadline(int seconds = 20) : seconds_(seconds) {
    limit_.setSingleShot(true);
    QObject::connect(&limit_, &QTimer::timeout, [this] {
      sweeper_.start(10);
      sweep();
    });
    QObject::connect(&sweeper_, &QTimer::timeout, [this] { sweep(); });
    limit_.start(seconds * 1000);
  }
  ~BoxDeadline() {
    if (!dismissed_.empty()) {
      ADD_FAILURE() << "a message box was still open after " << seconds_
                    << " s; dismissed: " << dismissed_;
    }
  }
  BoxDeadline(const BoxDeadline&) = delete;
  BoxDeadline& operator=(const BoxDeadline&) = delete;

  // Whether the limit passed with a box open.
  bool expired() const { return !dismissed_.empty(); }

 private:
  void sweep() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(top);
      if (box == nullptr || !box->isVisible()) {
        continue;
      }
      dismissed_ +=
          "\"" + box->windowTitle().toStdString() + ": " + box->text().toStdString() + "\" ";
      if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        ok->click();
      } else {
        box->done(QMessageBox::Ok);
      }
    }
  }

  int seconds_;
  QTimer limit_;
  QTimer sweeper_;
  std::string dismissed_;
};

// Counts what wakes the event loop, for every object of the application: a
// descriptor that became ready (socket notifier activations) and timer events.
// A port or timer that spins shows as a count that keeps rising, whatever the
// speed of the machine.
class WakeupCounter final : public QObject {
 public:
  WakeupCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~WakeupCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  WakeupCounter(const WakeupCounter&) = delete;
  WakeupCounter& operator=(const WakeupCounter&) = delete;

  int descriptors = 0;
  int timers = 0;
  void reset() { descriptors = timers = 0; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::SockAct) {
      ++descriptors;
    } else if (event->type() == QEvent::Timer) {
      ++timers;
    }
    return QObject::eventFilter(watched, event);
  }
};

// A pseudo-terminal pair. The far end is the master; the slave is the serial
// device under test. The fixture keeps its own slave descriptor, in raw mode, so
// bytes sent before the device is opened wait in the driver unaltered.
//
// Open the slave through device(), a link of this pair's own. QSerialPort's
// lock file is named after the path it opens, and it removes the file only
// after closing the device: in that moment another test process can get the
// same /dev/pts number from openpty and find it "in use".
class PtyPair {
 public:
  PtyPair() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) {
      slaveName_ = name;
      const char* tmp = std::getenv("TMPDIR");
      std::string folder =
          std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pty-pair.XXXXXX";
      if (::mkdtemp(folder.data()) != nullptr) {
        folder_ = folder;
        device_ = folder + "/line";
        [[maybe_unused]] const int linked = ::symlink(name, device_.c_str());
      }
      termios tio{};
      ::tcgetattr(slave_, &tio);
      ::cfmakeraw(&tio);
      ::tcsetattr(slave_, TCSANOW, &tio);
      ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
      // A child process must not keep the line up after closeMaster().
      ::fcntl(master_, F_SETFD, FD_CLOEXEC);
      ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    }
  }
  ~PtyPair() {
    closeMaster();
    if (slave_ >= 0) {
      ::close(slave_);
    }
    if (!folder_.empty()) {
      ::unlink(device_.c_str());
      ::rmdir(folder_.c_str());
    }
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0 && !device_.empty(); }
  const std::string& slaveName() const { return slaveName_; }
  // The path to open the slave by: a link to it that no other pair shares.
  const std::string& device() const { return device_; }

  void send(const std::string& bytes) const {
    [[maybe_unused]] const auto n = ::write(master_, bytes.data(), bytes.size());
  }
  void closeMaster() {
    if (master_ >= 0) {
      ::close(master_);
      master_ = -1;
    }
  }
  // What the slave side's driver holds for reading.
  int driverHolds() const {
    int count = 0;
    ::ioctl(slave_, FIONREAD, &count);
    return count;
  }
  // Waits, without pumping events, until the driver holds count bytes.
  bool waitDriverHolds(int count) const {
    for (int i = 0; i < 3000 && driverHolds() < count; ++i) {
      ::usleep(1000);
    }
    return driverHolds() == count;
  }
  // What has arrived on the master by now, without waiting.
  std::string readNow() const {
    std::string got;
    char buffer[512];
    for (auto n = ::read(master_, buffer, sizeof buffer); n > 0;
         n = ::read(master_, buffer, sizeof buffer)) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Reads what arrives on the master until count bytes are in, pumping events.
  std::string receive(std::size_t count) const {
    std::string got;
    pumpUntil([&] {
      char buffer[512];
      const auto n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        got.append(buffer, static_cast<std::size_t>(n));
      }
      return got.size() >= count;
    });
    return got;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
  std::string folder_;
  std::string device_;
};

inline std::string allByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) {
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

// A form whose handlers are set by each test.
class ScriptedForm final : public platform::FormEvents {
 public:
  std::function<void()> onLoad = [] {};
  std::function<void()> onUnload = [] {};
  std::function<void()> onTimer = [] {};
  std::function<void()> onComm = [] {};
  int unloads = 0;
  int timers = 0;
  int comms = 0;

  void Form_Load() override { onLoad(); }
  void Form_Unload() override {
    ++unloads;
    onUnload();
  }
  void Timer1_Timer() override {
    ++timers;
    onTimer();
  }
  void MSComm1_OnComm() override {
    ++comms;
    onComm();
  }
};

}  // namespace test_support
