#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Where the board's audio goes: the desktop's sound server, a WAV file, or nowhere.
// Samples are in the output format of sound_files.h (16-bit stereo, 44100 Hz).
namespace sim {

// A play's audio, made when the output first needs it: decoding is left to
// the output, so that it never holds up the board's answer.
using MakeAudio = std::function<std::vector<std::int16_t>()>;

class AudioOut {
 public:
  virtual ~AudioOut() = default;
  // Starts the audio that `make` gives now, cutting short a play still going on.
  // `make` may run on another thread, and not at all for an output that plays nothing.
  virtual void play(std::uint64_t id, MakeAudio make) = 0;
  // A descriptor that becomes readable when a play has been heard to its end,
  // then finished() names it; -1 when this output cannot tell (the board then
  // times the end itself). Plays cut short are not reported.
  virtual int readyFd() const { return -1; }
  virtual std::vector<std::uint64_t> finished() { return {}; }
  // Waits until every play handed over so far has been made and written
  // (an output that keeps up at once, or plays in real time, returns at once).
  virtual void drain() {}
  virtual std::string describe() const = 0;
};

// The sound server through PulseAudio's simple API (PipeWire serves it too).
// nullptr, with `error` saying why, when none can be reached.
std::unique_ptr<AudioOut> openSoundServer(std::string& error);
std::unique_ptr<AudioOut> openNullOut();
// One WAV file holding every play one after another, its header kept up to
// date after each so that it can be read while the board runs. Only a
// regular file (or a new one) is taken: a FIFO or device is refused.
std::unique_ptr<AudioOut> openWavOut(const std::string& path, std::string& error);

}  // namespace sim
