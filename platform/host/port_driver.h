#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/line_settings.h"
#include "platform/host/problem.h"

namespace platform {

// One serial line as the host core (MSComm) drives it: a thin native part
// that knows its device, or whatever stands in for one, and none of the
// control's rules. The core keeps those: when notifications are raised,
// InputLen, CommEvent, the settings string, the trace of every byte, the
// boxes for a failed open and a lost line, the program's end. A driver needs
// no handle and no operating system: anything that can hand over bytes, tell
// of line errors and of a loss will do (a real port, a scripted line, a board
// in the same process).
//
// Every call is made on the window thread. None of them waits for the far
// end, and none calls back into the core except through the activity
// listener, and that only from the event loop (never from inside a call the
// core makes).
class PortDriver {
 public:
  // What a look at the open line found.
  struct Look {
    // Bytes received and not yet read, including any the system still holds.
    std::size_t waiting = 0;
    // Line errors since the previous look, as comm_event codes
    // (comm_event::kFrame, ...), in the order they were noticed.
    std::vector<int> lineErrors;
    // The line is gone (the device went away, the far end hung up): the
    // driver has closed it, and it stays closed.
    bool lost = false;
  };

  // What the core says about the open line, in its copy of a box on standard
  // error and in the lost line's report.
  struct Device {
    // The device as a path or name, bytes as they are: "/dev/ttyUSB0", "COM3".
    std::string path;
    // What it is when it is no serial port ("a virtual console"); else empty.
    std::string notASerialPort;
  };

  // Opens the line that stands for COM<commPort> with these settings, with
  // no flow control of any kind: neither hardware (RTS/CTS, DTR/DSR) nor
  // XON/XOFF. Bytes the line held from before the open may be kept (they
  // are then read first) or dropped; line errors from before it are not
  // this line's and are not told. A Problem when it cannot be opened, which
  // tells the user which device failed, why and what to do.
  virtual Problem open(int commPort, const LineSettings& settings) = 0;
  // Closes the line if it is open; what it held is dropped.
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  // The open line's device; meaningful while it is open or just lost.
  virtual Device device() const = 0;

  // Looks at the open line. Cheap enough to be called at every pump.
  virtual Look look() = 0;
  // Up to `most` of the waiting bytes, oldest first; never waits. 0x80 to
  // 0xFF pass unchanged. A loss found here is told by the next look().
  virtual std::string read(std::size_t most) = 0;
  // Hands the bytes to the line and returns without waiting for them to go
  // out. A line that takes nothing for the driver's limit (a stopped far
  // end) has the rest dropped rather than hang the window. A loss found
  // here is told by the next look().
  virtual void write(std::string_view bytes) = 0;

  // A driver that can tell when the line may have news (bytes, an error, a
  // loss) calls listener from the event loop then, and returns true. One
  // that cannot returns false and is looked at every pollMs while a message
  // box is open, and at every pump.
  virtual bool tellActivity(std::function<void()> listener) = 0;
  static constexpr unsigned kPollMs = 10;

  virtual ~PortDriver() = default;
};

}  // namespace platform
