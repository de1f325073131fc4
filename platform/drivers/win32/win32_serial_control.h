#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/api/serial_control.h"
#include "platform/api/window_services.h"
#include "platform/host/failure.h"
#include "platform/host/line_settings.h"
#include "platform/host/notification_queue.h"

namespace platform {
class Trace;
}

namespace platform::win32 {

// SerialControl on a Win32 comm handle, polled: each pump looks at
// ClearCommError, whose line-error bits and count of waiting bytes it tells
// the shared notification queue, which raises them as WindowServices::doEvents
// says. No overlapped I/O and no thread: reads return at once with what is
// there, writes give up after a bounded time.
class Win32SerialControl final : public SerialControl, private NotificationQueue::Backend {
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
  // Who hears of a failed open (at once) or a lost line (when the queue
  // raises it). Without one a failed open leaves the port closed and a lost
  // line only closes it.
  void onFailure(std::function<void(const SerialFailure&)> handler);
  // How the queue asks to be dispatched from the event loop (a posted
  // message whose handler calls notifications().dispatch()).
  void onWake(std::function<void()> wake) { wake_ = std::move(wake); }
  // Where sent and received bytes and the port's opening are traced; none by default.
  void setTrace(Trace* trace) { trace_ = trace; }

  // The name the next open uses (COM3, or what COM3_DEVICE says), UTF-16.
  std::wstring portName() const;
  // While the port is open: "COM3 is "COM3" at 38400,n,8,1". Else empty.
  std::string openLine() const;
  // Closes the port if it is open; nothing waiting is raised any more.
  void release();

  // Looks at the driver and tells the queue what it found, so that the pump
  // about to begin raises it.
  void noticeArrivals();
  // Where pumps and boxes tell when they begin and end.
  NotificationQueue& notifications() { return notifications_; }
  // Notifications waiting to be raised or dropped.
  int notificationsQueued() const { return static_cast<int>(notifications_.waiting()); }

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
  void raiseComm(int code) override;
  bool receivedBytesWaiting() override;
  void raiseLineLost() override;
  void wake() override;
  void lineErrorsCounted(int code, int count) override;

  // ERROR_SUCCESS when the port is open, else what failed.
  DWORD open();
  void fail(SerialFailure::Kind kind, std::string report);
  // The line is gone: close it; the queue raises the loss next.
  void lose();
  // Bytes the driver holds, line errors told to the queue; 0 when closed or lost.
  DWORD look();

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  FormEvents* form_ = nullptr;
  std::function<void(const SerialFailure&)> failureHandler_;
  std::function<void()> wake_;
  Trace* trace_ = nullptr;
  int commPort_ = 1;
  LineSettings settings_;
  std::string settingsText_ = "9600,n,8,1";
  // The device of the open port, UTF-8, for the lost line's report.
  std::string openedDevice_;
  int inputLen_ = 0;
  int commEvent_ = 0;
  // What the driver held at the last look: more than that is news.
  DWORD seen_ = 0;
  NotificationQueue notifications_{*this};
};

}  // namespace platform::win32
