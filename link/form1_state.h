#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace boardlink {

// The window's own variables, shared by the receive path, the command exchange
// and the announcement sequence. Board text is kept as raw bytes.
struct Form1State {
  // A complete line waits in ResponseLine. The receive path sets it when a
  // line completes with none waiting; the command side sets it when it takes
  // the next of WaitingLines into ResponseLine, and clears it once it has
  // read the line or before it writes a command.
  bool ResponseReady = false;
  // Received text not yet cut into a line: what came after the last line feed.
  std::string RxBuffer;
  // The line the command side is to read next, its line feed (and any carriage
  // return before it) included. Valid while ResponseReady is set.
  std::string ResponseLine;
  // Complete lines that came while ResponseLine was still unread, oldest first.
  // The command side takes them into ResponseLine one at a time, in order.
  std::deque<std::string> WaitingLines;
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
