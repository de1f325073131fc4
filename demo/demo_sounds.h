#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "demo/demo_board.h"

namespace demo {

// One sound file as the demo plays it.
struct DecodedSound {
  // In the play format of sva7/sound (16-bit stereo, 44100 Hz); empty when
  // the file cannot be played.
  std::vector<std::int16_t> samples;
  std::string problem;  // why it cannot be played, e.g. "no such file"
};

// Where the demo's audio is heard: one play at a time, polled.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Starts `samples` (play format), which stay alive and unchanged until
  // stop(). False when the device no longer takes sound.
  virtual bool play(const std::vector<std::int16_t>& samples) = 0;
  // Whether the play last started has been played back.
  virtual bool done() = 0;
  // Cuts short a play still going on and lets go of its samples.
  virtual void stop() = 0;
  // "waveOut"
  virtual std::string name() const = 0;
};

// The board's sound files of one folder, heard on an audio device. Each file
// is decoded once, when a play first names it; a name with a path in it
// (a separator, a drive's colon, "..") is refused and nothing of it is read.
// A play's files go to the device one after another as one buffer; the play
// is finished when the device has played it back, and never before its
// files' own length on the clock has passed. A file that cannot be played
// plays as `silenceMs` of silence. Without a device, or once it stops taking
// sound, the plays are silent and last their files' own time on the clock.
class FolderSounds final : public DemoSounds {
 public:
  // Decodes a plain file name of the folder.
  using Decode = std::function<DecodedSound(std::string_view file)>;

  // `device` may be null, with `deviceProblem` saying why there is none.
  FolderSounds(std::string folder, Decode decode, std::unique_ptr<AudioDevice> device,
               std::string deviceProblem, std::uint32_t silenceMs, DemoBoard::Clock clock);
  ~FolderSounds() override;
  FolderSounds(const FolderSounds&) = delete;
  FolderSounds& operator=(const FolderSounds&) = delete;

  sim::FileSound soundOf(std::string_view file) override;
  // Says what went to the device: each file's sample frames in the play format.
  std::string start(std::string_view list) override;
  bool finished() override;
  std::string describe() const override;

  // Whether the plays are heard (false: no device, or it stopped taking sound).
  bool heard() const { return device_ != nullptr; }
  // Why they are not heard, empty while they are.
  const std::string& deviceProblem() const { return deviceProblem_; }

 private:
  const DecodedSound& sound(std::string_view file);
  void finishPlay();

  std::string folder_;
  Decode decode_;
  std::unique_ptr<AudioDevice> device_;
  std::string deviceProblem_;
  std::uint32_t silenceMs_;
  DemoBoard::Clock clock_;
  std::map<std::string, DecodedSound, std::less<>> sounds_;
  std::vector<std::int16_t> buffer_;
  bool playing_ = false;
  std::uint64_t endMs_ = 0;
};

// Whether `file` names a file of the folder itself and nothing outside it.
bool isPlainFileName(std::string_view file);

}  // namespace demo
