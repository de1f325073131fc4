#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/form1_state.h"
#include "link/wire_protocol.h"
#include "platform/api/serial_control.h"
#include "platform/api/window_services.h"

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
inline constexpr std::int32_t kAckLimitMs = 500;
// A pass of a wait is one pump and a 10 ms sleep. One that took longer than
// this (the process was stopped, the machine suspended) may have left an answer
// unread in the driver, so the wait reads and tests once more before it gives up.
inline constexpr std::int32_t kLatePassMs = 100;
inline constexpr std::uint32_t kPollMs = 10;
// Commands sent for one play before the program gives up.
inline constexpr int kPlayAttempts = 6;

// What the receive path keeps. The board's lines are a few bytes long and the
// command side reads every line waiting in each pass of a wait, so these are
// only reached by a board that talks unasked or sends text without line feeds.
// Complete lines waiting to be read; beyond it the oldest is dropped.
inline constexpr std::size_t kMaxWaitingLines = 64;
// Bytes of one line, line feed not counted. A longer line keeps its last
// kMaxLineBytes bytes: the end of a line is where an answer follows noise.
inline constexpr std::size_t kMaxLineBytes = 1024;

// What the receive path and the command side threw away, counted for the tests.
struct DroppedCounts {
  // Complete lines dropped because kMaxWaitingLines were already waiting.
  std::uint64_t overflowLines = 0;
  // Bytes cut from the front of lines longer than kMaxLineBytes.
  std::uint64_t overflowBytes = 0;
  // Complete lines still unread when a command was written: they came before
  // the command, so they are not its answer.
  std::uint64_t staleLines = 0;
  friend bool operator==(const DroppedCounts&, const DroppedCounts&) = default;
};

// The link to the board: the receive path that splits the board's traffic into
// sensor reports and response lines, and the command side that opens the port,
// runs the start-up handshake and has files played. It works on the window's
// state record and reaches the port and the window only through the platform.
class BoardLink {
 public:
  BoardLink(Form1State& state, platform::WindowServices& window, platform::SerialControl& MSComm1);

  // Handler of the serial control's notifications. Received bytes 0xC0 to 0xCF
  // are sensor reports, all others are cut into lines: the first goes to
  // ResponseLine when that is free, the rest wait in WaitingLines, and the text
  // after the last line feed stays in RxBuffer. Line errors are shown in a
  // message box.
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

  // The board has accepted the last play command written ("+"); false again
  // once another command is written. The sensor reports the board sent before
  // its acceptance have been taken in by then.
  bool playAccepted() const { return playAccepted_; }

  const DroppedCounts& dropped() const { return dropped_; }

 private:
  void Show_sensor(std::uint8_t value);
  // True when a complete line became ready within limitMs (ResponseReady is left set).
  bool Wait_response(std::int32_t limitMs);
  // 1 accepted, 0 nothing within 500 ms (or an unreadable refusal), else the
  // refusal's error number negated.
  std::int16_t Wait_ack();
  // Cuts `text` (sensor reports already taken out) into lines.
  void receiveText(std::string_view text);
  void completeLine(std::string_view tail);
  void trimRxBuffer();
  // Clears ResponseReady and drops the complete lines not yet read, then writes.
  void writeCommand(std::string_view command);
  // ResponseReady, after moving the oldest waiting line into ResponseLine when
  // the last one has been read.
  bool responseReady();
  // Tests the lines that are ready for an answer to a play, in order.
  std::optional<std::int16_t> takeAck();
  void failStartup(std::string_view prompt);
  std::uint32_t elapsedSince(std::uint32_t startTick);

  Form1State& state_;
  platform::WindowServices& window_;
  platform::SerialControl& MSComm1_;
  DroppedCounts dropped_;
  bool playAccepted_ = false;
  // The labels' captions, built in place at each sensor report.
  std::string label1Caption_;
  std::string label2Caption_;
};

}  // namespace boardlink
