#include "tools/sound_playback.h"

#include <algorithm>
#include <vector>

#include "tools/sound_check.h"

namespace sim {

std::unique_ptr<SoundPlayback> SoundPlayback::open(std::string dir, std::string_view output,
                                                   std::string& error) {
  std::unique_ptr<AudioOut> out;
  std::string fallback;
  if (output == "default") {
    std::string why;
    out = openSoundServer(why);
    if (!out) {
      fallback = "no sound server (" + why + "), so the board plays silently";
      out = openNullOut();
    }
  } else if (output == "null") {
    out = openNullOut();
  } else if (output.starts_with("wav:")) {
    out = openWavOut(std::string(output.substr(4)), error);
  } else {
    error = "unknown audio output " + std::string(output);
  }
  if (!out) {
    return nullptr;
  }
  std::unique_ptr<SoundPlayback> playback(new SoundPlayback(std::move(dir), std::move(out)));
  playback->fallback_ = std::move(fallback);
  return playback;
}

void SoundPlayback::attach(BoardOptions& board) {
  silenceMs_ = board.msPerFile;
  board.soundOf = [this](std::string_view file) {
    const LoadedSound& loaded = folder_.get(file);
    if (loaded.sound) {
      return FileSound{.ms = loaded.sound->ms(), .why = {}};
    }
    return FileSound{.ms = std::nullopt, .why = loaded.problem + " (" + loaded.path + ")"};
  };
  board.playbackEndsWhenTold = out_->readyFd() >= 0;
}

void SoundPlayback::start(std::uint64_t nowMs, std::string_view list) {
  std::vector<std::int16_t> samples;
  soundMs_ = 0;
  for (const std::string_view file : splitList(list)) {
    const LoadedSound& loaded = folder_.get(file);
    const std::vector<std::int16_t> quiet =
        loaded.sound ? std::vector<std::int16_t>() : silence(silenceMs_);
    const std::vector<std::int16_t>& part = loaded.sound ? loaded.sound->samples : quiet;
    samples.insert(samples.end(), part.begin(), part.end());
    soundMs_ += loaded.sound ? loaded.sound->ms() : silenceMs_;
  }
  startMs_ = nowMs;
  out_->play(++playId_, std::move(samples));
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
         (fallback_.empty() ? "" : ": " + fallback_);
}

}  // namespace sim
