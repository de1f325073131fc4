#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <mmreg.h>
#include <mmsystem.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo_sounds.h"

namespace demo::windows {

// The whole file decoded into the play format: MP3 through the system's ACM
// MPEG Layer-3 codec (msacm32; every Windows has one, Wine has winemp3.acm),
// the encoder's delay and padding taken off when a LAME tag tells them; WAV
// as sva7-sim reads it.
DecodedSound decodeSoundFile(const std::wstring& path);

// The system's default audio output through waveOut, polled: no callback and no thread.
class WaveOutDevice final : public AudioDevice {
 public:
  // Why there is no device to play on: in English for the transcript, and in the
  // reader's language for the user.
  struct NoDevice {
    std::string english;
    std::string shown;
  };
  // Null with `problem` set when there is no device to play on.
  static std::unique_ptr<WaveOutDevice> open(NoDevice& problem);
  ~WaveOutDevice() override;
  WaveOutDevice(const WaveOutDevice&) = delete;
  WaveOutDevice& operator=(const WaveOutDevice&) = delete;

  bool play(const std::vector<std::int16_t>& samples) override;
  bool done() override;
  void stop() override;
  std::string name() const override { return "waveOut"; }

 private:
  explicit WaveOutDevice(HWAVEOUT device);

  HWAVEOUT device_;
  WAVEHDR header_{};
};

}  // namespace demo::windows
