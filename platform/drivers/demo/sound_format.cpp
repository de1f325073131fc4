#include "platform/drivers/demo/sound_format.h"

#include <algorithm>
#include <cmath>

namespace platform::demo {
namespace {

constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kId3HeaderBytes = 10;
// How far into a file the first frame is looked for after any ID3v2 tag:
// some encoders leave junk before it, but a file that has none by then is no MP3.
constexpr std::size_t kMaxSyncSearch = 64 * 1024;

unsigned byteAt(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

std::uint32_t be32(std::string_view bytes, std::size_t at) {
  return (byteAt(bytes, at) << 24) | (byteAt(bytes, at + 1) << 16) | (byteAt(bytes, at + 2) << 8) |
         byteAt(bytes, at + 3);
}

// One frame header's facts; nullopt when the four bytes at `at` are none.
struct Frame {
  bool mpeg1 = false;
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bitrate = 0;
  std::uint32_t bytes = 0;
  std::uint32_t samples = 0;
  // Where a Xing/Info tag would start, counted from the header.
  std::size_t sideInfoEnd = 0;
};

std::optional<Frame> frameAt(std::string_view bytes, std::size_t at) {
  if (at + kHeaderBytes > bytes.size()) {
    return std::nullopt;
  }
  const std::uint32_t header = be32(bytes, at);
  if ((header & 0xFFE00000u) != 0xFFE00000u) {
    return std::nullopt;
  }
  const unsigned version = (header >> 19) & 3;  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
  const unsigned layer = (header >> 17) & 3;    // 1 layer III
  const unsigned bitrateIndex = (header >> 12) & 15;
  const unsigned rateIndex = (header >> 10) & 3;
  const unsigned padding = (header >> 9) & 1;
  const unsigned mode = (header >> 6) & 3;  // 3 mono
  if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
    return std::nullopt;
  }
  static constexpr std::uint32_t kMpeg1Kbps[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                                   112, 128, 160, 192, 224, 256, 320, 0};
  static constexpr std::uint32_t kMpeg2Kbps[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                                   64, 80, 96, 112, 128, 144, 160, 0};
  static constexpr std::uint32_t kMpeg1Rates[3] = {44100, 48000, 32000};
  Frame frame;
  frame.mpeg1 = version == 3;
  frame.rate = kMpeg1Rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  frame.channels = mode == 3 ? 1 : 2;
  frame.bitrate = (frame.mpeg1 ? kMpeg1Kbps : kMpeg2Kbps)[bitrateIndex] * 1000;
  frame.samples = frame.mpeg1 ? 1152 : 576;
  frame.bytes = frame.samples / 8 * frame.bitrate / frame.rate + padding;
  const std::size_t sideInfo =
      frame.mpeg1 ? (frame.channels == 1 ? 17 : 32) : (frame.channels == 1 ? 9 : 17);
  frame.sideInfoEnd = kHeaderBytes + sideInfo;
  return frame;
}

// The tag's size when `bytes` begin with an ID3v2 tag, else 0.
std::size_t id3v2Size(std::string_view bytes) {
  if (bytes.size() < kId3HeaderBytes || bytes.substr(0, 3) != "ID3") {
    return 0;
  }
  // Four 7-bit bytes; a footer adds another ten.
  std::size_t size = 0;
  for (std::size_t i = 6; i < kId3HeaderBytes; ++i) {
    size = (size << 7) | (byteAt(bytes, i) & 0x7F);
  }
  const bool footer = (byteAt(bytes, 5) & 0x10) != 0;
  return kId3HeaderBytes + size + (footer ? kId3HeaderBytes : 0);
}

// A Xing/Info frame holds no audio: it tells the frame count and, with a
// LAME tag, the encoder's delay and padding. True when `frame` at `at` is one.
bool readXing(std::string_view bytes, std::size_t at, const Frame& frame, Mp3Stream& stream) {
  std::size_t tag = at + frame.sideInfoEnd;
  if (tag + 8 > bytes.size() || at + frame.bytes > bytes.size()) {
    return false;
  }
  const std::string_view id = bytes.substr(tag, 4);
  if (id != "Xing" && id != "Info") {
    return false;
  }
  const std::uint32_t flags = be32(bytes, tag + 4);
  std::size_t field = tag + 8;
  if ((flags & 1) != 0 && field + 4 <= bytes.size()) {
    stream.frames = be32(bytes, field);
  }
  field += (flags & 1) != 0 ? 4 : 0;
  field += (flags & 2) != 0 ? 4 : 0;    // byte count
  field += (flags & 4) != 0 ? 100 : 0;  // seek table
  field += (flags & 8) != 0 ? 4 : 0;    // quality
  // The LAME tag: 9 bytes of encoder name, 12 more, then 12 bits of delay and 12 of padding.
  constexpr std::size_t kDelayAt = 21;
  if (field + kDelayAt + 3 <= at + frame.bytes && bytes.substr(field, 4) == "LAME") {
    const unsigned a = byteAt(bytes, field + kDelayAt);
    const unsigned b = byteAt(bytes, field + kDelayAt + 1);
    const unsigned c = byteAt(bytes, field + kDelayAt + 2);
    stream.encoderDelay = (a << 4) | (b >> 4);
    stream.encoderPadding = ((b & 0x0F) << 8) | c;
  }
  return true;
}

}  // namespace

std::optional<Mp3Stream> readMp3Stream(std::string_view bytes, std::string& why) {
  const std::size_t start = id3v2Size(bytes);
  if (start >= bytes.size()) {
    why = "no MP3 audio";
    return std::nullopt;
  }
  const std::size_t searchEnd = std::min(bytes.size(), start + kMaxSyncSearch);
  for (std::size_t at = start; at + kHeaderBytes <= searchEnd; ++at) {
    const auto frame = frameAt(bytes, at);
    // A header is believed when the next frame follows it where it says, or the file ends there.
    if (!frame || (at + frame->bytes != bytes.size() && !frameAt(bytes, at + frame->bytes))) {
      continue;
    }
    Mp3Stream stream;
    stream.rate = frame->rate;
    stream.channels = frame->channels;
    stream.samplesPerFrame = frame->samples;
    stream.audioStart = at;
    std::optional<Frame> audio = frame;
    if (readXing(bytes, at, *frame, stream)) {
      stream.audioStart = at + frame->bytes;
      audio = frameAt(bytes, stream.audioStart);
      if (!audio) {
        why = "no MP3 audio after its Xing/Info frame";
        return std::nullopt;
      }
    }
    stream.bitrate = audio->bitrate;
    stream.frameBytes = audio->bytes;
    return stream;
  }
  why = "not MP3 audio (no MPEG layer III frame)";
  return std::nullopt;
}

std::vector<std::int16_t> toPlayFormat(const std::vector<std::int16_t>& samples, std::uint32_t rate,
                                       std::uint32_t channels) {
  if (rate == 0 || channels == 0) {
    return {};
  }
  const std::uint64_t inFrames = samples.size() / channels;
  const std::uint64_t outFrames = (inFrames * kPlayRate + rate / 2) / rate;
  std::vector<std::int16_t> out;
  out.reserve(outFrames * kPlayChannels);
  auto sample = [&](std::uint64_t frame, std::uint32_t channel) {
    const std::uint32_t from = std::min(channel, channels - 1);
    return static_cast<double>(samples[frame * channels + from]);
  };
  for (std::uint64_t i = 0; i < outFrames; ++i) {
    const double position = static_cast<double>(i) * rate / kPlayRate;
    const std::uint64_t left = std::min(static_cast<std::uint64_t>(position), inFrames - 1);
    const std::uint64_t right = std::min(left + 1, inFrames - 1);
    const double weight = position - static_cast<double>(left);
    for (std::uint32_t channel = 0; channel < kPlayChannels; ++channel) {
      const double value = sample(left, channel) * (1.0 - weight) + sample(right, channel) * weight;
      out.push_back(static_cast<std::int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0))));
    }
  }
  return out;
}

std::uint64_t playFramesIn(std::uint32_t ms) {
  return std::uint64_t{ms} * kPlayRate / 1000;
}

std::uint32_t msOfPlayFrames(std::uint64_t frames) {
  return static_cast<std::uint32_t>((frames * 1000 + kPlayRate / 2) / kPlayRate);
}

}  // namespace platform::demo
