#include "platform/host/ms_comm.h"

#include <cstdint>
#include <utility>

#include "common/text.h"
#include "platform/host/port_report.h"
#include "platform/host/trace.h"

namespace platform {

MSComm::MSComm(PortDriver& driver) : driver_(driver) {
  // A driver that signals news has it looked at then; notifications follow
  // from the queue as for a pump.
  polled_ = !driver_.tellActivity([this] { noticeArrivals(); });
}

MSComm::~MSComm() {
  release();
}

std::string MSComm::openLine() const {
  if (!open_) {
    return {};
  }
  std::string line = "COM" + std::to_string(commPort_) + " is " + text::quotedPath(device_.path);
  if (!device_.notASerialPort.empty()) {
    line += ", " + device_.notASerialPort + ", not a serial port,";
  }
  return line + " at " + settingsText_;
}

void MSComm::setSettings(std::string_view settings) {
  settingsGiven_ = settings;
  // A string that is not one keeps the settings in force.
  if (const auto parsed = parseLineSettings(settings)) {
    settings_ = *parsed;
    settingsText_ = settings;
  }
}

void MSComm::fail(SerialFailure::Kind kind, std::string report) {
  if (failureHandler_) {
    failureHandler_(SerialFailure{kind, std::move(report)});
  }
}

void MSComm::release() {
  notifications_.clear();
  seen_ = 0;
  open_ = false;
  driver_.close();
}

void MSComm::lose() {
  open_ = false;
  seen_ = 0;
  driver_.close();
  notifications_.lineLost();
}

void MSComm::checkLost() {
  if (open_ && !driver_.isOpen()) {
    lose();
  }
}

void MSComm::setPortOpen(bool open) {
  if (open == open_) {
    return;
  }
  if (!open) {
    release();
    return;
  }
  if (const Problem problem = driver_.open(commPort_, settings_)) {
    fail(SerialFailure::Kind::OpenFailed, problem.why());
    return;
  }
  open_ = true;
  seen_ = 0;
  device_ = driver_.device();
  if (trace_ != nullptr) {
    trace_->note("port COM" + std::to_string(commPort_) + " is " + text::displayPath(device_.path) +
                 ", " + settingsText_);
  }
  // What the line held from before the open is raised by the next pump.
  noticeArrivals();
}

std::size_t MSComm::noticeArrivals() {
  if (!open_) {
    return 0;
  }
  PortDriver::Look look = driver_.look();
  if (look.lost || !driver_.isOpen()) {
    lose();
    return 0;
  }
  for (const int code : look.lineErrors) {
    notifications_.lineError(code);
  }
  if (look.waiting > seen_) {
    notifications_.received();
  }
  seen_ = look.waiting;
  return look.waiting;
}

int MSComm::inBufferCount() {
  return static_cast<int>(noticeArrivals());
}

std::string MSComm::input() {
  if (!open_) {
    return {};
  }
  const std::size_t most = inputLen_ > 0 ? static_cast<std::size_t>(inputLen_) : SIZE_MAX;
  std::string bytes = driver_.read(most);
  if (!bytes.empty()) {
    notifications_.bytesTaken();
    // What is left is not news: the queue raises it again for a handler that took some.
    seen_ = seen_ > bytes.size() ? seen_ - bytes.size() : 0;
    if (trace_ != nullptr) {
      trace_->received(bytes);
    }
  }
  checkLost();
  return bytes;
}

void MSComm::output(std::string_view bytes) {
  if (!open_ || bytes.empty()) {
    return;
  }
  if (trace_ != nullptr) {
    trace_->sent(bytes);
  }
  driver_.write(bytes);
  checkLost();
}

void MSComm::raiseComm(int code) {
  const int outer = commEvent_;
  commEvent_ = code;
  if (form_ != nullptr) {
    form_->MSComm1_OnComm();
  }
  commEvent_ = outer;
}

void MSComm::raiseLineLost() {
  // Closed already when it was found; nothing more goes to the board.
  fail(SerialFailure::Kind::LineLost, lineLostReport(commPort_, device_.path));
}

void MSComm::wake() {
  if (wake_) {
    wake_();
  }
}

void MSComm::lineErrorsCounted(int code, int count) {
  if (trace_ != nullptr) {
    trace_->note("line error " + std::to_string(code) + " came " + std::to_string(count) +
                 " more times while its box was open");
  }
  if (counted_) {
    counted_(code, count);
  }
}

}  // namespace platform
