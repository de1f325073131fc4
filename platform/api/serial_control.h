#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Codes that CommEvent() reports for the notification being handled.
namespace comm_event {
inline constexpr int kSend = 1;
inline constexpr int kReceive = 2;
inline constexpr int kCts = 3;
inline constexpr int kDsr = 4;
inline constexpr int kCd = 5;
inline constexpr int kRing = 6;
inline constexpr int kEof = 7;

inline constexpr int kBreak = 1001;
inline constexpr int kCtsTimeout = 1002;
inline constexpr int kDsrTimeout = 1003;
inline constexpr int kFrame = 1004;
inline constexpr int kOverrun = 1006;
inline constexpr int kCdTimeout = 1007;
inline constexpr int kRxOver = 1008;
inline constexpr int kRxParity = 1009;
inline constexpr int kTxFull = 1010;
inline constexpr int kDcb = 1011;
}  // namespace comm_event

// The serial port control on the window (MSComm1). Every call is made on the
// window thread; notifications reach FormEvents::MSComm1_OnComm only while
// events are pumped, when and how often WindowServices::doEvents says. A line
// that is lost while open (adapter pulled, far end hung up) raises no
// notification: the platform closes the port, reports the loss once, naming
// the device, and ends the program with status 3.
class SerialControl {
 public:
  virtual void setCommPort(int port) = 0;
  // "baud,parity,data,stop", e.g. "38400,n,8,1"; applies at the next open.
  virtual void setSettings(std::string_view settings) = 0;
  // 0 text, 1 binary: either way Input() returns one char per received byte.
  virtual void setInputMode(int mode) = 0;
  // Most chars one Input() returns; 0 means everything waiting.
  virtual void setInputLen(int len) = 0;

  virtual bool portOpen() const = 0;
  // Opening a port that is missing, refused or held elsewhere does not return:
  // the platform reports the device, the reason and the remedy, then ends the
  // program with status 2.
  virtual void setPortOpen(bool open) = 0;

  // Bytes received and not yet taken, including what the driver still holds.
  virtual int inBufferCount() = 0;
  // Removes and returns the waiting bytes (all of them, or InputLen), possibly none.
  virtual std::string input() = 0;
  // Queues bytes for sending and returns at once. Bytes written to a closed port are dropped.
  virtual void output(std::string_view bytes) = 0;
  // Code of the notification that raised the current OnComm.
  virtual int commEvent() const = 0;

  virtual ~SerialControl() = default;
};

}  // namespace platform
