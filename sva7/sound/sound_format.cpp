#include "sva7/sound/sound_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace sim {
namespace {

std::uint32_t le16(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int16_t clamp16(double value) {
  return static_cast<std::int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

// One sample of a WAV data chunk as 16 bits.
std::int16_t wavSample(const unsigned char* p, std::uint32_t bits, bool isFloat) {
  if (isFloat) {
    double value = 0;
    if (bits == 32) {
      float f = 0;
      const std::uint32_t raw = le32(p);
      std::memcpy(&f, &raw, sizeof f);
      value = f;
    } else {
      std::uint64_t raw = 0;
      for (int i = 7; i >= 0; --i) {
        raw = (raw << 8) | p[i];
      }
      std::memcpy(&value, &raw, sizeof value);
    }
    return std::isfinite(value) ? clamp16(value * 32768.0) : std::int16_t{0};
  }
  switch (bits) {
    case 8:
      return static_cast<std::int16_t>((p[0] - 128) * 256);  // 8-bit WAV is unsigned
    case 16:
      return static_cast<std::int16_t>(le16(p));
    default:  // 24 and 32: the top two bytes
      return static_cast<std::int16_t>(le16(p + bits / 8 - 2));
  }
}

struct WavData {
  bool isFloat = false;
  std::uint32_t bits = 0;
  Sound sound;  // without samples; frames as far as the file holds them
};

// Reads RIFF/WAVE headers: PCM of 8, 16, 24 or 32 bits, or float of 32 or 64
// bits, also in the extensible form. Leaves `file` at the first sample.
// `chunks` counts the chunk headers read, at most kMaxWavChunks + 1.
std::optional<WavData> readWavHeader(std::FILE* file, std::uint64_t fileBytes, FileProblem& problem,
                                     std::uint32_t& chunks) {
  constexpr std::uint32_t kPcm = 1;
  constexpr std::uint32_t kFloat = 3;
  constexpr std::uint32_t kExtensible = 0xFFFE;
  std::array<unsigned char, 12> riff{};
  if (std::fread(riff.data(), 1, riff.size(), file) != riff.size()) {
    problem = fileProblem("WAV header cut short");
    return std::nullopt;
  }
  std::optional<std::uint32_t> format;
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
  std::uint32_t bits = 0;
  for (chunks = 0;;) {
    // Each chunk costs a read however small it is: bound their number, not their bytes.
    if (chunks == kMaxWavChunks) {
      ++chunks;
      problem = fileProblem("WAV with more than %s chunks before its audio, which is not read",
                            {std::to_string(kMaxWavChunks)});
      return std::nullopt;
    }
    std::array<unsigned char, 8> header{};
    ++chunks;
    if (std::fread(header.data(), 1, header.size(), file) != header.size()) {
      problem =
          format ? fileProblem("WAV without a data chunk") : fileProblem("WAV without a fmt chunk");
      return std::nullopt;
    }
    const std::string_view id(reinterpret_cast<const char*>(header.data()), 4);
    const std::uint32_t size = le32(header.data() + 4);
    if (id == "fmt ") {
      std::array<unsigned char, 40> fmt{};
      if (size < 16 || std::fread(fmt.data(), 1, std::min<std::size_t>(size, fmt.size()), file) !=
                           std::min<std::size_t>(size, fmt.size())) {
        problem = fileProblem("WAV fmt chunk cut short");
        return std::nullopt;
      }
      format = le16(fmt.data());
      channels = le16(fmt.data() + 2);
      rate = le32(fmt.data() + 4);
      bits = le16(fmt.data() + 14);
      if (*format == kExtensible && size >= 26) {
        format = le16(fmt.data() + 24);  // the sub-format GUID starts with the format tag
      }
      if (size > fmt.size() && std::fseek(file, static_cast<long>(size - fmt.size()), SEEK_CUR)) {
        problem = fileProblem("WAV fmt chunk cut short");
        return std::nullopt;
      }
      if (size % 2 != 0) {
        std::fgetc(file);
      }
      continue;
    }
    if (id != "data") {
      if (std::fseek(file, static_cast<long>(size) + (size % 2), SEEK_CUR) != 0) {
        problem = fileProblem("WAV cut short");
        return std::nullopt;
      }
      continue;
    }
    if (!format) {
      problem = fileProblem("WAV data before its fmt chunk");
      return std::nullopt;
    }
    const bool isFloat = *format == kFloat;
    const bool intOk = *format == kPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floatOk = isFloat && (bits == 32 || bits == 64);
    if (!intOk && !floatOk) {
      problem = fileProblem("WAV of format %s with %s-bit samples, which is not read",
                            {std::to_string(*format), std::to_string(bits)});
      return std::nullopt;
    }
    if (const auto bad = outOfBounds("WAV", channels, rate)) {
      problem = *bad;
      return std::nullopt;
    }
    // A data size beyond the file (a recording that never closed its header) means "to the end".
    const std::uint64_t frameBytes = std::uint64_t{channels} * (bits / 8);
    const long at = std::ftell(file);
    const std::uint64_t left = at >= 0 && fileBytes > static_cast<std::uint64_t>(at)
                                   ? fileBytes - static_cast<std::uint64_t>(at)
                                   : 0;
    const std::uint64_t frames = std::min<std::uint64_t>(size, left) / frameBytes;
    if (frames > std::uint64_t{rate} * kMaxSoundSeconds) {
      problem = tooLongProblem();
      return std::nullopt;
    }
    if (frames == 0) {
      problem = fileProblem("no audio in it");
      return std::nullopt;
    }
    return WavData{
        .isFloat = isFloat,
        .bits = bits,
        .sound = {.format = "WAV", .rate = rate, .channels = channels, .frames = frames}};
  }
}

}  // namespace

LoadedSound readWav(std::FILE* file, std::uint64_t fileBytes, const std::string& path,
                    bool decode) {
  FileProblem problem;
  std::uint32_t chunks = 0;
  std::optional<WavData> wav = readWavHeader(file, fileBytes, problem, chunks);
  if (!wav) {
    LoadedSound refused = soundProblem(path, std::move(problem));
    refused.wavChunks = chunks;
    return refused;
  }
  Sound& sound = wav->sound;
  if (!decode) {
    return {.path = path, .sound = std::move(sound), .problem = {}, .wavChunks = chunks};
  }
  const std::uint32_t sampleBytes = wav->bits / 8;
  const std::size_t frameBytes = std::size_t{sound.channels} * sampleBytes;
  Resampler resampler(sound.rate, sound.channels);
  resampler.reserve(sound.frames);
  std::vector<unsigned char> block(frameBytes * 4096);
  std::vector<std::int16_t> frame(sound.channels);
  for (std::uint64_t left = sound.frames; left > 0;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, 4096));
    const std::size_t got = std::fread(block.data(), frameBytes, want, file);
    for (std::size_t f = 0; f < got; ++f) {
      for (std::uint32_t c = 0; c < sound.channels; ++c) {
        frame[c] =
            wavSample(block.data() + f * frameBytes + c * sampleBytes, wav->bits, wav->isFloat);
      }
      resampler.push(frame.data());
    }
    left -= got;
    if (got < want) {
      break;  // the file shrank since its size was read
    }
  }
  sound.frames = resampler.frames();
  if (sound.frames == 0) {
    return soundProblem(path, fileProblem("no audio in it"));
  }
  sound.samples = resampler.finish();
  return {.path = path, .sound = std::move(sound), .problem = {}, .wavChunks = chunks};
}

std::uint32_t Sound::ms() const {
  return rate == 0 ? 0 : static_cast<std::uint32_t>((frames * 1000 + rate / 2) / rate);
}

std::string FileProblem::english() const {
  std::string out;
  std::size_t next = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (c[0] == '%' && c[1] == 's') {
      out += next < values.size() ? values[next] : std::string();
      ++next;
      ++c;
    } else {
      out += *c;
    }
  }
  return out;
}

LoadedSound soundProblem(const std::string& path, FileProblem problem) {
  return {.path = path, .sound = std::nullopt, .problem = std::move(problem)};
}

FileProblem tooLongProblem() {
  return fileProblem("longer than %s s", {std::to_string(kMaxSoundSeconds)});
}

std::optional<FileProblem> outOfBounds(std::string_view format, std::uint32_t channels,
                                       std::uint32_t rate) {
  if (channels == 0 || channels > kMaxSoundChannels || rate < kMinSoundRate ||
      rate > kMaxSoundRate) {
    // TRANSLATORS: the format (MP3 or WAV), the number of channels and the sampling rate.
    return fileProblem("%s with %s channels at %s Hz, which is not read",
                       {std::string(format), std::to_string(channels), std::to_string(rate)});
  }
  return std::nullopt;
}

bool isWav(std::string_view start) {
  return start.size() >= 12 && start.substr(0, 4) == "RIFF" && start.substr(8, 4) == "WAVE";
}

void Resampler::push(const std::int16_t* frame) {
  // Mono goes to both sides; of more than two channels the first two (front left and right).
  std::int16_t next[kOutputChannels]{};
  for (std::uint32_t side = 0; side < kOutputChannels; ++side) {
    next[side] = frame[std::min(side, channels_ - 1)];
  }
  if (frames_ > 0) {
    // Every output frame that lies between the last frame and this one.
    for (;; ++outFrames_) {
      const std::uint64_t scaled = outFrames_ * rate_;
      if (scaled / kOutputRate != frames_ - 1) {
        break;
      }
      put(last_, next, static_cast<double>(scaled % kOutputRate) / kOutputRate);
    }
  }
  std::copy(std::begin(next), std::end(next), std::begin(last_));
  ++frames_;
}

void Resampler::reserve(std::uint64_t frames) {
  out_.reserve((frames * kOutputRate + rate_ / 2) / rate_ * kOutputChannels);
}

std::vector<std::int16_t> Resampler::finish() {
  const std::uint64_t total = frames_ == 0 ? 0 : (frames_ * kOutputRate + rate_ / 2) / rate_;
  out_.resize(std::min<std::uint64_t>(out_.size(), total * kOutputChannels));
  for (std::uint64_t j = out_.size() / kOutputChannels; j < total; ++j) {
    put(last_, last_, 0);  // past the last frame it is held
  }
  return std::move(out_);
}

void Resampler::put(const std::int16_t* a, const std::int16_t* b, double fraction) {
  for (std::uint32_t side = 0; side < kOutputChannels; ++side) {
    out_.push_back(clamp16(a[side] + (b[side] - a[side]) * fraction));
  }
}

std::vector<std::int16_t> toOutputFormat(const std::vector<std::int16_t>& samples,
                                         std::uint32_t rate, std::uint32_t channels) {
  if (rate == 0 || channels == 0) {
    return {};
  }
  Resampler resampler(rate, channels);
  for (std::size_t at = 0; at + channels <= samples.size(); at += channels) {
    resampler.push(samples.data() + at);
  }
  return resampler.finish();
}

std::vector<std::int16_t> silence(std::uint32_t ms) {
  return std::vector<std::int16_t>(outputFramesIn(ms) * kOutputChannels, 0);
}

std::uint64_t outputFramesIn(std::uint32_t ms) {
  return std::uint64_t{ms} * kOutputRate / 1000;
}

std::uint32_t msOfOutputFrames(std::uint64_t frames) {
  return static_cast<std::uint32_t>((frames * 1000 + kOutputRate / 2) / kOutputRate);
}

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

}  // namespace sim
