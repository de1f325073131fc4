#pragma once

#include <QSerialPort>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/serial_control.h"

// What the serial driver of the operating system tells beyond QSerialPort.
namespace platform::qt::driver {

// What QSerialPort::handle() gives: a descriptor on Unix, a HANDLE on Windows.
using Handle = decltype(std::declval<QSerialPort&>().handle());

// Line error counters that the driver keeps for a port.
struct LineCounters {
  std::uint32_t brk = 0;
  std::uint32_t frame = 0;
  std::uint32_t overrun = 0;
  std::uint32_t bufferOverrun = 0;
  std::uint32_t parity = 0;
  friend bool operator==(const LineCounters&, const LineCounters&) = default;
};

// The counters of the open port, or nullopt when its driver keeps none (a
// pseudo-terminal, or an OS without them).
std::optional<LineCounters> lineCounters(Handle handle);

// Bytes the driver holds that QSerialPort has not read yet; -1 when the OS
// cannot tell.
int bytesWaiting(Handle handle);

// Whether the device behind an open handle is gone (hung up, unplugged), as
// opposed to a read or write that merely found nothing to do.
bool hungUp(Handle handle);

// The errno that opening the device for reading and writing meets by its
// file permissions (ENOENT when it does not exist), 0 when none or unknown.
int accessError(const std::string& device);

// Name of the group that owns the device file; empty when unknown.
std::string owningGroup(const std::string& device);

// One notification per counter that went up between two readings, in the
// order break, framing, overrun, buffer overrun, parity.
inline std::vector<int> lineErrorEvents(const LineCounters& before, const LineCounters& after) {
  std::vector<int> codes;
  const auto rose = [&](std::uint32_t LineCounters::*counter, int code) {
    if (after.*counter != before.*counter) {
      codes.push_back(code);
    }
  };
  rose(&LineCounters::brk, comm_event::kBreak);
  rose(&LineCounters::frame, comm_event::kFrame);
  rose(&LineCounters::overrun, comm_event::kOverrun);
  rose(&LineCounters::bufferOverrun, comm_event::kRxOver);
  rose(&LineCounters::parity, comm_event::kRxParity);
  return codes;
}

}  // namespace platform::qt::driver
