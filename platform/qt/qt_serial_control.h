#pragma once

#include <QSerialPort>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/line_settings.h"
#include "platform/port_report.h"
#include "platform/serial_control.h"
#include "platform/serial_driver.h"
#include "platform/trace.h"
#include "platform/window_services.h"

namespace platform::qt {

// SerialControl on QSerialPort. Notifications are queued, never raised from
// inside a QSerialPort signal, and raised as WindowServices::doEvents says: at
// the start of a pump, or one at a time while a message box is open.
class QtSerialControl final : public SerialControl {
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

  // The device the next open uses: the one for CommPort.
  std::string device() const;

  // Closes the port if it is open.
  void release();

  // A pump starts: reads in what the driver holds and raises what is queued,
  // line errors first and at most one receive notification. Until the
  // matching raisePending, arrivals wait for the next pump.
  void raiseArrivals();
  // The pump that called raiseArrivals ends. What came meanwhile is raised by
  // the next pump, or by the loop of an open message box.
  void raisePending();
  // Notifications waiting to be raised or dropped. A test that pumps until
  // none is left knows the control has nothing more to raise.
  int notificationsQueued() const { return static_cast<int>(pending_.size()); }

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
  void post(int code);
  void dispatch();
  void raise(int code);
  void pullFromDriver();
  qint64 waiting();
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
  LineSettings settings_;
  std::string settingsText_ = "9600,n,8,1";
  int inputLen_ = 0;
  int commEvent_ = 0;

  // Notifications not raised yet, oldest first; each code at most once.
  std::deque<int> pending_;
  // True while a pump runs its window events outside any of our handlers:
  // arrivals then wait for the next pump. One entry per pump in progress.
  bool holdForNextPump_ = false;
  std::vector<bool> outerHold_;
  // Bytes handed out by input(), to tell whether a handler took any.
  std::uint64_t taken_ = 0;
  std::optional<driver::LineCounters> counters_;
};

}  // namespace platform::qt
