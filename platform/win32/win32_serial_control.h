#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/serial_control.h"
#include "platform/win32/notifications.h"
#include "platform/window_services.h"

namespace platform::win32 {

// What the control cannot go on from: the platform reports it and ends the program.
struct SerialFailure {
  enum class Kind { OpenFailed, LineLost };
  Kind kind = Kind::OpenFailed;
  // UTF-8 text that names the port, says what happened and what to do.
  std::string report;
};

// SerialControl on a Win32 comm handle, polled: each pump looks at
// ClearCommError, whose line-error bits and count of waiting bytes become the
// notifications, raised as WindowServices::doEvents says. No overlapped I/O
// and no thread: reads return at once with what is there, writes give up
// after a bounded time.
class Win32SerialControl final : public SerialControl {
 public:
  // The longest a write may take: a fixed part and a part per byte, far above
  // what 38400 baud needs, so only a line that has stopped hits them.
  static constexpr DWORD kWriteTimeoutMs = 1000;
  static constexpr DWORD kWriteTimeoutPerByteMs = 2;

  Win32SerialControl() = default;
  Win32SerialControl(const Win32SerialControl&) = delete;
  Win32SerialControl& operator=(const Win32SerialControl&) = delete;
  ~Win32SerialControl();

  // Who receives OnComm.
  void attach(FormEvents* form) { form_ = form; }
  // Who hears of a failed open (at once) or a lost line (at the next pump
  // after it was found). Without one a failed open leaves the port closed and
  // a lost line only closes it.
  void onFailure(std::function<void(const SerialFailure&)> handler);

  // The name the next open uses (COM3, or what COM3_DEVICE says).
  std::wstring portName() const;
  // While the port is open: "COM3 is "COM3" at 38400,n,8,1". Else empty.
  std::string openLine() const;
  // Closes the port if it is open; nothing waiting is raised any more.
  void release();

  // Looks at the driver and raises what it found: each line error once, in
  // the order of kCommErrorBits, then at most one receive notification when
  // bytes are waiting that no handler has passed over. What arrives while
  // those handlers run is found by the next call.
  void raiseArrivals();
  // Notifications found and not yet raised.
  int notificationsQueued() const { return notifications_.size(); }

  void setCommPort(int port) override { commPort_ = port; }
  void setSettings(std::string_view settings) override;
  // Text and binary alike hand over the bytes as received: nothing to keep.
  void setInputMode(int) override {}
  void setInputLen(int len) override { inputLen_ = len; }
  bool portOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
  void setPortOpen(bool open) override;
  int inBufferCount() override;
  std::string input() override;
  void output(std::string_view bytes) override;
  int commEvent() const override { return commEvent_; }

 private:
  // ERROR_SUCCESS when the port is open, else what failed.
  DWORD open();
  void fail(SerialFailure::Kind kind, std::string report);
  // The line is gone: close it and report it from the next pump.
  void lose();
  void poll();
  void raise(int code);
  // Bytes the driver holds; 0 when closed or lost.
  DWORD waiting();

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  FormEvents* form_ = nullptr;
  std::function<void(const SerialFailure&)> failureHandler_;
  int commPort_ = 1;
  std::string settings_ = "9600,n,8,1";
  int inputLen_ = 0;
  int commEvent_ = 0;
  Notifications notifications_;
  // Bytes a receive handler left waiting without taking any: raised again
  // only when more come, so a handler that ignores its data cannot make every
  // pump raise it.
  DWORD passedOver_ = 0;
  std::uint64_t taken_ = 0;
};

}  // namespace platform::win32
