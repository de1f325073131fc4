#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"
#include "platform/drivers/demo/demo_board.h"
#include "platform/drivers/win32/demo_sounds.h"
#include "platform/drivers/win32/win32_platform_impl.h"
#include "platform/host/steady_clock.h"
#include "platform/os/windows/wide_text.h"

namespace platform::win32 {
namespace {

// The folder the exe is in, with a trailing backslash.
std::wstring programFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (got < path.size()) {
      path.resize(got);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The demo board with what it plays through and writes to, as one port driver.
class DemoPort final : public PortDriver {
 public:
  std::unique_ptr<std::FILE, FileCloser> transcript;
  // The board plays through the sounds: declared after them, released before.
  std::unique_ptr<WaveOutSounds> sounds;
  std::unique_ptr<demo::DemoBoard> board;

  Problem open(int commPort, const LineSettings& settings) override {
    return board->open(commPort, settings);
  }
  void close() override { board->close(); }
  bool isOpen() const override { return board->isOpen(); }
  Device device() const override { return board->device(); }
  Look look() override { return board->look(); }
  std::string read(std::size_t most) override { return board->read(most); }
  void write(std::string_view bytes) override { board->write(bytes); }
  bool tellActivity(std::function<void()> listener) override {
    return board->tellActivity(std::move(listener));
  }
};

}  // namespace

std::unique_ptr<Win32Platform> Win32Platform::withDemoBoard(const demo::DemoSetup& setup,
                                                            std::string& problem) {
  auto parts = std::make_unique<DemoPort>();
  demo::DemoBoard::TranscriptOut transcript;
  if (!setup.transcriptPath.empty()) {
    parts->transcript.reset(_wfopen(toWide(setup.transcriptPath).c_str(), L"wb"));
    if (!parts->transcript) {
      problem = "the transcript " + text::quotedPath(setup.transcriptPath) + " cannot be written";
      return nullptr;
    }
    std::FILE* file = parts->transcript.get();
    // Flushed at once: the program ends by _Exit, and a reader follows the route as it goes.
    transcript = [file](const std::string& lines) {
      std::fwrite(lines.data(), 1, lines.size(), file);
      std::fflush(file);
    };
  }
  std::wstring sounds = toWide(setup.soundsDir);
  if (!sounds.empty() && !isFolder(sounds)) {
    problem = "--sounds: " + text::quotedPath(setup.soundsDir) + " is not a folder";
    return nullptr;
  }
  if (sounds.empty() && setup.sampleVoices) {
    sounds = programFolder() + toWide(demo::kSampleVoicesFolder);
    if (!isFolder(sounds)) {
      sounds.clear();
    }
  }
  if (!sounds.empty()) {
    parts->sounds = std::make_unique<WaveOutSounds>(sounds, setup.board.msPerFile, steadyMs);
  }
  parts->board = std::make_unique<demo::DemoBoard>(setup.board, setup.keyHoldMs, steadyMs,
                                                   parts->sounds.get(), std::move(transcript));
  demo::DemoBoard* board = parts->board.get();
  std::unique_ptr<Win32Platform> platform(new Win32Platform(std::move(parts)));
  platform->impl_->native.onSensorKeys([board](int sensor) { board->pressKey(sensor); });
  platform->impl_->captionMark = demo::kCaptionMark;
  return platform;
}

}  // namespace platform::win32
