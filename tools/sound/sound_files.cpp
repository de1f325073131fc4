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

// A regular file opened for reading; nullptr with `problem` otherwise. Opened
// without blocking, so that a FIFO or a device is refused, not waited on.
File openSound(const std::string& path, FileProblem& problem) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    problem = errno == ENOENT ? fileProblem("no such file") : verbatimProblem(std::strerror(errno));
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    problem = fileProblem("not a file");
    return nullptr;
  }
  if (static_cast<std::uint64_t>(info.st_size) > kMaxSoundFileBytes) {
    close(fd);
    problem = fileProblem("larger than %s MiB", {std::to_string(kMaxSoundFileBytes >> 20)});
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  File file(fdopen(fd, "rb"));
  if (!file) {
    problem = verbatimProblem(std::strerror(errno));
    close(fd);
  }
  return file;
}

LoadedSound decodeMp3(const std::string& path, std::FILE* file, bool decode) {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  int error = MPG123_OK;
  const Mpg123 handle(mpg123_new(nullptr, &error));
  if (!handle) {
    return soundProblem(path, fileProblem("mpg123: %s", {mpg123_plain_strerror(error)}));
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
    // TRANSLATORS: the decoder's own words.
    return soundProblem(
        path, fileProblem("not MP3 or WAV audio (mpg123: %s)", {mpg123_strerror(handle.get())}));
  }
  const auto outRate = static_cast<std::uint32_t>(rate);
  const auto outChannels = static_cast<std::uint32_t>(channels);
  if (const auto bad = outOfBounds("MP3", outChannels, outRate)) {
    return soundProblem(path, *bad);
  }
  const std::uint64_t maxFrames = std::uint64_t{outRate} * kMaxSoundSeconds;
  // The frames counted one by one (headers only, no decoding), for the probe's
  // length and the decoder's gapless end alike: a Xing/Info frame may be
  // missing, say 0 or say what the file does not hold, and the size over the
  // first frame's bit rate is far off for VBR. A play is timed by the probe
  // and --check-sounds decodes the file: the two must agree.
  if (mpg123_scan(handle.get()) != MPG123_OK) {
    return soundProblem(
        path, fileProblem("cannot be decoded (mpg123: %s)", {mpg123_strerror(handle.get())}));
  }
  if (!decode) {
    const off_t length = mpg123_length(handle.get());
    if (length <= 0) {
      return soundProblem(path, fileProblem("no audio in it"));
    }
    if (static_cast<std::uint64_t>(length) > maxFrames) {
      return soundProblem(path, tooLongProblem());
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
      return soundProblem(path, tooLongProblem());
    }
    if (result == MPG123_DONE) {
      break;
    }
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
      return soundProblem(
          path, fileProblem("cannot be decoded (mpg123: %s)", {mpg123_strerror(handle.get())}));
    }
  }
  if (resampler.frames() == 0) {
    return soundProblem(path, fileProblem("no audio in it"));
  }
  Sound sound{
      .format = "MP3", .rate = outRate, .channels = outChannels, .frames = resampler.frames()};
  sound.samples = resampler.finish();
  return {.path = path, .sound = std::move(sound), .problem = {}};
}

LoadedSound readFile(const std::string& path, bool decode) {
  FileProblem problem;
  const File file = openSound(path, problem);
  if (!file) {
    return soundProblem(path, std::move(problem));
  }
  std::array<char, 12> start{};
  const std::size_t got = std::fread(start.data(), 1, start.size(), file.get());
  if (isWav(std::string_view(start.data(), got))) {
    std::rewind(file.get());
    struct stat info {};
    const std::uint64_t bytes =
        fstat(fileno(file.get()), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    return readWav(file.get(), bytes, path, decode);
  }
  return decodeMp3(path, file.get(), decode);
}

}  // namespace

LoadedSound probeFile(const std::string& path) {
  return readFile(path, false);
}

LoadedSound decodeFile(const std::string& path) {
  try {
    return readFile(path, true);
  } catch (const std::bad_alloc&) {
    return soundProblem(path, fileProblem("too large for the memory there is"));
  }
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
  it->second = {.loaded = found ? probeFile(path) : soundProblem(path, fileProblem("no such file")),
                .size = size,
                .mtimeNs = mtimeNs};
  return it->second.loaded;
}

}  // namespace sim
