#include "platform/drivers/qt/qt_port.h"

#include <QSerialPortInfo>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "common/text.h"
#include "platform/drivers/qt/qt_serial_mapping.h"
#include "platform/host/serial_device.h"

namespace platform::qt {

QtPort::QtPort() {
  tellTimer_.setSingleShot(true);
  tellTimer_.setInterval(0);
  // The timer is the context of every connection: it lives as long as we do.
  QObject::connect(&tellTimer_, &QTimer::timeout, &tellTimer_, [this] {
    if (listener_) {
      listener_();
    }
  });
  // readyRead is only noted here. QSerialPort emits no further readyRead while a
  // slot of it runs, and the receive handler pumps events inside itself.
  QObject::connect(&port_, &QSerialPort::readyRead, &tellTimer_, [this] { onArrival(); });
  QObject::connect(&port_, &QSerialPort::errorOccurred, &tellTimer_,
                   [this](QSerialPort::SerialPortError error) { onError(error); });
}

QtPort::~QtPort() {
  close();
}

std::string QtPort::deviceFor(int commPort) {
  // QSerialPort would take a relative name as one under /dev.
  return serialDevicePathForPort(commPort);
}

bool QtPort::tellActivity(std::function<void()> listener) {
  listener_ = std::move(listener);
  return true;
}

void QtPort::tell() {
  if (!tellTimer_.isActive()) {
    tellTimer_.start();
  }
}

PortDriver::Device QtPort::device() const {
  return Device{openedDevice_, driver::kindText(openedFile_)};
}

void QtPort::close() {
  tellTimer_.stop();
  errors_.clear();
  if (port_.isOpen()) {
    port_.close();
  }
}

Problem QtPort::open(int commPort, const LineSettings& settings) {
  lost_ = false;
  errors_.clear();
  const std::string path = deviceFor(commPort);
  // Opening a terminal already takes it over, and a second opener of a tty is
  // not refused: a session's terminal (a shell's, on a link left behind by a
  // board that is gone), the user's own /dev/tty, or a line another program
  // reads (cat) would be sent commands and read for the board's answers.
  // The probe stays open until the port is: see driver::LockProbe.
  std::optional<driver::LockProbe> lockProbe;
  if (OpenFailure facts = deviceFacts(commPort, path, &lockProbe); refusedBeforeOpen(facts)) {
    facts.existingPorts = existingPorts();
    return Problem(openFailureReport(facts));
  }
  const QString utf8 = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
  driver::OpenName name = driver::openName(path, utf8.toUtf8().toStdString() == path);
  openedName_ = name.name;
  port_.setPortName(QString::fromStdString(name.name));
  port_.setBaudRate(settings.baud);
  port_.setParity(qtParity(settings.parity));
  port_.setDataBits(qtDataBits(settings.dataBits));
  port_.setStopBits(qtStopBits(settings.stopBits));
  port_.setFlowControl(QSerialPort::NoFlowControl);
  const bool opened = port_.open(QIODevice::ReadWrite);
  driver::closeOpenName(name);
  if (!opened) {
    return Problem(openFailureReport(describeFailedOpen(commPort, port_.error())));
  }
  // QSerialPort's own lock follows the path, and root ignores its exclusive
  // mode: a second program on another link to the same board would get in.
  if (!driver::lockDevice(handle())) {
    port_.close();
    return Problem(openFailureReport(describeFailedOpen(commPort, QSerialPort::PermissionError)));
  }
  counters_ = lineCounters();
  openedDevice_ = path;
  openedFile_ = driver::deviceFile(path);
  return {};
}

OpenFailure QtPort::describeFailedOpen(int commPort, QSerialPort::SerialPortError error) {
  OpenFailure failure;
  failure.commPort = commPort;
  failure.device = deviceFor(commPort);
  failure.portSays = openProblem(error);
  failure.accessErrno = driver::accessError(failure.device);
  failure.file = driver::deviceFile(failure.device);
  failure.user = driver::userInGroup(failure.file.gid);
  if (error == QSerialPort::PermissionError && failure.accessErrno == 0) {
    failure.holders = driver::lineUsers(failure.device).holders;
    failure.refusedBy =
        driver::lockFileRefusal(openedName_, text::quotedPath(failure.device), failure.user.uid);
  }
  failure.systemMessage = port_.errorString().toStdString();
  failure.existingPorts = existingPorts();
  failure.meant = deviceMeant(serialDeviceForPort(commPort));
  failure.defaultDevice = serialDeviceIsDefault(commPort);
  return failure;
}

std::vector<std::string> QtPort::existingPorts() {
  std::vector<std::string> ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    ports.push_back(info.systemLocation().toStdString());
  }
  return ports;
}

void QtPort::onArrival() {
  if (counters_) {
    if (const auto now = lineCounters()) {
      for (const int code : driver::lineErrorEvents(*counters_, *now)) {
        errors_.push_back(code);
      }
      counters_ = now;
    }
  }
  tell();
}

void QtPort::onError(QSerialPort::SerialPortError error) {
  // TimeoutError is what waitForReadyRead(0) says when the driver had nothing.
  const bool lossLike = error == QSerialPort::ReadError || error == QSerialPort::ResourceError ||
                        error == QSerialPort::WriteError;
  if (!lossLike || !port_.isOpen()) {
    return;
  }
  // Qt 6.4 keeps the port open on hang-up, and its read notifier then fires
  // without end (read() gives 0 or EIO): close on the first error that the
  // line confirms. A read that found nothing on a live line is no loss.
  if (!driver::hungUp(handle())) {
    port_.clearError();
    return;
  }
  close();
  lost_ = true;
  tell();
}

std::size_t QtPort::pullFromDriver() {
  // QSerialPort copies from the driver only when events are pumped; start-up
  // flushes stale bytes before any pump, so look into the driver ourselves.
  // The count that ends the loop is the answer: an idle look asks once.
  for (int round = 0; round < 64; ++round) {
    if (!port_.isOpen()) {
      return 0;
    }
    const int held = driver::bytesWaiting(handle());
    if (held <= 0) {
      return 0;
    }
    if (!port_.waitForReadyRead(0)) {
      return port_.isOpen() ? static_cast<std::size_t>(held) : 0;
    }
  }
  const int held = port_.isOpen() ? driver::bytesWaiting(handle()) : 0;
  return held > 0 ? static_cast<std::size_t>(held) : 0;
}

std::optional<driver::LineCounters> QtPort::lineCounters() {
  return readLineCounters_ ? readLineCounters_() : driver::lineCounters(handle());
}

PortDriver::Look QtPort::look() {
  Look look;
  if (!port_.isOpen()) {
    look.lineErrors = std::exchange(errors_, {});
    look.lost = lost_;
    return look;
  }
  // What the driver holds is read in first: its counters are read with it.
  const std::size_t held = pullFromDriver();
  look.lineErrors = std::exchange(errors_, {});
  look.waiting = static_cast<std::size_t>(port_.bytesAvailable()) + held;
  look.lost = lost_;
  return look;
}

std::string QtPort::read(std::size_t most) {
  if (!port_.isOpen()) {
    return {};
  }
  pullFromDriver();
  // No text codec, in either input mode: 0x80 to 0xFF pass unchanged.
  const QByteArray bytes = most < static_cast<std::size_t>(INT32_MAX)
                               ? port_.read(static_cast<qint64>(most))
                               : port_.readAll();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void QtPort::write(std::string_view bytes) {
  if (!port_.isOpen()) {
    return;
  }
  port_.write(bytes.data(), static_cast<qint64>(bytes.size()));
  // Hands the bytes to the driver now without waiting for them to go out.
  port_.flush();
}

}  // namespace platform::qt
