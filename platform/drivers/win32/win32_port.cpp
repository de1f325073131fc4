#include "platform/drivers/win32/win32_port.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/drivers/win32/comm_errors.h"
#include "platform/os/windows/port_advice.h"
#include "platform/os/windows/serial_ports.h"
#include "platform/os/windows/wide_text.h"

namespace platform::win32 {

namespace {

constexpr DWORD kDriverQueueBytes = 4096;

// What a call that failed left, never ERROR_SUCCESS.
DWORD lastError() {
  const DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? ERROR_INVALID_PARAMETER : error;
}

}  // namespace

DWORD configureLine(HANDLE handle, const LineSettings& settings, const CommCalls& calls,
                    DCB* dcbSet) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!calls.getCommState(handle, &dcb)) {
    return lastError();
  }
  applyLineSettings(settings, dcb);
  if (dcbSet != nullptr) {
    *dcbSet = dcb;
  }
  if (!calls.setCommState(handle, &dcb)) {
    return lastError();
  }
  // Only a size the driver is asked for: one that keeps its own is as good.
  (void)calls.setupComm(handle, kDriverQueueBytes, kDriverQueueBytes);
  COMMTIMEOUTS timeouts{};
  // MAXDWORD, 0, 0: a read returns at once with what the driver holds.
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.WriteTotalTimeoutMultiplier = kWriteTimeoutPerByteMs;
  timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
  if (!calls.setCommTimeouts(handle, &timeouts) ||
      !calls.purgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR)) {
    return lastError();
  }
  return ERROR_SUCCESS;
}

Win32Port::~Win32Port() {
  close();
}

std::wstring Win32Port::portName(int commPort) {
  return serialPortName(commPort);
}

void Win32Port::close() {
  if (handle_ != INVALID_HANDLE_VALUE) {
    CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
  }
}

void Win32Port::failed(DWORD error) {
  if (meansLineLost(error)) {
    close();
  }
}

Problem Win32Port::open(int commPort, const LineSettings& settings) {
  // No sharing: while we hold the port, Windows refuses it to everyone else.
  const std::wstring name = portName(commPort);
  const std::wstring path = devicePath(name);
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD error = handle == INVALID_HANDLE_VALUE ? lastError() : ERROR_SUCCESS;
  if (error == ERROR_SUCCESS) {
    error = configureLine(handle, settings, calls_, &dcbSet_);
    if (error != ERROR_SUCCESS) {
      CloseHandle(handle);
    }
  }
  if (error != ERROR_SUCCESS) {
    return Problem(openFailureReport(describeOpenFailure(commPort, name, error)));
  }
  // Errors that came before the open are not this line's.
  DWORD errors = 0;
  calls_.clearCommError(handle, &errors, nullptr);
  handle_ = handle;
  openedDevice_ = toUtf8(name);
  return {};
}

PortDriver::Look Win32Port::look() {
  Look look;
  if (!isOpen()) {
    return look;
  }
  DWORD errors = 0;
  COMSTAT status{};
  if (!calls_.clearCommError(handle_, &errors, &status)) {
    failed(GetLastError());
    look.lost = !isOpen();
    return look;
  }
  look.lineErrors = lineErrorEvents(errors);
  look.waiting = status.cbInQue;
  return look;
}

std::string Win32Port::read(std::size_t most) {
  std::string bytes;
  char chunk[4096];
  while (bytes.size() < most && isOpen()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof chunk, most - bytes.size()));
    DWORD got = 0;
    if (!ReadFile(handle_, chunk, want, &got, nullptr)) {
      failed(GetLastError());
      break;
    }
    // No text codec, in either input mode: 0x80 to 0xFF pass unchanged.
    bytes.append(chunk, got);
    if (got < want) {
      break;
    }
  }
  return bytes;
}

void Win32Port::write(std::string_view bytes) {
  while (!bytes.empty() && isOpen()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 65536));
    if (!WriteFile(handle_, bytes.data(), size, &written, nullptr)) {
      failed(GetLastError());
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
