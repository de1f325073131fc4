#include "i18n/fixed_texts.h"

#include <array>
#include <utility>

#include "i18n/catalog.h"

namespace i18n {

namespace {

// Each fixed text with what it means in English. A catalogue renders the meaning in its
// language; the Japanese catalogue's rendering is the fixed text itself, so a Japanese
// reader is told nothing twice.
constexpr std::array<std::pair<std::string_view, const char*>, 16> kMeanings{{
    {"ＳＶＡ７起動失敗", markText("SVA7 start-up failed")},
    {"SVA7ボードの応答を確認できません。",
     markText("The SVA7 board's answer cannot be confirmed.")},
    {"電源、ケーブル、ポート番号、スピード設定などを調べてみてください。",
     markText("Check the power, the cable, the port number, the speed setting and so on.")},
    {"SVA7ボードがセンサーコマンドに応答しませんでした",
     markText("The SVA7 board did not answer the sensor command")},
    {"プレイコマンドが通りません", markText("The play command does not get through")},
    {"中断信号を受信", markText("Break signal received")},
    {"CTSタイムアウト", markText("CTS timeout")},
    {"DSRタイムアウト", markText("DSR timeout")},
    {"フレーム エラー", markText("Framing error")},
    {"ポート オーバーラン", markText("Port overrun")},
    {"CDタイムアウト", markText("CD timeout")},
    {"受信バッファ オーバーフロー", markText("Receive buffer overflow")},
    {"パリティ エラー", markText("Parity error")},
    {"送信バッファがいっぱい", markText("Transmit buffer full")},
    {"予期しないDCBエラー", markText("Unexpected DCB error")},
    {"その他の通信エラー", markText("Other communication error")},
}};

// The reader's rendering of one line's meaning; empty when the line is not a fixed text or
// the rendering is the line itself.
std::string_view meaningOfLine(std::string_view line) {
  for (const auto& [fixed, english] : kMeanings) {
    if (line == fixed) {
      const std::string_view rendered = tr(english);
      return rendered == fixed ? std::string_view{} : rendered;
    }
  }
  return {};
}

}  // namespace

std::string meaningOf(std::string_view fixed) {
  std::string meaning;
  while (!fixed.empty()) {
    const std::size_t end = fixed.find('\n');
    std::string_view line = fixed.substr(0, end);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (const std::string_view part = meaningOfLine(line); !part.empty()) {
      if (!meaning.empty()) {
        meaning += '\n';
      }
      meaning += part;
    }
    fixed = end == std::string_view::npos ? std::string_view{} : fixed.substr(end + 1);
  }
  return meaning;
}

}  // namespace i18n
