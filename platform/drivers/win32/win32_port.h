#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/port_driver.h"

namespace platform::win32 {

// The comm calls an open makes, so that a test can stand in for a driver
// that answers them otherwise than Wine does.
struct CommCalls {
  BOOL(WINAPI* getCommState)(HANDLE, LPDCB) = GetCommState;
  BOOL(WINAPI* setCommState)(HANDLE, LPDCB) = SetCommState;
  BOOL(WINAPI* setupComm)(HANDLE, DWORD, DWORD) = SetupComm;
  BOOL(WINAPI* setCommTimeouts)(HANDLE, LPCOMMTIMEOUTS) = SetCommTimeouts;
  BOOL(WINAPI* purgeComm)(HANDLE, DWORD) = PurgeComm;
  BOOL(WINAPI* clearCommError)(HANDLE, LPDWORD, LPCOMSTAT) = ClearCommError;
};

// The longest a write may take: a fixed part and a part per byte, far above
// what 38400 baud needs, so only a line that has stopped hits them.
inline constexpr DWORD kWriteTimeoutMs = 1000;
inline constexpr DWORD kWriteTimeoutPerByteMs = 2;

// Sets up an open comm handle for settings: the line (no flow control of any
// kind, distinct XON and XOFF characters, which SetCommState insists on,
// whatever the driver held), reads that return at once, bounded writes, the
// driver's queues emptied. A driver that refuses the queue sizes keeps its
// own, which do as well. ERROR_SUCCESS, or what failed. dcbSet: the DCB that
// was given to SetCommState.
DWORD configureLine(HANDLE handle, const LineSettings& settings, const CommCalls& calls = {},
                    DCB* dcbSet = nullptr);

// A PortDriver on a Win32 comm handle, polled: look() is ClearCommError,
// whose line-error bits and count of waiting bytes it hands over. No
// overlapped I/O and no thread: reads return at once with what is there,
// writes give up after a bounded time.
class Win32Port final : public PortDriver {
 public:
  // calls: what it asks of the comm driver; the system's by default.
  explicit Win32Port(CommCalls calls = {}) : calls_(calls) {}
  Win32Port(const Win32Port&) = delete;
  Win32Port& operator=(const Win32Port&) = delete;
  ~Win32Port();

  // The name the next open of commPort uses (COM3, or what COM3_DEVICE says), UTF-16.
  static std::wstring portName(int commPort);
  // The DCB the last open gave SetCommState.
  const DCB& dcbSet() const { return dcbSet_; }

  Problem open(int commPort, const LineSettings& settings) override;
  void close() override;
  bool isOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
  Device device() const override { return Device{openedDevice_, {}}; }
  Look look() override;
  std::string read(std::size_t most) override;
  void write(std::string_view bytes) override;
  // Polled: it tells of nothing by itself.
  bool tellActivity(std::function<void()>) override { return false; }

 private:
  // After a call that failed with error: the device is closed when it is gone.
  void failed(DWORD error);

  CommCalls calls_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  // The device of the open port, UTF-8, for the lost line's report.
  std::string openedDevice_;
  DCB dcbSet_{};
};

}  // namespace platform::win32
