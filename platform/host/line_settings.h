#pragma once

#include <optional>
#include <string_view>

namespace platform {

enum class Parity { None, Even, Odd, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

struct LineSettings {
  int baud = 9600;
  Parity parity = Parity::None;
  int dataBits = 8;  // 5 to 8
  StopBits stopBits = StopBits::One;
  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// "baud,parity,data,stop": parity n/e/o/m/s, data 5 to 8, stop 1, 1.5 or 2.
// nullopt when the text is not such a string.
std::optional<LineSettings> parseLineSettings(std::string_view text);

}  // namespace platform
