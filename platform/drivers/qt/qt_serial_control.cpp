#include "platform/drivers/qt/qt_serial_control.h"

#include <QSerialPortInfo>
#include <algorithm>
#include <utility>

#include "common/text.h"
#include "platform/drivers/qt/qt_serial_mapping.h"
#include "platform/host/serial_device.h"

namespace platform::qt {

QtSerialControl::QtSerialControl() {
  notifyTimer_.setSingleShot(true);
  notifyTimer_.setInterval(0);
  // The timer is the context of every connection: it lives as long as we do.
  QObject::connect(&notifyTimer_, &QTimer::timeout, &notifyTimer_,
                   [this] { notifications_.dispatch(); });
  // readyRead is only noted here. QSerialPort emits no further readyRead while a
  // slot of it runs, and the receive handler pumps events inside itself.
  QObject::connect(&port_, &QSerialPort::readyRead, &notifyTimer_, [this] { onArrival(); });
  QObject::connect(&port_, &QSerialPort::errorOccurred, &notifyTimer_,
                   [this](QSerialPort::SerialPortError error) { onError(error); });
}

QtSerialControl::~QtSerialControl() {
  release();
}

void QtSerialControl::attach(FormEvents* form) {
  form_ = form;
}

void QtSerialControl::onFailure(std::function<void(const SerialFailure&)> handler) {
  failureHandler_ = std::move(handler);
}

void QtSerialControl::reportLoss() {
  fail(SerialFailure::Kind::LineLost, lineLostReport(commPort_, device()));
}

void QtSerialControl::fail(SerialFailure::Kind kind, std::string report) {
  if (failureHandler_) {
    failureHandler_(SerialFailure{kind, std::move(report)});
  }
}

std::string QtSerialControl::device() const {
  // QSerialPort would take a relative name as one under /dev.
  return serialDevicePathForPort(commPort_);
}

std::string QtSerialControl::openLine() const {
  if (!port_.isOpen()) {
    return {};
  }
  std::string line = "COM" + std::to_string(commPort_) + " is " + text::quotedPath(openedDevice_);
  if (const std::string kind = driver::kindText(openedKind_); !kind.empty()) {
    line += ", " + kind + ", not a serial port,";
  }
  return line + " at " + settingsText_;
}

void QtSerialControl::release() {
  notifications_.clear();
  notifyTimer_.stop();
  if (port_.isOpen()) {
    port_.close();
  }
}

void QtSerialControl::setSettings(std::string_view settings) {
  // A string that is not one keeps the settings in force.
  if (const auto parsed = parseLineSettings(settings)) {
    settings_ = *parsed;
    settingsText_ = settings;
  }
}

void QtSerialControl::setPortOpen(bool open) {
  if (open == port_.isOpen()) {
    return;
  }
  if (open) {
    if (const std::optional<OpenFailure> failure = this->open()) {
      fail(SerialFailure::Kind::OpenFailed, openFailureReport(*failure));
    }
  } else {
    release();
  }
}

std::optional<OpenFailure> QtSerialControl::open() {
  const std::string path = device();
  // A terminal that a session has (a shell's, on a link left behind by a
  // board that is gone) would be sent commands and read for keystrokes.
  if (std::vector<driver::Holder> sessions = driver::sessionsOnTerminal(path); !sessions.empty()) {
    OpenFailure failure = describeFailedOpen(QSerialPort::NoError);
    failure.sessions = std::move(sessions);
    return failure;
  }
  const QString utf8 = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
  driver::OpenName name = driver::openName(path, utf8.toUtf8().toStdString() == path);
  openedName_ = name.name;
  port_.setPortName(QString::fromStdString(name.name));
  port_.setBaudRate(settings_.baud);
  port_.setParity(qtParity(settings_.parity));
  port_.setDataBits(qtDataBits(settings_.dataBits));
  port_.setStopBits(qtStopBits(settings_.stopBits));
  port_.setFlowControl(QSerialPort::NoFlowControl);
  const bool opened = port_.open(QIODevice::ReadWrite);
  driver::closeOpenName(name);
  if (!opened) {
    return describeFailedOpen(port_.error());
  }
  // QSerialPort's own lock follows the path, and root ignores its exclusive
  // mode: a second program on another link to the same board would get in.
  if (!driver::lockDevice(handle())) {
    port_.close();
    return describeFailedOpen(QSerialPort::PermissionError);
  }
  counters_ = lineCounters();
  openedDevice_ = path;
  openedKind_ = driver::deviceFile(path).kind;
  if (trace_ != nullptr) {
    trace_->note("port COM" + std::to_string(commPort_) + " is " + text::displayPath(path) + ", " +
                 settingsText_);
  }
  return std::nullopt;
}

OpenFailure QtSerialControl::describeFailedOpen(QSerialPort::SerialPortError error) {
  OpenFailure failure;
  failure.commPort = commPort_;
  failure.device = device();
  failure.portSays = openProblem(error);
  failure.accessErrno = driver::accessError(failure.device);
  failure.file = driver::deviceFile(failure.device);
  failure.user = driver::userInGroup(failure.file.gid);
  if (error == QSerialPort::PermissionError && failure.accessErrno == 0) {
    failure.holders = driver::deviceHolders(failure.device);
    failure.refusedBy =
        driver::lockFileRefusal(openedName_, text::quotedPath(failure.device), failure.user.uid);
  }
  failure.systemMessage = port_.errorString().toStdString();
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    failure.existingPorts.push_back(info.systemLocation().toStdString());
  }
  failure.meant = deviceMeant(serialDeviceForPort(commPort_));
  failure.defaultDevice = serialDeviceIsDefault(commPort_);
  return failure;
}

void QtSerialControl::onArrival() {
  if (counters_) {
    if (const auto now = lineCounters()) {
      for (const int code : driver::lineErrorEvents(*counters_, *now)) {
        notifications_.lineError(code);
      }
      counters_ = now;
    }
  }
  notifications_.received();
}

void QtSerialControl::onError(QSerialPort::SerialPortError error) {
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
  release();
  // Reported from a pump or the event loop, not from inside QSerialPort's signal.
  notifications_.lineLost();
}

void QtSerialControl::noticeArrivals() {
  if (port_.isOpen()) {
    pullFromDriver();
  }
}

void QtSerialControl::wake() {
  if (!notifyTimer_.isActive()) {
    notifyTimer_.start();
  }
}

void QtSerialControl::raiseComm(int code) {
  const int outer = commEvent_;
  commEvent_ = code;
  if (form_ != nullptr) {
    form_->MSComm1_OnComm();
  }
  commEvent_ = outer;
}

void QtSerialControl::lineErrorsCounted(int code, int count) {
  if (trace_ != nullptr) {
    trace_->note("line error " + std::to_string(code) + " came " + std::to_string(count) +
                 " more times while its box was open");
  }
}

void QtSerialControl::pullFromDriver() {
  // QSerialPort copies from the driver only when events are pumped; start-up
  // flushes stale bytes before any pump, so look into the driver ourselves.
  for (int round = 0; round < 64 && port_.isOpen(); ++round) {
    const int held = driver::bytesWaiting(handle());
    if (held == 0 || !port_.waitForReadyRead(0) || held < 0) {
      return;
    }
  }
}

std::optional<driver::LineCounters> QtSerialControl::lineCounters() {
  return readLineCounters_ ? readLineCounters_() : driver::lineCounters(handle());
}

qint64 QtSerialControl::waiting() {
  if (!port_.isOpen()) {
    return 0;
  }
  const int held = driver::bytesWaiting(handle());
  return port_.bytesAvailable() + (held > 0 ? held : 0);
}

int QtSerialControl::inBufferCount() {
  if (!port_.isOpen()) {
    return 0;
  }
  pullFromDriver();
  return static_cast<int>(port_.bytesAvailable());
}

std::string QtSerialControl::input() {
  if (!port_.isOpen()) {
    return {};
  }
  pullFromDriver();
  // No text codec, in either input mode: 0x80 to 0xFF pass unchanged.
  const QByteArray bytes = inputLen_ > 0 ? port_.read(inputLen_) : port_.readAll();
  if (!bytes.isEmpty()) {
    notifications_.bytesTaken();
  }
  std::string taken(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  if (trace_ != nullptr) {
    trace_->received(taken);
  }
  return taken;
}

void QtSerialControl::output(std::string_view bytes) {
  if (!port_.isOpen() || bytes.empty()) {
    return;
  }
  port_.write(bytes.data(), static_cast<qint64>(bytes.size()));
  if (trace_ != nullptr) {
    trace_->sent(bytes);
  }
  // Hands the bytes to the driver now without waiting for them to go out.
  port_.flush();
}

}  // namespace platform::qt
