#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sva7/sensor_report.h"

// What passes on the line between the program and the SVA7 board, as plain
// functions and constants without I/O.
namespace boardlink::wire {

inline constexpr int kCommPort = 3;
inline constexpr std::string_view kSettings = "38400,n,8,1";
inline constexpr std::string_view kLineEnd = "\r\n";

// A sensor report is one byte 0xC0 to 0xCF; its low four bits are the state
// (bit 0 sensor 1, bit 1 sensor 2).
using platform::sensor_report::isSensorReport;
using platform::sensor_report::sensorReportByte;
using platform::sensor_report::sensorState;

// "SENSORMODE <mode>" CR LF.
std::string sensorModeCommand(int mode);
// "PLAY <list>" CR LF; list is file names joined by ",".
std::string playCommand(std::string_view list);

// What a line means while a play command waits for its answer: 1 accepted, 0 or
// a negated error number refused, nullopt of no interest. A line holding "+" is
// an acceptance even when it also holds "ERROR ". A refusal whose number cannot
// be read as a 16-bit result (no room for a number, or out of range) gives 0.
std::optional<std::int16_t> ackResult(std::string_view line);

// Text shown for a line error code of the serial control.
std::string_view lineErrorMessage(int code);

}  // namespace boardlink::wire
