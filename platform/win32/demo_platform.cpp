/*
 * Puts a simulated board behind the Win32 platform in place of a serial device. The board is built
 * with a steady clock and, where the setup asks for them, a transcript file and sounds; then the
 * serial side and the window's sensor keys are pointed at it.
 */
#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/demo/demo_board.h"
#include "platform/text.h"
#include "platform/win32/demo_sounds.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_platform_impl.h"

namespace platform::win32 {

namespace {

std::uint64_t steadyMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

struct DemoParts {
  std::unique_ptr<std::FILE, FileCloser> transcript;
  // The board plays through the sounds: declared after them, released before.
  std::unique_ptr<WaveOutSounds> sounds;
  std::unique_ptr<demo::DemoBoard> board;
};

// Returns an empty string on success, else the reason. The one failure returns before impl_ is
// touched.
std::string Win32Platform::useDemoBoard(const demo::DemoSetup& setup) {
  auto parts = std::make_unique<DemoParts>();
  demo::DemoBoard::TranscriptOut transcript;
  if (!setup.transcriptPath.empty()) {
    parts->transcript.reset(_wfopen(toWide(setup.transcriptPath).c_str(), L"wb"));
    if (!parts->transcript) {
      return "the transcript " + text::quotedPath(setup.transcriptPath) + " cannot be written";
    }
    std::FILE* file = parts->transcript.get();
    // Flushed at once: the program ends by _Exit, and a reader follows the route as it goes.
    transcript = [file](const std::string& lines) {
      std::fwrite(lines.data(), 1, lines.size(), file);
      std::fflush(file);
    };
  }
  if (!setup.soundsDir.empty()) {
    parts->sounds =
        std::make_unique<WaveOutSounds>(toWide(setup.soundsDir), setup.board.msPerFile, steadyMs);
  }
  parts->board = std::make_unique<demo::DemoBoard>(setup.board, setup.keyHoldMs, steadyMs,
                                                   parts->sounds.get(), std::move(transcript));
  // The serial side and the key handler keep this plain pointer. It stays valid after release()
  // below, which hands over ownership without moving the board.
  demo::DemoBoard* board = parts->board.get();
  impl_->serial.useDemoBoard(board);
  impl_->window.onSensorKeys([board](int sensor) { board->pressKey(sensor); });
  impl_->captionMark = demo::kCaptionMark;
  // The deleter is created here, where DemoParts is a complete type, so code that destroys demo
  // need not know its definition.
  impl_->demo = {parts.release(), [](DemoParts* gone) { delete gone; }};
  return {};
}

}  // namespace platform::win32
