// sva7-sim: the SVA7 board on a pseudo-terminal, for running route-announcer
// without the hardware. This file reads the command line and picks what runs:
// the sound check, or the simulator with its sounds and transcript.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/catalog.h"
#include "tools/sound/sound_check.h"
#include "tools/sound/sound_playback.h"
#include "tools/sva7-sim/fatal.h"
#include "tools/sva7-sim/keyboard.h"
#include "tools/sva7-sim/options.h"
#include "tools/sva7-sim/simulator.h"
#include "tools/sva7-sim/sink.h"

namespace sim {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int simulate(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const ParsedOptions parsed = parseOptions(args);
  if (!parsed.options) {
    std::fprintf(stderr, "sva7-sim: %s\n\n%.*s", parsed.error.c_str(),
                 static_cast<int>(usage().size()), usage().data());
    return kExitUsage;
  }
  const SimOptions& options = *parsed.options;
  if (options.help) {
    std::fwrite(usage().data(), 1, usage().size(), stdout);
    return kExitOk;
  }

  if (!options.checkSoundsDir.empty()) {
    struct stat info {};
    if (stat(options.checkSoundsDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      std::fputs(
          i18n::trFormat("sva7-sim: --check-sounds: %s is not a folder\n", {options.checkSoundsDir})
              .c_str(),
          stderr);
      return kExitFailure;
    }
    SoundFolder folder(options.checkSoundsDir);
    const SoundCheck check = checkSounds(folder);
    std::fputs(check.report.c_str(), stdout);
    return check.complete ? kExitOk : kExitFailure;
  }
  std::unique_ptr<SoundPlayback> sounds;
  if (!options.soundsDir.empty()) {
    struct stat info {};
    std::string error;
    if (stat(options.soundsDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      error = i18n::trFormat("--sounds: %s is not a folder", {options.soundsDir});
    } else {
      sounds = SoundPlayback::open(options.soundsDir, options.audioOut, error);
    }
    if (!sounds) {
      std::fprintf(stderr, "sva7-sim: %s\n", error.c_str());
      return kExitFailure;
    }
  }

  Sink out(STDOUT_FILENO, "stdout", false);
  std::unique_ptr<Sink> file;
  if (!options.transcriptPath.empty()) {
    std::string error;
    file = openTranscript(options.transcriptPath, error);
    if (!file) {
      std::fprintf(stderr, "sva7-sim: --transcript: %s\n", error.c_str());
      return kExitFailure;
    }
  }
  Sink& transcript = file ? *file : out;
  int status = kExitOk;
  try {
    Simulator simulator(options, out, transcript, std::move(sounds));
    simulator.open();
    const Keyboard keyboard;
    status = simulator.run(keyboard);
  } catch (const Stopped&) {
    status = kExitOk;  // as for any stop signal; the transcript could not say so
  } catch (const Fatal& fatal) {
    std::fprintf(stderr, "sva7-sim: %s\n", fatal.message.c_str());
    status = kExitFailure;
  }
  if (out.failed() || transcript.failed()) {
    status = kExitFailure;
  }
  return status;
}

}  // namespace
}  // namespace sim

int main(int argc, char** argv) {
  try {
    return sim::simulate(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs(i18n::tr("sva7-sim: out of memory\n"), stderr);
    return sim::kExitFailure;
  }
}
