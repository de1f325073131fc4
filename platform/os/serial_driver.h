#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/serial_control.h"

// What the operating system tells about a serial device beyond what a port
// library says: asked by a backend, answered by the build's OS folder
// (platform/linux/), or by serial_driver_none.cpp where nothing more is known.
namespace platform::driver {

// The open port's own handle: a descriptor on Unix, a HANDLE on Windows.
using Handle = std::intptr_t;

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

// Bytes the driver holds that the port library has not read yet; -1 when the OS
// cannot tell.
int bytesWaiting(Handle handle);

// Whether the device behind an open handle is gone (hung up, unplugged), as
// opposed to a read or write that merely found nothing to do.
bool hungUp(Handle handle);

// The errno that opening the device for reading and writing meets by its
// file permissions (ENOENT when it does not exist), 0 when none or unknown.
int accessError(const std::string& device);

// Who owns the device file and what its mode allows.
struct DeviceFile {
  bool known = false;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::uint32_t mode = 0;  // permission bits, e.g. 0660
  std::string ownerName;
  std::string groupName;
  // The name of the device itself, links resolved (ttyUSB0 for /dev/serial/by-id/...).
  std::string kernelName;
  // What the path leads to, when it is a symbolic link: the device's own
  // path (/dev/ttyUSB0 for /dev/serial/by-id/...), whose owner and mode these are.
  std::string linkTarget;
  // What kind of file it is. Only a serial line (a pseudo-terminal's far
  // end among them) can have a board behind it. A terminal whose driver is a
  // console's (a virtual console, /dev/console, /dev/tty) opens like a
  // serial port but has none; opening the pseudo-terminals' multiplexer
  // (/dev/ptmx) makes a new pseudo-terminal with nobody on its far end.
  enum class Kind {
    Unknown,
    SerialTerminal,
    Console,
    PseudoTerminalMaster,
    OtherDevice,
    BlockDevice,
    Directory,
    Fifo,
    Socket,
    File
  };
  Kind kind = Kind::Unknown;
};
DeviceFile deviceFile(const std::string& device);

// What a file is, for the reports: "a directory", "a FIFO (a named pipe)",
// "a console: the terminal of ... (/dev/tty)", ...; empty for a serial line
// or a kind not known.
std::string kindText(const DeviceFile& file);

// The user running the program, and whether it is in group gid: in this
// login session, and in the system's list of groups (which a session only
// takes up when it begins).
struct UserInGroup {
  std::uint32_t uid = 0;
  std::string name;
  bool inGroupNow = false;
  bool inGroupListed = false;
};
UserInGroup userInGroup(std::uint32_t gid);

// path made absolute against the working directory; bytes as they are.
std::string absolutePath(const std::string& path);

// The name that QSerialPort opens the device by: the device's own path, the
// links resolved (/dev/ttyUSB0 for /dev/serial/by-id/..., /dev/pts/3 for
// sva7-sim's link), when that is UTF-8. QSerialPort names its lock file after
// the name it opens, so the lock then names the device, whichever link leads
// to it, and a long link cannot make the lock file's name too long. A device
// that cannot be resolved is opened by its absolute path when that is UTF-8,
// else by /proc/self/fd/N of a path-only descriptor that stays open until
// closeOpenName.
struct OpenName {
  std::string name;
  int pathDescriptor = -1;
};
OpenName openName(const std::string& absolute, bool utf8);
void closeOpenName(OpenName& name);

// Takes the lock that follows the device rather than the path to it (flock
// on the open descriptor), which root cannot ignore either; false when
// another program holds it.
bool lockDevice(Handle handle);

// A process that has the device open or locked.
struct Holder {
  int pid = 0;
  std::string name;
  friend bool operator==(const Holder&, const Holder&) = default;
};
// Who else has the device, as far as the system tells: all processes to
// root, a user's own processes to the user. One look through the processes'
// descriptors and the system's locks.
struct LineUsers {
  // The sessions whose controlling terminal the device is: the leader of
  // each (a user's shell), or, where the leader has let go of the device,
  // every process of them that still has it open. A terminal no process
  // has open can be read by none.
  std::vector<Holder> sessions;
  // The other processes that hold the device: any descriptor on it, or a
  // lock. A process that also holds the far end of the same pseudo-terminal
  // is the board's side of the line (a board simulator, a test's board),
  // not a competitor, unless it locks the device as a program that uses the
  // line does.
  std::vector<Holder> holders;
};
// Whether another holds a lock on the device (a flock, a POSIX record lock
// or an open file's lock), asked through a descriptor of our own, opened as
// the port is (for reading and writing, as no controlling terminal, without
// waiting for a carrier), that reads nothing and sets nothing. Kept open until
// the port is open or refused: the line then sees one opening, as it would
// without the look (its first opener raises the modem lines and its last
// closer drops them).
class LockProbe {
 public:
  explicit LockProbe(const std::string& device);
  ~LockProbe();
  LockProbe(const LockProbe&) = delete;
  LockProbe& operator=(const LockProbe&) = delete;
  // true: another holds a lock on it; false: none does; nullopt: it could
  // not be asked so (it would not open for reading and writing).
  std::optional<bool> othersLock() const { return othersLock_; }

 private:
  int descriptor_ = -1;
  std::optional<bool> othersLock_;
};

// With probe, a LockProbe is made there for the caller to keep (after the
// look at the line's openers); when it finds no lock, the system's table of
// locks is not read: its reader waits for the kernel (tens of milliseconds),
// and the answer is known.
LineUsers lineUsers(const std::string& device, std::optional<LockProbe>* probe = nullptr);

// When a lock file kept for the device (by QSerialPort and other serial
// programs) is what refuses its open, which is not our own: a text that
// names the file, its owner and its process and gives the command that
// removes it, beginning with shownDevice. openedName is the name the device
// was opened by; uid the user's.
std::optional<std::string> lockFileRefusal(const std::string& openedName,
                                           const std::string& shownDevice, std::uint32_t uid);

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

}  // namespace platform::driver
