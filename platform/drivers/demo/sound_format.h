#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the demo board needs to know of its sound files before an operating
// system's decoder gets them, and the one format it plays them in. No I/O.
namespace platform::demo {

// Every file is played as 16-bit stereo at this rate, one after another.
inline constexpr std::uint32_t kPlayRate = 44100;
inline constexpr std::uint32_t kPlayChannels = 2;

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

// 16-bit interleaved PCM of any rate and channel count, as played: stereo at
// kPlayRate (mono doubled, more channels' first two kept), resampled linearly.
std::vector<std::int16_t> toPlayFormat(const std::vector<std::int16_t>& samples, std::uint32_t rate,
                                       std::uint32_t channels);

// Sample frames of the play format in `ms` milliseconds, and back, rounded.
std::uint64_t playFramesIn(std::uint32_t ms);
std::uint32_t msOfPlayFrames(std::uint64_t frames);

}  // namespace platform::demo
