/*
 * Parses the text of a serial line's settings into LineSettings, refusing the whole text when one
 * part does not fit. parseLineSettings checks the number of commas, has nextField cut the fields
 * off the front in order, and converts the numeric ones with toInt.
 */
#include "platform/host/line_settings.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace platform {

namespace {

// The whole text must be the number: "8x" stops short of the end, and an empty, space-led or
// overflowing text gives an error.
std::optional<int> toInt(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::string_view nextField(std::string_view& rest) {
  const auto comma = rest.find(',');
  const std::string_view field = rest.substr(0, comma);
  rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  return field;
}

}  // namespace

std::optional<LineSettings> parseLineSettings(std::string_view text) {
  // Exactly three commas mean that the four nextField calls below use up the text, so no extra
  // field goes unnoticed.
  if (std::count(text.begin(), text.end(), ',') != 3) {
    return std::nullopt;
  }
  std::string_view rest = text;
  const auto baud = toInt(nextField(rest));
  const std::string_view parity = nextField(rest);
  const auto data = toInt(nextField(rest));
  const std::string_view stop = nextField(rest);
  if (!baud || *baud <= 0 || parity.size() != 1 || !data || *data < 5 || *data > 8) {
    return std::nullopt;
  }
  LineSettings s;
  s.baud = *baud;
  switch (parity.front()) {
    case 'n':
    case 'N':
      s.parity = Parity::None;
      break;
    case 'e':
    case 'E':
      s.parity = Parity::Even;
      break;
    case 'o':
    case 'O':
      s.parity = Parity::Odd;
      break;
    case 'm':
    case 'M':
      s.parity = Parity::Mark;
      break;
    case 's':
    case 'S':
      s.parity = Parity::Space;
      break;
    default:
      return std::nullopt;
  }
  s.dataBits = *data;
  // Compared as text, so "1.0" is refused.
  if (stop == "1") {
    s.stopBits = StopBits::One;
  } else if (stop == "1.5") {
    s.stopBits = StopBits::OneAndHalf;
  } else if (stop == "2") {
    s.stopBits = StopBits::Two;
  } else {
    return std::nullopt;
  }
  return s;
}

}  // namespace platform
