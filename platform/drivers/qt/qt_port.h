#pragma once

#include <QSerialPort>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/port_driver.h"
#include "platform/host/port_report.h"
#include "platform/os/serial_driver.h"

namespace platform::qt {

// A PortDriver on QSerialPort, with what the operating system tells beyond
// it (platform/os/serial_driver.h): the device's lock, its line counters, the
// bytes it still holds, whether it hung up. QSerialPort's signals are only
// noted and told through the activity listener from the event loop.
class QtPort final : public PortDriver {
 public:
  QtPort();
  QtPort(const QtPort&) = delete;
  QtPort& operator=(const QtPort&) = delete;
  ~QtPort();

  // For tests: the line's error counters come from read instead of the
  // driver, at the open and at each arrival (a pty keeps none). nullopt: the
  // line keeps no counters.
  void readLineCountersWith(std::function<std::optional<driver::LineCounters>()> read) {
    readLineCounters_ = std::move(read);
  }
  // The device the next open of port uses.
  static std::string deviceFor(int commPort);
  // What the port was last told to use for flow control.
  QSerialPort::FlowControl flowControlSet() const { return port_.flowControl(); }

  Problem open(int commPort, const LineSettings& settings) override;
  void close() override;
  bool isOpen() const override { return port_.isOpen(); }
  Device device() const override;
  Look look() override;
  std::string read(std::size_t most) override;
  void write(std::string_view bytes) override;
  bool tellActivity(std::function<void()> listener) override;

 private:
  OpenFailure describeFailedOpen(int commPort, QSerialPort::SerialPortError error);
  // The serial ports the system lists, by device path.
  static std::vector<std::string> existingPorts();
  void onArrival();
  void onError(QSerialPort::SerialPortError error);
  // Reads into the port what the driver holds; returns what it still holds.
  std::size_t pullFromDriver();
  void tell();
  std::optional<driver::LineCounters> lineCounters();
  // A descriptor on Unix, a HANDLE on Windows.
  driver::Handle handle() {
#ifdef _WIN32
    return reinterpret_cast<driver::Handle>(port_.handle());
#else
    return port_.handle();
#endif
  }

  QSerialPort port_;
  // Tells the listener from the event loop, never from inside a signal of the port.
  QTimer tellTimer_;
  std::function<void()> listener_;
  // The name the last open used, whose lock file QSerialPort keeps.
  std::string openedName_;
  std::string openedDevice_;
  driver::DeviceFile openedFile_;
  std::optional<driver::LineCounters> counters_;
  std::function<std::optional<driver::LineCounters>()> readLineCounters_;
  // Line errors the counters showed since the last look.
  std::vector<int> errors_;
  bool lost_ = false;
};

}  // namespace platform::qt
