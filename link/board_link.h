#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link/form1_state.h"
#include "link/wire_protocol.h"
#include "platform/serial_control.h"
#include "platform/window_services.h"

namespace boardlink {

inline constexpr std::string_view kStartupFailureTitle = "ＳＶＡ７起動失敗";
inline constexpr std::string_view kNoAnswerPrompt =
    "SVA7ボードの応答を確認できません。\r\n"
    "電源、ケーブル、ポート番号、スピード設定などを調べてみてください。";
inline constexpr std::string_view kNoSensorAnswerPrompt =
    "SVA7ボードがセンサーコマンドに応答しませんでした\r\n";
inline constexpr std::string_view kPlayRefusedPrompt = "プレイコマンドが通りません";

// Time limits of the exchange, in milliseconds.
inline constexpr std::int32_t kStartupAnswerLimitMs = 1000;
inline constexpr std::uint32_t kAckLimitMs = 500;
inline constexpr std::uint32_t kPollMs = 10;
// Failed play attempts before the program gives up: six commands at most.
inline constexpr int kMaxPlayFailures = 5;

// The link to the board: the receive path that splits the board's traffic into
// sensor reports and response lines, and the command side that opens the port,
// runs the start-up handshake and has files played. It works on the window's
// state record and reaches the port and the window only through the platform.
class BoardLink {
 public:
  BoardLink(Form1State& state, platform::WindowServices& window, platform::SerialControl& MSComm1);

  // Handler of the serial control's notifications. Received bytes 0xC0 to 0xCF
  // are sensor reports, all others go to RxBuffer; then at most one line is
  // taken from RxBuffer into ResponseLine. Line errors are shown in a message box.
  void MSComm1_OnComm();

  // Opens port 3 and checks that the board answers "SENSORMODE 0" and then
  // "SENSORMODE 1", each within 1000 ms. Returns only when both were answered,
  // with ResponseReady still true; otherwise shows why and ends the program
  // with status 1.
  void Inizialize_sva7();

  // Sends "PLAY <list>" until the board accepts it within 500 ms, six times at
  // most, then waits without a limit for the line that ends playback. Returns
  // when playback has ended; after six failed attempts shows a message box and
  // ends the program with status 1.
  void Play_list(std::string_view list);

 private:
  void Show_sensor(std::uint8_t value);
  // True when a complete line became ready within limitMs (ResponseReady is left set).
  bool Wait_response(std::int32_t limitMs);
  // 1 accepted, 0 nothing within 500 ms (or an unreadable refusal), else the
  // refusal's error number negated.
  std::int16_t Wait_ack();
  void takeLine();
  // ResponseReady, after taking a complete line still waiting in RxBuffer.
  bool responseReady();
  void failStartup(std::string_view prompt);
  std::uint32_t elapsedSince(std::uint32_t startTick);

  Form1State& state_;
  platform::WindowServices& window_;
  platform::SerialControl& MSComm1_;
  // RxBuffer holds no line feed before this offset, so a long line that is
  // still arriving is not searched again from its start on every event.
  std::size_t rxScanned_ = 0;
};

}  // namespace boardlink
