#include "tools/sound_files.h"

#include <mpg123.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/text.h"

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

// Reads RIFF/WAVE: PCM of 8, 16, 24 or 32 bits, or float of 32 or 64 bits, also in the
// extensible form. The data chunk is read only once the header has been found sound.
LoadedSound decodeWav(const std::string& path, std::FILE* file) {
  constexpr std::uint32_t kPcm = 1;
  constexpr std::uint32_t kFloat = 3;
  constexpr std::uint32_t kExtensible = 0xFFFE;
  std::array<unsigned char, 12> riff{};
  if (std::fread(riff.data(), 1, riff.size(), file) != riff.size()) {
    return failed(path, "WAV header cut short");
  }
  std::optional<std::uint32_t> format;
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
  std::uint32_t bits = 0;
  for (;;) {
    std::array<unsigned char, 8> header{};
    if (std::fread(header.data(), 1, header.size(), file) != header.size()) {
      return failed(path, format ? "WAV without a data chunk" : "WAV without a fmt chunk");
    }
    const std::string_view id(reinterpret_cast<const char*>(header.data()), 4);
    const std::uint32_t size = le32(header.data() + 4);
    if (id == "fmt ") {
      std::array<unsigned char, 40> fmt{};
      if (size < 16 || std::fread(fmt.data(), 1, std::min<std::size_t>(size, fmt.size()), file) !=
                           std::min<std::size_t>(size, fmt.size())) {
        return failed(path, "WAV fmt chunk cut short");
      }
      format = le16(fmt.data());
      channels = le16(fmt.data() + 2);
      rate = le32(fmt.data() + 4);
      bits = le16(fmt.data() + 14);
      if (*format == kExtensible && size >= 26) {
        format = le16(fmt.data() + 24);  // the sub-format GUID starts with the format tag
      }
      if (size > fmt.size() && std::fseek(file, static_cast<long>(size - fmt.size()), SEEK_CUR)) {
        return failed(path, "WAV fmt chunk cut short");
      }
      if (size % 2 != 0) {
        std::fgetc(file);
      }
      continue;
    }
    if (id != "data") {
      if (std::fseek(file, static_cast<long>(size) + (size % 2), SEEK_CUR) != 0) {
        return failed(path, "WAV cut short");
      }
      continue;
    }
    if (!format) {
      return failed(path, "WAV data before its fmt chunk");
    }
    const bool isFloat = *format == kFloat;
    const bool intOk = *format == kPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floatOk = isFloat && (bits == 32 || bits == 64);
    if (!intOk && !floatOk) {
      return failed(path, "WAV of format " + std::to_string(*format) + " with " +
                              std::to_string(bits) + "-bit samples, which is not read");
    }
    if (channels == 0 || channels > 32 || rate < 1000 || rate > 384000) {
      return failed(path, "WAV with " + std::to_string(channels) + " channels at " +
                              std::to_string(rate) + " Hz, which is not read");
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
      return failed(path, "longer than " + std::to_string(kMaxSoundSeconds) + " s");
    }
    std::vector<unsigned char> data(frames * frameBytes);
    const std::size_t got = std::fread(data.data(), 1, data.size(), file);
    const std::uint64_t whole = got / frameBytes;
    if (whole == 0) {
      return failed(path, "no audio in it");
    }
    std::vector<std::int16_t> samples(whole * channels);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = wavSample(data.data() + i * (bits / 8), bits, isFloat);
    }
    Sound sound{.format = "WAV",
                .rate = rate,
                .channels = channels,
                .frames = whole,
                .samples = toOutputFormat(samples, rate, channels)};
    return {.path = path, .sound = std::move(sound), .problem = {}};
  }
}

LoadedSound decodeMp3(const std::string& path) {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  int error = MPG123_OK;
  const Mpg123 handle(mpg123_new(nullptr, &error));
  if (!handle) {
    return failed(path, std::string("mpg123: ") + mpg123_plain_strerror(error));
  }
  // Gapless: the encoder's delay and padding are left off, as a player does.
  mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (mpg123_open(handle.get(), path.c_str()) != MPG123_OK ||
      mpg123_getformat(handle.get(), &rate, &channels, &encoding) != MPG123_OK) {
    return failed(
        path, std::string("not MP3 or WAV audio (mpg123: ") + mpg123_strerror(handle.get()) + ")");
  }
  // One format for the whole file; a later change of rate is resampled by mpg123.
  mpg123_format_none(handle.get());
  mpg123_format(handle.get(), rate, channels, MPG123_ENC_SIGNED_16);

  const auto outRate = static_cast<std::uint32_t>(rate);
  const auto outChannels = static_cast<std::uint32_t>(channels);
  const std::uint64_t maxSamples = std::uint64_t{outRate} * outChannels * kMaxSoundSeconds;
  std::vector<std::int16_t> samples;
  std::array<unsigned char, 16384> buffer{};
  for (;;) {
    std::size_t done = 0;
    const int result = mpg123_read(handle.get(), buffer.data(), buffer.size(), &done);
    const std::size_t old = samples.size();
    samples.resize(old + done / sizeof(std::int16_t));
    std::memcpy(samples.data() + old, buffer.data(), (samples.size() - old) * sizeof(std::int16_t));
    if (samples.size() > maxSamples) {
      return failed(path, "longer than " + std::to_string(kMaxSoundSeconds) + " s");
    }
    if (result == MPG123_DONE) {
      break;
    }
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
      return failed(
          path, std::string("cannot be decoded (mpg123: ") + mpg123_strerror(handle.get()) + ")");
    }
  }
  const std::uint64_t frames = samples.size() / outChannels;
  if (frames == 0) {
    return failed(path, "no audio in it");
  }
  Sound sound{.format = "MP3",
              .rate = outRate,
              .channels = outChannels,
              .frames = frames,
              .samples = toOutputFormat(samples, outRate, outChannels)};
  return {.path = path, .sound = std::move(sound), .problem = {}};
}

}  // namespace

std::uint32_t Sound::ms() const {
  return rate == 0 ? 0 : static_cast<std::uint32_t>((frames * 1000 + rate / 2) / rate);
}

LoadedSound decodeFile(const std::string& path) {
  const File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    return failed(path, errno == ENOENT ? "no such file" : std::strerror(errno));
  }
  struct stat info {};
  if (fstat(fileno(file.get()), &info) == 0 && !S_ISREG(info.st_mode)) {
    return failed(path, "not a file");
  }
  std::array<char, 12> start{};
  const std::size_t got = std::fread(start.data(), 1, start.size(), file.get());
  if (got == start.size() && std::string_view(start.data(), 4) == "RIFF" &&
      std::string_view(start.data() + 8, 4) == "WAVE") {
    std::rewind(file.get());
    return decodeWav(path, file.get());
  }
  return decodeMp3(path);
}

std::vector<std::int16_t> toOutputFormat(const std::vector<std::int16_t>& samples,
                                         std::uint32_t rate, std::uint32_t channels) {
  if (rate == 0 || channels == 0) {
    return {};
  }
  const std::uint64_t frames = samples.size() / channels;
  // Mono goes to both sides; of more than two channels the first two (front left and right).
  auto at = [&](std::uint64_t frame, std::uint32_t side) {
    return samples[frame * channels + std::min(side, channels - 1)];
  };
  const std::uint64_t outFrames = (frames * kOutputRate + rate / 2) / rate;
  std::vector<std::int16_t> out(outFrames * kOutputChannels);
  for (std::uint64_t j = 0; j < outFrames; ++j) {
    // Straight-line interpolation: plenty for announcements, and exact at the same rate.
    const std::uint64_t scaled = j * rate;
    const std::uint64_t i = scaled / kOutputRate;
    const double fraction = static_cast<double>(scaled % kOutputRate) / kOutputRate;
    const std::uint64_t next = std::min(i + 1, frames - 1);
    for (std::uint32_t side = 0; side < kOutputChannels; ++side) {
      const double a = at(std::min(i, frames - 1), side);
      const double b = at(next, side);
      out[j * kOutputChannels + side] = clamp16(a + (b - a) * fraction);
    }
  }
  return out;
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
  it->second = {.loaded = found ? decodeFile(path) : failed(path, "no such file"),
                .size = size,
                .mtimeNs = mtimeNs};
  return it->second.loaded;
}

}  // namespace sim
