#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/api/serial_control.h"
#include "platform/api/window_services.h"
#include "platform/host/failure.h"
#include "platform/host/line_settings.h"
#include "platform/host/notification_queue.h"
#include "platform/host/port_driver.h"

namespace platform {

class TraceSink;

// The serial control (MSComm1) on any PortDriver: the control's rules,
// written once for every backend. What the driver finds is told to the
// notification queue, which raises it as WindowServices::doEvents says; every
// byte sent and received is traced; a failed open and a lost line go to the
// failure handler with their report; errors of a kind that came while its box
// was open are counted and traced.
class MSComm : public SerialControl, private NotificationQueue::Backend {
 public:
  explicit MSComm(PortDriver& driver);
  MSComm(const MSComm&) = delete;
  MSComm& operator=(const MSComm&) = delete;
  ~MSComm();

  // Who receives OnComm.
  void attach(FormEvents* form) { form_ = form; }
  // Where every byte sent and received and the port's opening are traced; none by default.
  void setTrace(TraceSink* trace) { trace_ = trace; }
  // Who hears of a failed open (at once) or a lost line (when the queue
  // raises it). Without one a failed open leaves the port closed and a lost
  // line only closes it.
  void onFailure(std::function<void(const SerialFailure&)> handler) {
    failureHandler_ = std::move(handler);
  }
  // How the queue asks to be dispatched from the event loop: something that
  // calls notifications().dispatch() from there soon.
  void onWake(std::function<void()> wake) { wake_ = std::move(wake); }
  // Also told of each count of errors that came while their box was open.
  void onLineErrorsCounted(std::function<void(int code, int count)> counted) {
    counted_ = std::move(counted);
  }

  // While the port is open: "COM3 is "/dev/ttyUSB0" at 38400,n,8,1", with
  // what the device is when it is no serial port. Else empty.
  std::string openLine() const;
  // Closes the port if it is open; nothing waiting is raised any more.
  void release();
  // Looks into the driver and tells the queue what it found, so that the
  // pump about to begin raises it. Returns the bytes waiting.
  std::size_t noticeArrivals();
  // Whether the driver must be looked at while boxes are open (it cannot
  // tell of news itself).
  bool polled() const { return polled_; }
  // Where pumps and boxes tell when they begin and end.
  NotificationQueue& notifications() { return notifications_; }
  // Notifications waiting to be raised or dropped. A test that pumps until
  // none is left knows the control has nothing more to raise.
  int notificationsQueued() const { return static_cast<int>(notifications_.waiting()); }

  int commPort() const { return commPort_; }
  // The settings last given, as given, whether or not they were taken.
  const std::string& settingsGiven() const { return settingsGiven_; }
  int inputMode() const { return inputMode_; }

  void setCommPort(int port) override { commPort_ = port; }
  void setSettings(std::string_view settings) override;
  // Text and binary alike hand over the bytes as received.
  void setInputMode(int mode) override { inputMode_ = mode; }
  void setInputLen(int len) override { inputLen_ = len; }
  bool portOpen() const override { return open_; }
  void setPortOpen(bool open) override;
  int inBufferCount() override;
  std::string input() override;
  void output(std::string_view bytes) override;
  int commEvent() const override { return commEvent_; }

 private:
  void fail(SerialFailure::Kind kind, std::string report);
  // The driver closed a line that is gone: the queue raises the loss next.
  void lose();
  // After a read or a write: a loss the driver found there.
  void checkLost();

  // NotificationQueue::Backend
  void raiseComm(int code) override;
  bool receivedBytesWaiting() override { return noticeArrivals() > 0; }
  void raiseLineLost() override;
  void wake() override;
  void lineErrorsCounted(int code, int count) override;

  PortDriver& driver_;
  bool polled_ = true;
  FormEvents* form_ = nullptr;
  TraceSink* trace_ = nullptr;
  std::function<void(const SerialFailure&)> failureHandler_;
  std::function<void()> wake_;
  std::function<void(int, int)> counted_;
  int commPort_ = 1;
  LineSettings settings_;
  std::string settingsText_ = "9600,n,8,1";
  std::string settingsGiven_;
  int inputMode_ = 0;
  int inputLen_ = 0;
  bool open_ = false;
  int commEvent_ = 0;
  // The device of the open port, kept for the lost line's report.
  PortDriver::Device device_;
  // What the driver held at the last look: more than that is news.
  std::size_t seen_ = 0;
  NotificationQueue notifications_{*this};
};

}  // namespace platform
