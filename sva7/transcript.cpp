/*
 * Splits the byte stream of each direction into timestamped transcript lines. Text collects in a
 * separate buffer per direction until its line feed arrives, so a line split over several calls
 * carries the time of the call that completed it. From the board, sensor report bytes are taken
 * out of the stream and shown at once as differences from the last reported state. Whatever is
 * still held at the end comes out only through a flush.
 */
#include "sva7/transcript.h"

#include "common/text.h"
#include "sva7/sensor_report.h"

namespace platform {
namespace {

constexpr std::string_view kToBoard = " → ";
constexpr std::string_view kToHost = " ← ";
constexpr std::string_view kRemark = " * ";

std::string entry(std::uint64_t ms, std::string_view arrow, std::string_view text) {
  std::string out = timestamp(ms);
  out += arrow;
  out += text;
  out += '\n';
  return out;
}

// XOR leaves the bits that differ: before 1, after 2 gives 3, hence "sensor 1 off, sensor 2 on". A
// repeated report still yields text, with the state as a number.
std::string sensorChanges(std::uint8_t before, std::uint8_t after) {
  std::string text;
  for (int sensor = 1; sensor <= 4; ++sensor) {
    const unsigned bit = 1u << (sensor - 1);
    if (((before ^ after) & bit) != 0) {
      text += text.empty() ? "sensor " : ", sensor ";
      text += std::to_string(sensor) + ((after & bit) != 0 ? " on" : " off");
    }
  }
  return text.empty() ? "sensors unchanged (" + std::to_string(after) + ")" : text;
}

}  // namespace

std::string timestamp(std::uint64_t ms) {
  std::string text = text::secondsWithMillis(ms);
  // Padding only: a longer time keeps all its digits and widens the column.
  if (text.size() < 8) {
    text.insert(0, 8 - text.size(), ' ');
  }
  return text;
}

std::string printable(std::string_view line) {
  if (line.ends_with("\r\n")) {
    line.remove_suffix(2);
  } else if (line.ends_with('\n')) {
    line.remove_suffix(1);
  }
  std::string text;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a \xNN in the result always stands for one byte.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      text += c;
    } else {
      text::appendHexEscape(text, byte);
    }
  }
  return text;
}

std::string Transcript::host(std::uint64_t ms, std::string_view bytes) {
  // As the board's text: only new bytes are searched, and a long text without
  // a line feed is held to its last kMaxHeldBytes.
  std::string out;
  for (;;) {
    const std::size_t lineFeed = bytes.find('\n');
    // npos is passed on as it is, since npos + 1 would wrap to 0 and take nothing.
    hostText_ += bytes.substr(0, lineFeed == std::string_view::npos ? lineFeed : lineFeed + 1);
    if (lineFeed == std::string_view::npos) {
      if (hostText_.size() >= 2 * kMaxHeldBytes) {
        hostTextDropped_ += hostText_.size() - kMaxHeldBytes;
        hostText_.erase(0, hostText_.size() - kMaxHeldBytes);
      }
      return out;
    }
    out += entry(ms, kToBoard, heldText(hostText_, hostTextDropped_));
    hostText_.clear();
    hostTextDropped_ = 0;
    bytes.remove_prefix(lineFeed + 1);
  }
}

std::string Transcript::board(std::uint64_t ms, std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // A report inside a text does not break it: "O", 0xC1, "K", LF gives the sensor entry first,
    // then "OK".
    if (sensor_report::isSensorReport(byte)) {
      const std::uint8_t state = sensor_report::sensorState(byte);
      out += entry(ms, kToHost, sensorChanges(sensors_, state));
      sensors_ = state;
    } else {
      boardText_ += c;
      // Only a line feed completes a line: a long text without one is not searched again.
      if (c == '\n') {
        out += entry(ms, kToHost, heldText(boardText_, boardTextDropped_));
        boardText_.clear();
        boardTextDropped_ = 0;
      } else if (boardText_.size() >= 2 * kMaxHeldBytes) {
        // Trimmed in steps of kMaxHeldBytes, so a flood costs no more than a copy a step.
        boardText_.erase(0, kMaxHeldBytes);
        boardTextDropped_ += kMaxHeldBytes;
      }
    }
  }
  return out;
}

// Trims the caller's buffer and count in place, so callers reset both afterwards. With 1500 bytes
// held and none dropped, 476 go and the entry starts "(476 bytes left out) ".
std::string Transcript::heldText(std::string& held, std::uint64_t& dropped) {
  if (held.size() > kMaxHeldBytes) {
    dropped += held.size() - kMaxHeldBytes;
    held.erase(0, held.size() - kMaxHeldBytes);
  }
  if (dropped == 0) {
    return printable(held);
  }
  // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) on a literal + string&&.
  std::string text = "(";
  text += std::to_string(dropped);
  text += " bytes left out) ";
  text += printable(held);
  return text;
}

std::string Transcript::note(std::uint64_t ms, std::string_view text) {
  return entry(ms, kRemark, text);
}

// Clears what it shows, so a second call returns nothing; the sensor state stays for later
// comparisons.
std::string Transcript::flush(std::uint64_t ms) {
  std::string out;
  if (!hostText_.empty()) {
    out += entry(ms, kToBoard, heldText(hostText_, hostTextDropped_) + " (no line end)");
    hostText_.clear();
    hostTextDropped_ = 0;
  }
  if (!boardText_.empty()) {
    out += entry(ms, kToHost, heldText(boardText_, boardTextDropped_) + " (no line end)");
    boardText_.clear();
    boardTextDropped_ = 0;
  }
  return out;
}

}  // namespace platform
