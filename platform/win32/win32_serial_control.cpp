#include "platform/win32/win32_serial_control.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/win32/comm_errors.h"
#include "platform/win32/port_report.h"
#include "platform/win32/serial_ports.h"
#include "platform/win32/wide_text.h"

namespace platform::win32 {

namespace {

// Queued like a notification, so that a loss found by a write is reported
// from a pump, not from inside the command that wrote. Never raised as OnComm.
constexpr int kLineLost = -1;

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

std::string Win32SerialControl::openLine() const {
  if (!portOpen()) {
    return {};
  }
  return "COM" + std::to_string(commPort_) + " is \"" + toUtf8(portName()) + "\" at " + settings_;
}

void Win32SerialControl::fail(SerialFailure::Kind kind, std::string report) {
  if (failureHandler_) {
    failureHandler_(SerialFailure{kind, std::move(report)});
  }
}

void Win32SerialControl::release() {
  notifications_.clear();
  passedOver_ = 0;
  if (handle_ != INVALID_HANDLE_VALUE) {
    CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
  }
}

void Win32SerialControl::lose() {
  release();
  notifications_.post(kLineLost);
}

void Win32SerialControl::setSettings(std::string_view settings) {
  // A string that is not one keeps the settings in force.
  DCB probe{};
  probe.DCBlength = sizeof probe;
  if (applyLineSettings(settings, probe)) {
    settings_ = settings;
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
    OpenFailure failure;
    failure.commPort = commPort_;
    failure.name = portName();
    failure.error = error;
    failure.systemMessage = systemMessage(error);
    failure.existingPorts = existingSerialPorts();
    fail(SerialFailure::Kind::OpenFailed, openFailureReport(failure));
  }
}

DWORD Win32SerialControl::open() {
  // No sharing: while we hold the port, Windows refuses it to everyone else.
  const std::wstring path = devicePath(portName());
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
  timeouts.WriteTotalTimeoutMultiplier = kWriteTimeoutPerByteMs;
  timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
  const bool ready =
      GetCommState(handle, &dcb) && applyLineSettings(settings_, dcb) &&
      SetCommState(handle, &dcb) && SetupComm(handle, kDriverQueueBytes, kDriverQueueBytes) &&
      SetCommTimeouts(handle, &timeouts) &&
      PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  if (!ready) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    return error == ERROR_SUCCESS ? ERROR_INVALID_PARAMETER : error;
  }
  // Errors that came before the open are not this line's.
  DWORD errors = 0;
  ClearCommError(handle, &errors, nullptr);
  handle_ = handle;
  passedOver_ = 0;
  return ERROR_SUCCESS;
}

void Win32SerialControl::poll() {
  if (!portOpen()) {
    return;
  }
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(handle_, &errors, &status)) {
    if (meansLineLost(GetLastError())) {
      lose();
    }
    return;
  }
  for (const int code : lineErrorEvents(errors)) {
    notifications_.post(code);
  }
  if (status.cbInQue > passedOver_) {
    notifications_.post(comm_event::kReceive);
  }
}

void Win32SerialControl::raiseArrivals() {
  poll();
  if (notifications_.empty()) {
    return;
  }
  for (const int code : notifications_.takeAll()) {
    if (code == kLineLost) {
      // Whatever else was waiting came from the line that is gone.
      notifications_.clear();
      fail(SerialFailure::Kind::LineLost, lineLostReport(commPort_, portName()));
      return;
    }
    // Bytes a handler has already taken need no notification of their own.
    if (code == comm_event::kReceive && waiting() == 0) {
      continue;
    }
    raise(code);
  }
}

void Win32SerialControl::raise(int code) {
  const int outer = commEvent_;
  const std::uint64_t takenBefore = taken_;
  commEvent_ = code;
  if (form_ != nullptr) {
    form_->MSComm1_OnComm();
  }
  commEvent_ = outer;
  if (code == comm_event::kReceive) {
    passedOver_ = taken_ == takenBefore ? waiting() : 0;
  }
}

DWORD Win32SerialControl::waiting() {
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
  // Not raised here, in the middle of a handler: the next poll sees them again.
  for (const int code : lineErrorEvents(errors)) {
    notifications_.post(code);
  }
  return status.cbInQue;
}

int Win32SerialControl::inBufferCount() {
  return static_cast<int>(waiting());
}

std::string Win32SerialControl::input() {
  std::string bytes;
  if (!portOpen()) {
    return bytes;
  }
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
    if (got < want) {
      break;
    }
  }
  taken_ += bytes.size();
  passedOver_ = 0;
  return bytes;
}

void Win32SerialControl::output(std::string_view bytes) {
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
    bytes.remove_prefix(written);
  }
}

}  // namespace platform::win32
