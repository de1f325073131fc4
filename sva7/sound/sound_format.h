#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The board's sound files as sva7-sim and the demo board read them, without
// any operating system: the one format every file is played in, WAV read from
// an open file, an MP3's headers, and the resampling into the play format.
// Decoding MP3 audio is left to the system's decoder (libmpg123, the ACM codec).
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

// Why a file cannot be played: `text`, in English, with "%s" for each of `values` in turn.
// The text is written as fileProblem("..."), which marks it for the catalogue of the
// texts the project adds, so that a report for a person can say it in their language
// (tools/sound); this folder itself keeps to English, the transcript's language.
struct FileProblem {
  const char* text = "";  // a literal: "" when there is no problem
  std::vector<std::string> values{};

  // The text with its values put in, as the transcript says it.
  std::string english() const;
};
// A problem whose text is marked for the catalogue.
inline FileProblem fileProblem(const char* text, std::vector<std::string> values = {}) {
  return {.text = text, .values = std::move(values)};
}
// A problem in words from elsewhere (the system's, a library's), said as they are.
inline FileProblem verbatimProblem(std::string words) {
  return {.text = "%s", .values = {std::move(words)}};
}

struct LoadedSound {
  std::string path;             // the file that was read (or looked for)
  std::optional<Sound> sound;   // nullopt: it cannot be played; `problem` says why
  FileProblem problem;          // e.g. "no such file", "not MP3 or WAV audio"
  std::uint32_t wavChunks = 0;  // chunk headers read to find a WAV's audio
};

LoadedSound soundProblem(const std::string& path, FileProblem problem);
// "longer than 600 s"
FileProblem tooLongProblem();
// Why a file of `channels` at `rate` is not read, or nothing when it is.
std::optional<FileProblem> outOfBounds(std::string_view format, std::uint32_t channels,
                                       std::uint32_t rate);

// Whether these first bytes of a file are a RIFF/WAVE header.
bool isWav(std::string_view start);
// A RIFF/WAVE file of `fileBytes` open at its start: PCM of 8, 16, 24 or 32
// bits, or float of 32 or 64 bits, also in the extensible form; its headers
// only, or decoded whole into `samples`. `path` is only said in the result.
LoadedSound readWav(std::FILE* file, std::uint64_t fileBytes, const std::string& path, bool decode);

// Turns frames of any rate and channel count into the output format as they
// come, so that only the output is ever held. Straight-line interpolation:
// plenty for announcements, and exact at the same rate.
class Resampler {
 public:
  Resampler(std::uint32_t rate, std::uint32_t channels) : rate_(rate), channels_(channels) {}
  // One frame of `channels` samples.
  void push(const std::int16_t* frame);
  std::uint64_t frames() const { return frames_; }
  void reserve(std::uint64_t frames);
  std::vector<std::int16_t> finish();

 private:
  void put(const std::int16_t* a, const std::int16_t* b, double fraction);

  std::uint32_t rate_;
  std::uint32_t channels_;
  std::uint64_t frames_ = 0;
  std::uint64_t outFrames_ = 0;
  std::int16_t last_[kOutputChannels]{};
  std::vector<std::int16_t> out_;
};

// 16-bit interleaved audio at `rate` with `channels`, as played (mono
// doubled, of more channels the first two kept).
std::vector<std::int16_t> toOutputFormat(const std::vector<std::int16_t>& samples,
                                         std::uint32_t rate, std::uint32_t channels);
// `ms` of silence in the output format.
std::vector<std::int16_t> silence(std::uint32_t ms);
// Sample frames of the output format in `ms` milliseconds, and back, rounded.
std::uint64_t outputFramesIn(std::uint32_t ms);
std::uint32_t msOfOutputFrames(std::uint64_t frames);

// An MP3 file's stream as its headers describe it.
struct Mp3Stream {
  std::uint32_t rate = 0;        // samples a second
  std::uint32_t channels = 0;    // 1 or 2
  std::uint32_t bitrate = 0;     // bits a second of the first audio frame
  std::uint32_t frameBytes = 0;  // the first audio frame's length, padding included
  std::uint32_t samplesPerFrame = 0;
  // Where the first audio frame starts: after an ID3v2 tag and a Xing/Info frame.
  std::size_t audioStart = 0;
  // From a LAME tag: samples the encoder put before and after the audio.
  std::uint32_t encoderDelay = 0;
  std::uint32_t encoderPadding = 0;
  // From a Xing/Info frame: the audio frames in the file; 0 when not told.
  std::uint32_t frames = 0;
};

// Reads the headers of an MP3 file (MPEG 1, 2 or 2.5, layer III); nullopt
// with `why` set when `bytes` is no such file.
std::optional<Mp3Stream> readMp3Stream(std::string_view bytes, std::string& why);

}  // namespace sim
