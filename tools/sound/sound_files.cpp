#include "tools/sound/sound_files.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "common/text.h"

namespace sim {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct Mpg123Deleter {
  void operator()(mpg123_handle* handle) const {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
};
using Mpg123 = std::unique_ptr<mpg123_handle, Mpg123Deleter>;

LoadedSound failed(const std::string& path, std::string problem) {
  return {.path = path, .sound = std::nullopt, .problem = std::move(problem)};
}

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

// Turns frames of any rate and channel count into the output format as they
// come, so that only the output is ever held. Straight-line interpolation:
// plenty for announcements, and exact at the same rate.
class Resampler {
 public:
  Resampler(std::uint32_t rate, std::uint32_t channels) : rate_(rate), channels_(channels) {}

  // One frame of `channels` samples.
  void push(const std::int16_t* frame) {
    // Mono goes to both sides; of more than two channels the first two (front left and right).
    Frame next{};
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
    last_ = next;
    ++frames_;
  }

  std::uint64_t frames() const { return frames_; }
  void reserve(std::uint64_t frames) {
    out_.reserve((frames * kOutputRate + rate_ / 2) / rate_ * kOutputChannels);
  }

  std::vector<std::int16_t> finish() {
    const std::uint64_t total = frames_ == 0 ? 0 : (frames_ * kOutputRate + rate_ / 2) / rate_;
    out_.resize(std::min<std::uint64_t>(out_.size(), total * kOutputChannels));
    for (std::uint64_t j = out_.size() / kOutputChannels; j < total; ++j) {
      put(last_, last_, 0);  // past the last frame it is held
    }
    return std::move(out_);
  }

 private:
  using Frame = std::array<std::int16_t, kOutputChannels>;
  void put(const Frame& a, const Frame& b, double fraction) {
    for (std::uint32_t side = 0; side < kOutputChannels; ++side) {
      out_.push_back(clamp16(a[side] + (b[side] - a[side]) * fraction));
    }
  }

  std::uint32_t rate_;
  std::uint32_t channels_;
  std::uint64_t frames_ = 0;
  std::uint64_t outFrames_ = 0;
  Frame last_{};
  std::vector<std::int16_t> out_;
};

// A regular file opened for reading; nullptr with `problem` otherwise. Opened
// without blocking, so that a FIFO or a device is refused, not waited on.
File openSound(const std::string& path, std::string& problem) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    problem = errno == ENOENT ? "no such file" : std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    problem = "not a file";
    return nullptr;
  }
  if (static_cast<std::uint64_t>(info.st_size) > kMaxSoundFileBytes) {
    close(fd);
    problem = "larger than " + std::to_string(kMaxSoundFileBytes >> 20) + " MiB";
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  File file(fdopen(fd, "rb"));
  if (!file) {
    problem = std::strerror(errno);
    close(fd);
  }
  return file;
}

std::string tooLong() {
  return "longer than " + std::to_string(kMaxSoundSeconds) + " s";
}

std::optional<std::string> outOfBounds(std::string_view format, std::uint32_t channels,
                                       std::uint32_t rate) {
  if (channels == 0 || channels > kMaxSoundChannels || rate < kMinSoundRate ||
      rate > kMaxSoundRate) {
    return std::string(format) + " with " + std::to_string(channels) + " channels at " +
           std::to_string(rate) + " Hz, which is not read";
  }
  return std::nullopt;
}

struct WavData {
  bool isFloat = false;
  std::uint32_t bits = 0;
  Sound sound;  // without samples; frames as far as the file holds them
};

// Reads RIFF/WAVE headers: PCM of 8, 16, 24 or 32 bits, or float of 32 or 64
// bits, also in the extensible form. Leaves `file` at the first sample.
// `chunks` counts the chunk headers read, at most kMaxWavChunks + 1.
std::optional<WavData> readWavHeader(std::FILE* file, std::string& problem, std::uint32_t& chunks) {
  constexpr std::uint32_t kPcm = 1;
  constexpr std::uint32_t kFloat = 3;
  constexpr std::uint32_t kExtensible = 0xFFFE;
  std::array<unsigned char, 12> riff{};
  if (std::fread(riff.data(), 1, riff.size(), file) != riff.size()) {
    problem = "WAV header cut short";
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
      problem = "WAV with more than " + std::to_string(kMaxWavChunks) +
                " chunks before its audio, which is not read";
      return std::nullopt;
    }
    std::array<unsigned char, 8> header{};
    ++chunks;
    if (std::fread(header.data(), 1, header.size(), file) != header.size()) {
      problem = format ? "WAV without a data chunk" : "WAV without a fmt chunk";
      return std::nullopt;
    }
    const std::string_view id(reinterpret_cast<const char*>(header.data()), 4);
    const std::uint32_t size = le32(header.data() + 4);
    if (id == "fmt ") {
      std::array<unsigned char, 40> fmt{};
      if (size < 16 || std::fread(fmt.data(), 1, std::min<std::size_t>(size, fmt.size()), file) !=
                           std::min<std::size_t>(size, fmt.size())) {
        problem = "WAV fmt chunk cut short";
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
        problem = "WAV fmt chunk cut short";
        return std::nullopt;
      }
      if (size % 2 != 0) {
        std::fgetc(file);
      }
      continue;
    }
    if (id != "data") {
      if (std::fseek(file, static_cast<long>(size) + (size % 2), SEEK_CUR) != 0) {
        problem = "WAV cut short";
        return std::nullopt;
      }
      continue;
    }
    if (!format) {
      problem = "WAV data before its fmt chunk";
      return std::nullopt;
    }
    const bool isFloat = *format == kFloat;
    const bool intOk = *format == kPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floatOk = isFloat && (bits == 32 || bits == 64);
    if (!intOk && !floatOk) {
      problem = "WAV of format " + std::to_string(*format) + " with " + std::to_string(bits) +
                "-bit samples, which is not read";
      return std::nullopt;
    }
    if (const auto bad = outOfBounds("WAV", channels, rate)) {
      problem = *bad;
      return std::nullopt;
    }
    // A data size beyond the file (a recording that never closed its header) means "to the end".
    const std::uint64_t frameBytes = std::uint64_t{channels} * (bits / 8);
    struct stat info {};
    const long at = std::ftell(file);
    const std::uint64_t left = fstat(fileno(file), &info) == 0 && at >= 0 && info.st_size > at
                                   ? static_cast<std::uint64_t>(info.st_size - at)
                                   : 0;
    const std::uint64_t frames = std::min<std::uint64_t>(size, left) / frameBytes;
    if (frames > std::uint64_t{rate} * kMaxSoundSeconds) {
      problem = tooLong();
      return std::nullopt;
    }
    if (frames == 0) {
      problem = "no audio in it";
      return std::nullopt;
    }
    return WavData{
        .isFloat = isFloat,
        .bits = bits,
        .sound = {.format = "WAV", .rate = rate, .channels = channels, .frames = frames}};
  }
}

LoadedSound decodeWav(const std::string& path, std::FILE* file, bool decode) {
  std::string problem;
  std::uint32_t chunks = 0;
  std::optional<WavData> wav = readWavHeader(file, problem, chunks);
  if (!wav) {
    LoadedSound refused = failed(path, std::move(problem));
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
    return failed(path, "no audio in it");
  }
  sound.samples = resampler.finish();
  return {.path = path, .sound = std::move(sound), .problem = {}, .wavChunks = chunks};
}

LoadedSound decodeMp3(const std::string& path, std::FILE* file, bool decode) {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  int error = MPG123_OK;
  const Mpg123 handle(mpg123_new(nullptr, &error));
  if (!handle) {
    return failed(path, std::string("mpg123: ") + mpg123_plain_strerror(error));
  }
  // Gapless: the encoder's delay and padding are left off, as a player does.
  mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_SKIP_ID3V2,
               0.0);
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (lseek(fileno(file), 0, SEEK_SET) != 0 ||
      mpg123_open_fd(handle.get(), fileno(file)) != MPG123_OK ||
      mpg123_getformat(handle.get(), &rate, &channels, &encoding) != MPG123_OK) {
    return failed(
        path, std::string("not MP3 or WAV audio (mpg123: ") + mpg123_strerror(handle.get()) + ")");
  }
  const auto outRate = static_cast<std::uint32_t>(rate);
  const auto outChannels = static_cast<std::uint32_t>(channels);
  if (const auto bad = outOfBounds("MP3", outChannels, outRate)) {
    return failed(path, *bad);
  }
  const std::uint64_t maxFrames = std::uint64_t{outRate} * kMaxSoundSeconds;
  if (!decode) {
    // From the Xing/Info tag when there is one, else estimated from the size.
    const off_t length = mpg123_length(handle.get());
    if (length <= 0) {
      return failed(path, "no audio in it");
    }
    if (static_cast<std::uint64_t>(length) > maxFrames) {
      return failed(path, tooLong());
    }
    Sound sound{.format = "MP3",
                .rate = outRate,
                .channels = outChannels,
                .frames = static_cast<std::uint64_t>(length)};
    return {.path = path, .sound = std::move(sound), .problem = {}};
  }
  // One format for the whole file; a later change of rate is resampled by mpg123.
  mpg123_format_none(handle.get());
  mpg123_format(handle.get(), rate, channels, MPG123_ENC_SIGNED_16);

  Resampler resampler(outRate, outChannels);
  std::array<std::int16_t, 8192> buffer{};
  for (;;) {
    std::size_t done = 0;
    const int result = mpg123_read(handle.get(), buffer.data(), sizeof buffer, &done);
    const std::size_t frames = done / sizeof(std::int16_t) / outChannels;
    for (std::size_t f = 0; f < frames; ++f) {
      resampler.push(buffer.data() + f * outChannels);
    }
    if (resampler.frames() > maxFrames) {
      return failed(path, tooLong());
    }
    if (result == MPG123_DONE) {
      break;
    }
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
      return failed(
          path, std::string("cannot be decoded (mpg123: ") + mpg123_strerror(handle.get()) + ")");
    }
  }
  if (resampler.frames() == 0) {
    return failed(path, "no audio in it");
  }
  Sound sound{
      .format = "MP3", .rate = outRate, .channels = outChannels, .frames = resampler.frames()};
  sound.samples = resampler.finish();
  return {.path = path, .sound = std::move(sound), .problem = {}};
}

LoadedSound readFile(const std::string& path, bool decode) {
  std::string problem;
  const File file = openSound(path, problem);
  if (!file) {
    return failed(path, std::move(problem));
  }
  std::array<char, 12> start{};
  const std::size_t got = std::fread(start.data(), 1, start.size(), file.get());
  if (got == start.size() && std::string_view(start.data(), 4) == "RIFF" &&
      std::string_view(start.data() + 8, 4) == "WAVE") {
    std::rewind(file.get());
    return decodeWav(path, file.get(), decode);
  }
  return decodeMp3(path, file.get(), decode);
}

}  // namespace

std::uint32_t Sound::ms() const {
  return rate == 0 ? 0 : static_cast<std::uint32_t>((frames * 1000 + rate / 2) / rate);
}

LoadedSound probeFile(const std::string& path) {
  return readFile(path, false);
}

LoadedSound decodeFile(const std::string& path) {
  try {
    return readFile(path, true);
  } catch (const std::bad_alloc&) {
    return failed(path, "too large for the memory there is");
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
  return std::vector<std::int16_t>(std::uint64_t{ms} * kOutputRate / 1000 * kOutputChannels, 0);
}

const LoadedSound& SoundFolder::get(std::string_view name) {
  std::string path = dir_ + "/" + std::string(name);
  struct stat info {};
  bool found = stat(path.c_str(), &info) == 0;
  constexpr std::string_view kMp3 = ".mp3";
  if (!found && name.size() > kMp3.size()) {
    const std::string lower = platform::text::asciiLower(name.substr(name.size() - kMp3.size()));
    const std::string wav =
        dir_ + "/" + std::string(name.substr(0, name.size() - kMp3.size())) + ".wav";
    if (lower == kMp3 && stat(wav.c_str(), &info) == 0) {
      path = wav;
      found = true;
    }
  }
  const std::int64_t size = found ? static_cast<std::int64_t>(info.st_size) : -1;
  const std::int64_t mtimeNs =
      found ? static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec
            : -1;
  auto it = files_.find(name);
  if (it == files_.end()) {
    it = files_.emplace(std::string(name), Entry{}).first;
  } else if (it->second.loaded.path == path && it->second.size == size &&
             it->second.mtimeNs == mtimeNs) {
    return it->second.loaded;
  }
  it->second = {.loaded = found ? probeFile(path) : failed(path, "no such file"),
                .size = size,
                .mtimeNs = mtimeNs};
  return it->second.loaded;
}

}  // namespace sim
