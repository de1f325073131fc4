#pragma once

#include <QSerialPort>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/api/serial_control.h"
#include "platform/api/window_services.h"
#include "platform/host/failure.h"
#include "platform/host/line_settings.h"
#include "platform/host/notification_queue.h"
#include "platform/host/port_report.h"
#include "platform/host/trace.h"
#include "platform/os/serial_driver.h"

namespace platform::qt {

// SerialControl on QSerialPort. What QSerialPort signals is told to the
// notification queue, never raised from inside the signal; the queue raises
// it as WindowServices::doEvents says, at the start of a pump or, from a zero
// timer, while a message box is open.
class QtSerialControl final : public SerialControl, private NotificationQueue::Backend {
 public:
  QtSerialControl();
  QtSerialControl(const QtSerialControl&) = delete;
  QtSerialControl& operator=(const QtSerialControl&) = delete;
  ~QtSerialControl();

  // Who receives OnComm.
  void attach(FormEvents* form);
  // Where every byte sent and received is traced; none by default.
  void setTrace(Trace* trace) { trace_ = trace; }
  // Who hears of a failed open or a lost line, at the next pump after it was
  // found (an open fails at once). Without a handler a failed open leaves the
  // port closed and a lost line only closes it.
  void onFailure(std::function<void(const SerialFailure&)> handler);

  // For tests: the line's error counters come from read instead of the
  // driver, at the open and at each arrival (a pty keeps none). nullopt: the
  // line keeps no counters.
  void readLineCountersWith(std::function<std::optional<driver::LineCounters>()> read) {
    readLineCounters_ = std::move(read);
  }

  // The device the next open uses: the one for CommPort.
  std::string device() const;
  // While the port is open: "COM3 is "/dev/ttyUSB0" at 38400,n,8,1", with
  // what the device is when it is no serial port ("/dev/tty5", a console, ...).
  // Else empty.
  std::string openLine() const;

  // Closes the port if it is open.
  void release();

  // Reads in what the driver holds, so that the pump about to begin raises it.
  void noticeArrivals();
  // Where pumps and boxes tell when they begin and end.
  NotificationQueue& notifications() { return notifications_; }
  // Notifications waiting to be raised or dropped. A test that pumps until
  // none is left knows the control has nothing more to raise.
  int notificationsQueued() const { return static_cast<int>(notifications_.waiting()); }

  void setCommPort(int port) override { commPort_ = port; }
  void setSettings(std::string_view settings) override;
  // Text and binary alike hand over the bytes as received: nothing to keep.
  void setInputMode(int) override {}
  void setInputLen(int len) override { inputLen_ = len; }
  bool portOpen() const override { return port_.isOpen(); }
  void setPortOpen(bool open) override;
  int inBufferCount() override;
  std::string input() override;
  void output(std::string_view bytes) override;
  int commEvent() const override { return commEvent_; }

 private:
  // nullopt when the port is open.
  std::optional<OpenFailure> open();
  OpenFailure describeFailedOpen(QSerialPort::SerialPortError error);
  void fail(SerialFailure::Kind kind, std::string report);
  void reportLoss();
  void onArrival();
  void onError(QSerialPort::SerialPortError error);
  void pullFromDriver();
  qint64 waiting();
  std::optional<driver::LineCounters> lineCounters();

  // NotificationQueue::Backend
  void raiseComm(int code) override;
  bool receivedBytesWaiting() override { return waiting() > 0; }
  void raiseLineLost() override { reportLoss(); }
  void wake() override;
  void lineErrorsCounted(int code, int count) override;
  // A descriptor on Unix, a HANDLE on Windows.
  driver::Handle handle() {
#ifdef _WIN32
    return reinterpret_cast<driver::Handle>(port_.handle());
#else
    return port_.handle();
#endif
  }

  QSerialPort port_;
  QTimer notifyTimer_;
  FormEvents* form_ = nullptr;
  std::function<void(const SerialFailure&)> failureHandler_;

  Trace* trace_ = nullptr;
  int commPort_ = 1;
  // The name the last open used, whose lock file QSerialPort keeps.
  std::string openedName_;
  std::string openedDevice_;
  driver::DeviceFile::Kind openedKind_ = driver::DeviceFile::Kind::Unknown;
  LineSettings settings_;
  std::string settingsText_ = "9600,n,8,1";
  int inputLen_ = 0;
  int commEvent_ = 0;

  std::optional<driver::LineCounters> counters_;
  std::function<std::optional<driver::LineCounters>()> readLineCounters_;
  NotificationQueue notifications_{*this};
};

}  // namespace platform::qt
