// route-announcer-demo: the program with a demo board in its own process
// instead of one on port 3, for trying it without the hardware. The route,
// the window and the line's rules are the program's own; only port 3 differs.

#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/form1.h"
#include "common/text.h"
#include "demo/demo_board.h"
#include "demo/demo_options.h"
#include "demo/demo_sounds.h"
#include "demo/windows/wave_out.h"
#include "i18n/catalog.h"
#include "platform/api/exit_status.h"
#include "platform/drivers/win32/win32_platform.h"
#include "platform/host/steady_clock.h"
#include "platform/os/windows/wide_text.h"
#include "version.h"

namespace {

using platform::win32::toUtf8;
using platform::win32::toWide;
using platform::win32::Win32Platform;

// What the window's caption gets, so that nobody takes the demo for a board.
constexpr const char* kCaptionMark = i18n::markText(" (demo: no board, the PC plays it)");
// ... and so that nobody waits for sound that cannot come.
constexpr const char* kSilentCaptionMark =
    i18n::markText(" (demo: no board, the PC plays it; no sound: no audio device)");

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
class DemoPort final : public platform::PortDriver {
 public:
  std::unique_ptr<std::FILE, FileCloser> transcript;
  // The board plays through the sounds: declared after them, released before.
  std::unique_ptr<demo::FolderSounds> sounds;
  std::unique_ptr<demo::DemoBoard> board;
  // Why the sounds are not heard, in the user's language (the transcript says it in English).
  std::string noSound;

  platform::Problem open(int commPort, const platform::LineSettings& settings) override {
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

// The demo board as the setup asks, or null with `problem` (a transcript that
// cannot be written, a folder that is none).
std::unique_ptr<DemoPort> makeDemoPort(const demo::DemoSetup& setup, std::string& problem) {
  auto port = std::make_unique<DemoPort>();
  demo::DemoBoard::TranscriptOut transcript;
  if (!setup.transcriptPath.empty()) {
    port->transcript.reset(_wfopen(toWide(setup.transcriptPath).c_str(), L"wb"));
    if (!port->transcript) {
      problem = i18n::trFormat("the transcript %s cannot be written",
                               {platform::text::quotedPath(setup.transcriptPath)});
      return nullptr;
    }
    std::FILE* file = port->transcript.get();
    // Flushed at once: the program ends by _Exit, and a reader follows the route as it goes.
    transcript = [file](const std::string& lines) {
      std::fwrite(lines.data(), 1, lines.size(), file);
      std::fflush(file);
    };
  }
  std::wstring folder = toWide(setup.soundsDir);
  if (!folder.empty() && !isFolder(folder)) {
    problem = i18n::trFormat("--sounds: %s is not a folder",
                             {platform::text::quotedPath(setup.soundsDir)});
    return nullptr;
  }
  if (folder.empty() && setup.sampleVoices) {
    folder = programFolder() + toWide(demo::kSampleVoicesFolder);
    if (!isFolder(folder)) {
      folder.clear();
    }
  }
  if (!folder.empty()) {
    demo::windows::WaveOutDevice::NoDevice noDevice;
    std::unique_ptr<demo::AudioDevice> device = demo::windows::WaveOutDevice::open(noDevice);
    port->noSound = noDevice.shown;
    auto decode = [folder](std::string_view file) {
      return demo::windows::decodeSoundFile(folder + L"\\" + toWide(file));
    };
    port->sounds = std::make_unique<demo::FolderSounds>(toUtf8(folder), decode, std::move(device),
                                                        noDevice.english, setup.board.msPerFile,
                                                        platform::steadyMs);
  }
  port->board = std::make_unique<demo::DemoBoard>(setup.board, setup.keyHoldMs, platform::steadyMs,
                                                  port->sounds.get(), std::move(transcript));
  return port;
}

// On the console when there is one, else in a box (Win32Platform::tell).
int usageError(const std::string& why) {
  Win32Platform::tell("route-announcer-demo: " + why + "\n\n" + demo::demoUsage(), true);
  return platform::exit_status::kPortOrArguments;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.push_back(toUtf8(argv[i]));
  }
  const demo::DemoCommand command = demo::readDemoCommand(args);
  switch (command.action) {
    case demo::DemoCommand::Action::Help:
      Win32Platform::tell(demo::demoUsage(), false);
      return platform::exit_status::kDone;
    case demo::DemoCommand::Action::Version:
      Win32Platform::tell(std::string("route-announcer-demo ") + project::kVersion + "\n", false);
      return platform::exit_status::kDone;
    case demo::DemoCommand::Action::Wrong:
      return usageError(command.error);
    case demo::DemoCommand::Action::Run:
      break;
  }
  const demo::DemoSetup& setup = command.setup;
  std::string problem;
  std::unique_ptr<DemoPort> port = makeDemoPort(setup, problem);
  if (!port) {
    return usageError(problem);
  }
  const bool silenced = port->sounds && !port->sounds->heard();
  if (silenced) {
    // Where a user started from a console or a script looks; the caption says it too.
    const std::string notice =
        // TRANSLATORS: why the audio device cannot be used.
        i18n::trFormat("route-announcer-demo: sound cannot be played: %s\n", {port->noSound});
    std::fwrite(notice.data(), 1, notice.size(), stderr);
    std::fflush(stderr);
  }
  demo::DemoBoard* board = port->board.get();
  const std::unique_ptr<Win32Platform> made = Win32Platform::withPort(
      std::move(port), [board](int sensor) { board->pressKey(sensor); },
      std::string(i18n::tr(silenced ? kSilentCaptionMark : kCaptionMark)));
  Win32Platform& platform = *made;
  if (setup.displayScreen) {
    if (const std::string noDisplay = platform.addPassengerDisplay(*setup.displayScreen);
        !noDisplay.empty()) {
      Win32Platform::tell("route-announcer-demo: " + noDisplay + "\n", true);
      return platform::exit_status::kPortOrArguments;
    }
  }
  app::Form1 form(platform.window(), platform.serial());
  return platform.run(form, app::Form1::layout());
}
