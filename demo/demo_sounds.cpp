#include "demo/demo_sounds.h"

#include "common/text.h"
#include "sva7/sound/sound_format.h"

namespace demo {

bool isPlainFileName(std::string_view file) {
  // No separator of either system, no drive ("C:x"), no way up or out: a
  // play list comes over the line, and may name anything.
  return !file.empty() && file.find_first_of("/\\:") == std::string_view::npos &&
         file.find("..") == std::string_view::npos && file != ".";
}

FolderSounds::FolderSounds(std::string folder, Decode decode, std::unique_ptr<AudioDevice> device,
                           std::string deviceProblem, std::uint32_t silenceMs,
                           DemoBoard::Clock clock)
    : folder_(std::move(folder)),
      decode_(std::move(decode)),
      device_(std::move(device)),
      deviceProblem_(device_ ? std::string() : std::move(deviceProblem)),
      silenceMs_(silenceMs),
      clock_(std::move(clock)) {}

FolderSounds::~FolderSounds() {
  finishPlay();
}

const DecodedSound& FolderSounds::sound(std::string_view file) {
  auto found = sounds_.find(file);
  if (found == sounds_.end()) {
    DecodedSound decoded;
    if (isPlainFileName(file)) {
      decoded = decode_(file);
    } else {
      decoded.problem = "not a file name of the folder";
    }
    found = sounds_.emplace(std::string(file), std::move(decoded)).first;
  }
  return found->second;
}

sim::FileSound FolderSounds::soundOf(std::string_view file) {
  const DecodedSound& decoded = sound(file);
  if (decoded.samples.empty()) {
    return {.ms = std::nullopt, .why = decoded.problem};
  }
  return {.ms = sim::msOfOutputFrames(decoded.samples.size() / sim::kOutputChannels), .why = {}};
}

std::string FolderSounds::start(std::string_view list) {
  finishPlay();
  buffer_.clear();
  std::string remark = device_ ? "to " + device_->name() + ":" : "silently:";
  for (const std::string_view file : sim::splitList(list)) {
    const DecodedSound& decoded = sound(file);
    const std::size_t before = buffer_.size();
    if (decoded.samples.empty()) {
      buffer_.resize(before + sim::outputFramesIn(silenceMs_) * sim::kOutputChannels, 0);
    } else {
      buffer_.insert(buffer_.end(), decoded.samples.begin(), decoded.samples.end());
    }
    const std::uint64_t frames = (buffer_.size() - before) / sim::kOutputChannels;
    remark += (remark.back() == ':' ? " " : ", ") + std::string(file) + " " +
              std::to_string(frames) + (decoded.samples.empty() ? " frames of silence" : " frames");
  }
  playing_ = true;
  endMs_ = clock_() + sim::msOfOutputFrames(buffer_.size() / sim::kOutputChannels);
  if (device_ && !buffer_.empty() && !device_->play(buffer_)) {
    // The device has gone: this play and the rest are silent, on the clock.
    device_->stop();
    device_.reset();
    deviceProblem_ = "the audio device stopped taking sound: the rest plays silently";
    remark += "; " + deviceProblem_;
  }
  return remark;
}

bool FolderSounds::finished() {
  if (!playing_) {
    return true;
  }
  // Never before the files' own length: an audio clock that runs a little
  // fast (a sound server's) must not make the board end a play early.
  const bool deviceDone = !device_ || buffer_.empty() || device_->done();
  const bool done = deviceDone && clock_() >= endMs_;
  if (done) {
    finishPlay();
  }
  return done;
}

void FolderSounds::finishPlay() {
  if (device_ && playing_) {
    device_->stop();
  }
  playing_ = false;
}

std::string FolderSounds::describe() const {
  const std::string where = "sounds from " + platform::text::quotedPath(folder_);
  return where + (device_ ? ", heard through " + device_->name() : ", " + deviceProblem_);
}

}  // namespace demo
