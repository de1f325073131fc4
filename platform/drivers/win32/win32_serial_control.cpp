/*
 * Drives one serial port through a synchronous Win32 comm handle, polled rather than watched by a
 * thread. Opening configures the handle; from then on look() asks the driver for line errors and
 * the number of waiting bytes and turns them into entries in notifications_, which are raised to
 * the form apart from the poll itself. Reading and writing use the same handle, and a call that
 * finds the device gone closes it and queues the loss. seen_, the byte count already accounted
 * for, ties polling and reading together and must go back to 0 whenever the handle changes.
 */
#include "platform/drivers/win32/win32_serial_control.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "common/text.h"
#include "platform/drivers/win32/comm_errors.h"
#include "platform/host/port_report.h"
#include "platform/host/trace.h"
#include "platform/os/windows/port_advice.h"
#include "platform/os/windows/serial_ports.h"
#include "platform/os/windows/wide_text.h"

namespace platform::win32 {

namespace {

constexpr DWORD kDriverQueueBytes = 4096;

}  // namespace

Win32SerialControl::~Win32SerialControl() {
  release();
}

void Win32SerialControl::onFailure(std::function<void(const SerialFailure&)> handler) {
  failureHandler_ = std::move(handler);
}

std::wstring Win32SerialControl::portName() const {
  return serialPortName(commPort_);
}

// Empty while the port is closed, which the window's message box takes as having no line to tell
// of.
std::string Win32SerialControl::openLine() const {
  if (!portOpen()) {
    return {};
  }
  return "COM" + std::to_string(commPort_) + " is " + text::quotedPath(openedDevice_) + " at " +
         settingsText_;
}

void Win32SerialControl::fail(SerialFailure::Kind kind, std::string report) {
  if (failureHandler_) {
    failureHandler_(SerialFailure{kind, std::move(report)});
  }
}

// The deliberate close: what is still queued is dropped, so no event of the old line is raised
// after it. openedDevice_ is left as it was.
void Win32SerialControl::release() {
  notifications_.clear();
  seen_ = 0;
  if (handle_ != INVALID_HANDLE_VALUE) {
    CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
  }
}

// The close after a failure: unlike release() it keeps the queue and adds the loss to it, so the
// report is made later through raiseLineLost() and not from inside the read, write or look that
// met it.
void Win32SerialControl::lose() {
  if (handle_ != INVALID_HANDLE_VALUE) {
    CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
  }
  seen_ = 0;
  notifications_.lineLost();
}

void Win32SerialControl::setSettings(std::string_view settings) {
  // A string that is not one keeps the settings in force.
  if (const auto parsed = parseLineSettings(settings)) {
    // Only stored: the driver gets them in open(), so a port that is already open keeps its line
    // as it is.
    settings_ = *parsed;
    settingsText_ = settings;
  }
}

void Win32SerialControl::setPortOpen(bool open) {
  if (open == portOpen()) {
    return;
  }
  if (!open) {
    release();
    return;
  }
  if (const DWORD error = this->open(); error != ERROR_SUCCESS) {
    fail(SerialFailure::Kind::OpenFailed,
         openFailureReportWithAdvice(describeOpenFailure(commPort_, portName(), error)));
  }
}

DWORD Win32SerialControl::open() {
  // No sharing: while we hold the port, Windows refuses it to everyone else.
  const std::wstring name = portName();
  const std::wstring path = devicePath(name);
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return GetLastError();
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  COMMTIMEOUTS timeouts{};
  // MAXDWORD, 0, 0: a read returns at once with what the driver holds.
  timeouts.ReadIntervalTimeout = MAXDWORD;
  // Both parts add up: a write of 100 bytes may take 1000 + 2 * 100 = 1200 ms.
  timeouts.WriteTotalTimeoutMultiplier = kWriteTimeoutPerByteMs;
  timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
  bool ready = GetCommState(handle, &dcb);
  if (ready) {
    applyLineSettings(settings_, dcb);
    // The chain stops at the first call that fails, so GetLastError below tells of that one.
    ready = SetCommState(handle, &dcb) && SetupComm(handle, kDriverQueueBytes, kDriverQueueBytes) &&
            SetCommTimeouts(handle, &timeouts) &&
            PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  }
  if (!ready) {
    // Read before CloseHandle, which may set an error of its own. ERROR_SUCCESS is replaced
    // because the caller would take it for an open port.
    const DWORD error = GetLastError();
    CloseHandle(handle);
    return error == ERROR_SUCCESS ? ERROR_INVALID_PARAMETER : error;
  }
  // Errors that came before the open are not this line's.
  DWORD errors = 0;
  ClearCommError(handle, &errors, nullptr);
  // Set only once the line is fully configured, so a failed open leaves the control closed.
  handle_ = handle;
  seen_ = 0;
  openedDevice_ = toUtf8(name);
  if (trace_ != nullptr) {
    trace_->note("port COM" + std::to_string(commPort_) + " is " +
                 text::displayPath(openedDevice_) + ", " + settingsText_);
  }
  return ERROR_SUCCESS;
}

// Returns the bytes waiting, 0 when closed or when the driver cannot be asked; only an error that
// means a lost line closes the port.
DWORD Win32SerialControl::look() {
  if (!portOpen()) {
    return 0;
  }
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(handle_, &errors, &status)) {
    if (meansLineLost(GetLastError())) {
      lose();
    }
    return 0;
  }
  for (const int code : lineErrorEvents(errors)) {
    notifications_.lineError(code);
  }
  // Only growth is news: with seen_ at 3, a count of 5 queues an arrival, and a second look that
  // still finds 5 queues none.
  if (status.cbInQue > seen_) {
    notifications_.received();
  }
  seen_ = status.cbInQue;
  return status.cbInQue;
}

void Win32SerialControl::noticeArrivals() {
  look();
}

void Win32SerialControl::raiseComm(int code) {
  // A handler may pump events and so be entered again; the outer one must find its own code once
  // the inner returns.
  const int outer = commEvent_;
  commEvent_ = code;
  if (form_ != nullptr) {
    form_->MSComm1_OnComm();
  }
  commEvent_ = outer;
}

bool Win32SerialControl::receivedBytesWaiting() {
  return look() > 0;
}

void Win32SerialControl::raiseLineLost() {
  // Closed already when it was found; nothing more goes to the board.
  fail(SerialFailure::Kind::LineLost, lineLostReport(commPort_, openedDevice_));
}

void Win32SerialControl::wake() {
  if (wake_) {
    wake_();
  }
}

void Win32SerialControl::lineErrorsCounted(int code, int count) {
  if (trace_ != nullptr) {
    trace_->note("line error " + std::to_string(code) + " came " + std::to_string(count) +
                 " more times while its box was open");
  }
}

int Win32SerialControl::inBufferCount() {
  return static_cast<int>(look());
}

std::string Win32SerialControl::input() {
  std::string bytes;
  if (!portOpen()) {
    return bytes;
  }
  // 0 or less means everything waiting. A limit of 5000 is read as 4096 bytes, then 904.
  const std::size_t limit = inputLen_ > 0 ? static_cast<std::size_t>(inputLen_) : SIZE_MAX;
  char chunk[4096];
  while (bytes.size() < limit && portOpen()) {
    const DWORD want =
        static_cast<DWORD>(std::min<std::size_t>(sizeof chunk, limit - bytes.size()));
    DWORD got = 0;
    if (!ReadFile(handle_, chunk, want, &got, nullptr)) {
      if (meansLineLost(GetLastError())) {
        lose();
      }
      break;
    }
    // No text codec, in either input mode: 0x80 to 0xFF pass unchanged.
    bytes.append(chunk, got);
    // A short read means the driver has no more for now.
    if (got < want) {
      break;
    }
  }
  if (!bytes.empty()) {
    notifications_.bytesTaken();
    // What is left is not news: the queue raises it again for a handler that took some.
    seen_ = seen_ > bytes.size() ? seen_ - static_cast<DWORD>(bytes.size()) : 0;
    if (trace_ != nullptr) {
      trace_->received(bytes);
    }
  }
  return bytes;
}

void Win32SerialControl::output(std::string_view bytes) {
  // Noted before writing, so the trace holds the whole text even when a timeout drops part of it.
  if (trace_ != nullptr && portOpen()) {
    trace_->sent(bytes);
  }
  while (!bytes.empty() && portOpen()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 65536));
    if (!WriteFile(handle_, bytes.data(), size, &written, nullptr)) {
      if (meansLineLost(GetLastError())) {
        lose();
      }
      return;
    }
    if (written == 0) {
      // The write timed out: the far end takes nothing. Drop the rest rather than hang.
      return;
    }
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(written);
  }
}

}  // namespace platform::win32
