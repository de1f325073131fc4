#include "link/wire_protocol.h"

#include <limits>

#include "platform/api/serial_control.h"

namespace boardlink::wire {
namespace {

constexpr std::string_view kAcceptMark = "+";
constexpr std::string_view kRefusalMark = "ERROR ";
// The number of a refusal starts at the 7th character and stops before the
// line's last two (its CR LF).
constexpr std::size_t kRefusalNumberAt = 6;
constexpr std::size_t kRefusalTrailer = 2;

// Reads the decimal number the text begins with (after blanks), as a negated
// 16-bit result. No digits reads as 0; no sign is accepted, since "ERROR -1"
// would otherwise come back as an acceptance.
std::int16_t negatedNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
    ++i;
  }
  constexpr long kLimit = -static_cast<long>(std::numeric_limits<std::int16_t>::min());
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) {
      return 0;
    }
  }
  return static_cast<std::int16_t>(-value);
}

}  // namespace

std::string sensorModeCommand(int mode) {
  return "SENSORMODE " + std::to_string(mode) + std::string(kLineEnd);
}

std::string playCommand(std::string_view list) {
  std::string command = "PLAY ";
  command += list;
  command += kLineEnd;
  return command;
}

std::optional<std::int16_t> ackResult(std::string_view line) {
  if (line.find(kAcceptMark) != std::string_view::npos) {
    return 1;
  }
  if (line.size() > kRefusalNumberAt && line.find(kRefusalMark) != std::string_view::npos) {
    if (line.size() < kRefusalNumberAt + kRefusalTrailer) {
      return 0;  // no room for a number
    }
    return negatedNumber(
        line.substr(kRefusalNumberAt, line.size() - kRefusalNumberAt - kRefusalTrailer));
  }
  return std::nullopt;
}

std::string_view lineErrorMessage(int code) {
  namespace comm_event = platform::comm_event;
  switch (code) {
    case comm_event::kBreak:
      return "中断信号を受信";
    case comm_event::kCtsTimeout:
      return "CTSタイムアウト";
    case comm_event::kDsrTimeout:
      return "DSRタイムアウト";
    case comm_event::kFrame:
      return "フレーム エラー";
    case comm_event::kOverrun:
      return "ポート オーバーラン";
    case comm_event::kCdTimeout:
      return "CDタイムアウト";
    case comm_event::kRxOver:
      return "受信バッファ オーバーフロー";
    case comm_event::kRxParity:
      return "パリティ エラー";
    case comm_event::kTxFull:
      return "送信バッファがいっぱい";
    case comm_event::kDcb:
      return "予期しないDCBエラー";
    default:
      return "その他の通信エラー";
  }
}

}  // namespace boardlink::wire
