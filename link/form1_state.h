#pragma once

#include <cstdint>
#include <string>

namespace boardlink {

// The window's own variables, shared by the receive path, the command exchange
// and the announcement sequence. Board text is kept as raw bytes.
struct Form1State {
  // A complete line waits in ResponseLine. Only the receive path sets it; only
  // the command side clears it.
  bool ResponseReady = false;
  // Received text not yet cut into a line.
  std::string RxBuffer;
  // The last complete line, its line feed (and any carriage return before it) included.
  std::string ResponseLine;
  // While false, completed lines are thrown away.
  bool AcceptLines = false;
  // Last sensor report, 0 to 15.
  std::uint8_t SensorValue = 0;
  // Receive events that carried at least one sensor report; stops at INT32_MAX.
  std::int32_t SensorCount = 0;
  // Bits 0 and 1 of SensorValue as the timer last sampled them.
  bool Sensor1 = false;
  bool Sensor2 = false;
};

}  // namespace boardlink
