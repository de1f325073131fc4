#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The board's sound files read from a folder: MP3 through libmpg123, WAV by
// hand. Everything is turned into one output format so that the files of a
// play can go out one after another on one stream.
namespace sim {

inline constexpr std::uint32_t kOutputRate = 44100;
inline constexpr std::uint32_t kOutputChannels = 2;
// What one file may claim. Longer files are refused rather than held in
// memory (600 s is about 100 MB in the output format); larger files, more
// channels or other rates are refused before anything of them is read.
inline constexpr std::uint32_t kMaxSoundSeconds = 600;
inline constexpr std::uint32_t kMaxSoundChannels = 8;
inline constexpr std::uint32_t kMinSoundRate = 1000;
inline constexpr std::uint32_t kMaxSoundRate = 192000;
inline constexpr std::uint64_t kMaxSoundFileBytes = std::uint64_t{256} << 20;
// A WAV's headers are read chunk by chunk up to its audio; one that needs more
// chunks than this (real files have a handful) is refused, so that a file of
// millions of empty chunks costs no more than a real one.
inline constexpr std::uint32_t kMaxWavChunks = 64;

struct Sound {
  std::string format;  // "MP3" or "WAV"
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::uint64_t frames = 0;  // sample frames in the file, gapless (no encoder delay or padding)
  // The audio as played: 16-bit, interleaved, kOutputChannels at kOutputRate.
  // Empty when only the file's headers were read.
  std::vector<std::int16_t> samples{};

  // The file's own playing time, rounded to the millisecond.
  std::uint32_t ms() const;
};

struct LoadedSound {
  std::string path;             // the file that was read (or looked for)
  std::optional<Sound> sound;   // nullopt: it cannot be played; `problem` says why
  std::string problem;          // e.g. "no such file", "not MP3 or WAV audio"
  std::uint32_t wavChunks = 0;  // chunk headers read to find a WAV's audio
};

// What one file's headers say of it, without decoding it: a WAV's fmt and
// data chunks, an MP3's first frame and its Xing/Info tag (else its size over
// the first frame's bit rate). MP3 or WAV whatever its name says (a RIFF/WAVE
// header makes it WAV). Only regular files are opened.
LoadedSound probeFile(const std::string& path);
// The whole file decoded into `samples`. A file that needs more memory than
// there is comes back as a problem, not as an exception.
LoadedSound decodeFile(const std::string& path);

// 16-bit interleaved audio at `rate` with `channels`, as played.
std::vector<std::int16_t> toOutputFormat(const std::vector<std::int16_t>& samples,
                                         std::uint32_t rate, std::uint32_t channels);
// `ms` of silence in the output format.
std::vector<std::int16_t> silence(std::uint32_t ms);

// The files of one folder by the names the board is asked for. "x.mp3" is
// DIR/x.mp3, or DIR/x.wav when there is no DIR/x.mp3. get() only probes the
// file (no samples) and is cheap to repeat: a file is probed again when its
// size or modification time has changed since the last look.
class SoundFolder {
 public:
  explicit SoundFolder(std::string dir) : dir_(std::move(dir)) {}
  const std::string& dir() const { return dir_; }
  const LoadedSound& get(std::string_view name);

 private:
  struct Entry {
    LoadedSound loaded;
    std::int64_t size = -1;
    std::int64_t mtimeNs = -1;
  };
  std::string dir_;
  std::map<std::string, Entry, std::less<>> files_;
};

}  // namespace sim
