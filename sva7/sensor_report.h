#pragma once

#include <cstdint>

// The board's sensor report on the line: one byte 0xC0 to 0xCF whose low four
// bits are the sensor state (bit 0 sensor 1, bit 1 sensor 2). Read by the
// receive path, the transcript and the board simulator alike.
namespace platform::sensor_report {

inline constexpr unsigned char kFirstByte = 0xC0;
inline constexpr unsigned char kLastByte = 0xCF;

constexpr bool isSensorReport(unsigned char byte) {
  return byte >= kFirstByte && byte <= kLastByte;
}
constexpr std::uint8_t sensorState(unsigned char byte) {
  return static_cast<std::uint8_t>(byte & 0x0F);
}
constexpr unsigned char sensorReportByte(std::uint8_t state) {
  return static_cast<unsigned char>(kFirstByte | (state & 0x0F));
}

}  // namespace platform::sensor_report
