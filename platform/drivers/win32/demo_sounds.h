#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <mmreg.h>
#include <mmsystem.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drivers/demo/demo_board.h"

namespace platform::win32 {

// One sound file as the demo plays it.
struct DecodedSound {
  // 16-bit stereo at demo::kPlayRate; empty when the file cannot be played.
  std::vector<std::int16_t> samples;
  std::string problem;  // why it cannot be played, e.g. "no such file"
  // Sample frames the decoder produced, at the file's own rate, before any trimming.
  std::uint64_t decodedFrames = 0;
};

// The whole file decoded: MP3 through the system's ACM MPEG Layer-3 codec
// (msacm32; every Windows has one, Wine has winemp3.acm), the encoder's delay
// and padding taken off when a LAME tag tells them; 16-bit PCM WAV read as it is.
DecodedSound decodeSoundFile(const std::wstring& path);

// The board's sound files from a folder, heard through waveOut. Each file is
// decoded once, when a play first names it. A play's files go to the device
// as one buffer; the play is finished when waveOut has played it back, and
// never before its files' own length on `clock` has passed. A
// file that cannot be played plays as `silenceMs` of silence. Without an
// audio device the plays are silent and last their files' own time on `clock`.
class WaveOutSounds final : public demo::DemoSounds {
 public:
  WaveOutSounds(std::wstring folder, std::uint32_t silenceMs,
                std::function<std::uint64_t()> clockMs);
  ~WaveOutSounds() override;
  WaveOutSounds(const WaveOutSounds&) = delete;
  WaveOutSounds& operator=(const WaveOutSounds&) = delete;

  sim::FileSound soundOf(std::string_view file) override;
  // Says what went to the device: each file's sample frames in the play format.
  std::string start(std::string_view list) override;
  bool finished() override;
  std::string describe() const override;

  // Whether waveOut took the plays (false: no device, silent).
  bool heard() const { return device_ != nullptr; }
  // Sample frames of the play format handed to the device (or to silence), per file, in order.
  struct Submitted {
    std::string file;
    std::uint64_t frames = 0;
  };
  const std::vector<Submitted>& submitted() const { return submitted_; }
  // Why there is no device, empty when there is one.
  const std::string& deviceProblem() const { return deviceProblem_; }

 private:
  const DecodedSound& sound(std::string_view file);
  void finishPlay();

  std::wstring folder_;
  std::uint32_t silenceMs_;
  std::function<std::uint64_t()> clockMs_;
  std::map<std::string, DecodedSound, std::less<>> sounds_;
  HWAVEOUT device_ = nullptr;
  std::string deviceProblem_;
  WAVEHDR header_{};
  std::vector<std::int16_t> buffer_;
  bool playing_ = false;
  std::uint64_t endMs_ = 0;
  std::vector<Submitted> submitted_;
};

}  // namespace platform::win32
