#include "tools/sound/sound_playback.h"

#include <algorithm>
#include <new>
#include <vector>

#include "i18n/catalog.h"
#include "tools/sound/sound_check.h"

namespace sim {

std::unique_ptr<SoundPlayback> SoundPlayback::open(std::string dir, std::string_view output,
                                                   std::string& error) {
  std::unique_ptr<AudioOut> out;
  std::string noServer;
  if (output == "default") {
    out = openSoundServer(noServer);
    if (!out) {
      out = openNullOut();
    }
  } else if (output == "null") {
    out = openNullOut();
  } else if (output.starts_with("wav:")) {
    out = openWavOut(std::string(output.substr(4)), error);
  } else {
    error = i18n::trFormat("unknown audio output %s", {output});
  }
  if (!out) {
    return nullptr;
  }
  std::unique_ptr<SoundPlayback> playback(new SoundPlayback(std::move(dir), std::move(out)));
  playback->noServer_ = std::move(noServer);
  return playback;
}

void SoundPlayback::attach(BoardOptions& board) {
  silenceMs_ = board.msPerFile;
  board.soundOf = [this](std::string_view file) {
    const LoadedSound& loaded = folder_.get(file);
    if (loaded.sound) {
      return FileSound{.ms = loaded.sound->ms(), .why = {}};
    }
    return FileSound{.ms = std::nullopt,
                     .why = loaded.problem.english() + " (" + loaded.path + ")"};
  };
  board.playbackEndsWhenTold = out_->readyFd() >= 0;
}

void SoundPlayback::start(std::uint64_t nowMs, std::string_view list) {
  // Only the paths and lengths are taken here, from what the headers said;
  // the files are decoded by the output, after the board has answered.
  struct Part {
    std::string path;  // empty: silence
    std::uint32_t ms = 0;
  };
  std::vector<Part> parts;
  soundMs_ = 0;
  for (const std::string_view file : splitList(list)) {
    const LoadedSound& loaded = folder_.get(file);
    const std::uint32_t ms = loaded.sound ? loaded.sound->ms() : silenceMs_;
    parts.push_back({.path = loaded.sound ? loaded.path : std::string(), .ms = ms});
    soundMs_ += ms;
  }
  startMs_ = nowMs;
  out_->play(++playId_, [parts = std::move(parts), decoded = decoded_] {
    // One play holds no more than one file may.
    constexpr std::size_t kMaxSamples =
        std::size_t{kMaxSoundSeconds} * kOutputRate * kOutputChannels;
    std::vector<std::int16_t> samples;
    try {
      for (const Part& part : parts) {
        std::vector<std::int16_t> audio;
        if (!part.path.empty()) {
          decoded->fetch_add(1);
          LoadedSound loaded = decodeFile(part.path);
          if (loaded.sound) {
            audio = std::move(loaded.sound->samples);
          }
        }
        // A file that cannot be decoded after all (or that changed) is as long as its headers said.
        if (part.path.empty() || audio.empty()) {
          audio = silence(part.ms);
        }
        const std::size_t room = kMaxSamples - std::min(kMaxSamples, samples.size());
        samples.insert(samples.end(), audio.begin(),
                       audio.begin() + static_cast<std::ptrdiff_t>(std::min(room, audio.size())));
      }
    } catch (const std::bad_alloc&) {
      // What did fit is played; the rest of the play is left out.
    }
    return samples;
  });
}

std::optional<std::string> SoundPlayback::finished(std::uint64_t nowMs) {
  const std::vector<std::uint64_t> ids = out_->finished();
  if (std::find(ids.begin(), ids.end(), playId_) == ids.end()) {
    return std::nullopt;
  }
  return "audio played to its end after " + secondsText(nowMs - startMs_) + " (its files " +
         secondsText(soundMs_) + ")";
}

std::string SoundPlayback::describe() const {
  return "sounds from " + folder_.dir() + " to " + out_->describe() +
         (noServer_.empty() ? ""
                            : ": no sound server (" + noServer_ + "), so the board plays silently");
}

std::string SoundPlayback::fallback() const {
  if (noServer_.empty()) {
    return {};
  }
  // TRANSLATORS: the sound server's own words for why it cannot be reached.
  return i18n::trFormat("no sound server (%s), so the board plays silently", {noServer_});
}

}  // namespace sim
