#include "tools/sound/audio_out.h"

#include <fcntl.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "i18n/catalog.h"
#include "tools/sound/sound_files.h"

namespace sim {
namespace {

constexpr std::uint32_t kBytesPerFrame = kOutputChannels * sizeof(std::int16_t);
constexpr std::uint32_t kFramesPerMs = kOutputRate / 1000;

class NullOut final : public AudioOut {
 public:
  void play(std::uint64_t, MakeAudio) override {}
  std::string describe() const override { return "nowhere (null)"; }
};

// Threads of the outputs must not take the signals that the main loop reads
// through signalfd: they start with every signal blocked.
std::thread withoutSignals(std::function<void()> body) {
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  std::thread thread(std::move(body));
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return thread;
}

// The plays are decoded and written on a thread of their own, in the order
// they came, so that a long file never holds up the board.
class WavOut final : public AudioOut {
 public:
  WavOut(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {
    writeHeader();
    thread_ = withoutSignals([this] { loop(); });
  }
  ~WavOut() override {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();  // after every play still waiting has been written
    std::fclose(file_);
  }
  WavOut(const WavOut&) = delete;
  WavOut& operator=(const WavOut&) = delete;

  void play(std::uint64_t, MakeAudio make) override {
    {
      const std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(make));
    }
    wake_.notify_all();
  }
  void drain() override {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return jobs_.empty() && !busy_; });
  }
  std::string describe() const override { return "the file " + path_; }

 private:
  void loop() {
    for (;;) {
      MakeAudio make;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) {
          return;
        }
        make = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
      }
      write(make());
      {
        const std::lock_guard lock(mutex_);
        busy_ = false;
      }
      done_.notify_all();
    }
  }

  void write(std::vector<std::int16_t> samples) {
    // RIFF sizes are 32 bits; the rest of a very long run is left out, once said.
    constexpr std::uint64_t kMaxData = 0xFFFFFFFFu - 64;
    const std::uint64_t room = (kMaxData - dataBytes_) / sizeof(std::int16_t);
    if (samples.size() > room && !full_) {
      full_ = true;
      std::fputs(
          i18n::trFormat("sva7-sim: %s is full (4 GiB); later plays are not written\n", {path_})
              .c_str(),
          stderr);
    }
    samples.resize(std::min<std::uint64_t>(samples.size(), room));
    std::vector<unsigned char> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const auto value = static_cast<std::uint16_t>(samples[i]);
      bytes[2 * i] = static_cast<unsigned char>(value & 0xFF);
      bytes[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
    std::fseek(file_, 0, SEEK_END);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() && !failed_) {
      failed_ = true;
      std::fputs(
          i18n::trFormat("sva7-sim: cannot write %s: %s\n", {path_, std::strerror(errno)}).c_str(),
          stderr);
    }
    dataBytes_ += bytes.size();
    writeHeader();
  }

  static void put32(unsigned char* at, std::uint64_t value) {
    for (int i = 0; i < 4; ++i) {
      at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
    }
  }
  void writeHeader() {
    std::array<unsigned char, 44> header{'R', 'I', 'F', 'F', 0,   0,  0, 0, 'W', 'A', 'V',
                                         'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,   1,   0};
    header[22] = kOutputChannels;
    put32(&header[24], kOutputRate);
    put32(&header[28], std::uint64_t{kOutputRate} * kBytesPerFrame);
    header[32] = kBytesPerFrame;
    header[34] = 16;
    std::memcpy(&header[36], "data", 4);
    put32(&header[4], 36 + dataBytes_);
    put32(&header[40], dataBytes_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), file_);
    std::fflush(file_);
  }

  std::FILE* file_;
  std::string path_;
  std::uint64_t dataBytes_ = 0;  // file_ and the counts: the thread's alone once it runs
  bool full_ = false;
  bool failed_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<MakeAudio> jobs_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// pa_simple calls block, so they run on a thread of their own; the
// simulator's loop hears of finished plays through an eventfd. pa_simple is
// used from that thread only. Should the server go away during a run, plays
// are timed by the clock instead, so that the board still ends each one.
class SoundServerOut final : public AudioOut {
 public:
  SoundServerOut(pa_simple* stream, int ready) : stream_(stream), ready_(ready) {
    thread_ = withoutSignals([this] { loop(); });
  }
  ~SoundServerOut() override {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (stream_ != nullptr) {
      pa_simple_free(stream_);
    }
    close(ready_);
  }
  SoundServerOut(const SoundServerOut&) = delete;
  SoundServerOut& operator=(const SoundServerOut&) = delete;

  void play(std::uint64_t id, MakeAudio make) override {
    {
      const std::lock_guard lock(mutex_);
      next_ = Job{id, std::move(make)};
    }
    wake_.notify_all();
  }
  int readyFd() const override { return ready_; }
  std::vector<std::uint64_t> finished() override {
    std::uint64_t count = 0;
    if (read(ready_, &count, sizeof count) < 0) {
      count = 0;
    }
    const std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> ids(done_.begin(), done_.end());
    done_.clear();
    return ids;
  }
  std::string describe() const override { return "the sound server"; }

 private:
  struct Job {
    std::uint64_t id = 0;
    MakeAudio make;
  };

  void loop() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || next_.has_value(); });
        if (stop_) {
          return;
        }
        job = std::move(*next_);
        next_.reset();
      }
      if (playOut(job.make())) {
        {
          const std::lock_guard lock(mutex_);
          done_.push_back(job.id);
        }
        const std::uint64_t one = 1;
        if (write(ready_, &one, sizeof one) < 0) {
          // Only fails when the counter is full, and then the loop is woken anyway.
        }
      }
    }
  }

  bool interrupted() {
    const std::lock_guard lock(mutex_);
    return stop_ || next_.has_value();
  }

  // False when cut short by a newer play or by the end.
  bool playOut(const std::vector<std::int16_t>& samples) {
    // Written in pieces of 20 ms, so that a newer play cuts in without waiting long.
    constexpr std::size_t kPiece = std::size_t{20} * kFramesPerMs * kOutputChannels;
    for (std::size_t at = 0; at < samples.size(); at += kPiece) {
      if (interrupted()) {
        if (stream_ != nullptr) {
          int error = 0;
          pa_simple_flush(stream_, &error);
        }
        return false;
      }
      const std::size_t count = std::min(kPiece, samples.size() - at);
      if (stream_ == nullptr) {
        return waitOut(samples.size() - at);
      }
      int error = 0;
      if (pa_simple_write(stream_, samples.data() + at, count * sizeof(std::int16_t), &error) < 0) {
        lost(error);
        return waitOut(samples.size() - at);
      }
    }
    int error = 0;
    if (stream_ != nullptr && pa_simple_drain(stream_, &error) < 0) {
      lost(error);
    }
    return true;
  }

  // Without a server: waits as long as `samples` would play, unless cut short.
  bool waitOut(std::size_t samples) {
    const auto ms = std::chrono::milliseconds(samples / kOutputChannels / kFramesPerMs);
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, ms, [this] { return stop_ || next_.has_value(); });
  }

  void lost(int error) {
    // TRANSLATORS: the sound server's own words for what went wrong.
    std::fputs(i18n::trFormat("sva7-sim: the sound server went away (%s); timing plays silently\n",
                              {pa_strerror(error)})
                   .c_str(),
               stderr);
    pa_simple_free(stream_);
    stream_ = nullptr;
  }

  pa_simple* stream_;
  int ready_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> next_;
  std::deque<std::uint64_t> done_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioOut> openSoundServer(std::string& error) {
  const pa_sample_spec sampleFormat{.format = PA_SAMPLE_S16LE,
                                    .rate = kOutputRate,
                                    .channels = static_cast<std::uint8_t>(kOutputChannels)};
  // A short buffer, so that the end of a play is heard close to when drain returns.
  const std::uint32_t bufferBytes = 200 * kFramesPerMs * kBytesPerFrame;
  const pa_buffer_attr buffer{.maxlength = static_cast<std::uint32_t>(-1),
                              .tlength = bufferBytes,
                              .prebuf = static_cast<std::uint32_t>(-1),
                              .minreq = static_cast<std::uint32_t>(-1),
                              .fragsize = static_cast<std::uint32_t>(-1)};
  int code = 0;
  pa_simple* stream = pa_simple_new(nullptr, "sva7-sim", PA_STREAM_PLAYBACK, nullptr,
                                    "SVA7 board playback", &sampleFormat, nullptr, &buffer, &code);
  if (stream == nullptr) {
    error = pa_strerror(code);
    return nullptr;
  }
  const int ready = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (ready < 0) {
    error = std::string("eventfd: ") + std::strerror(errno);
    pa_simple_free(stream);
    return nullptr;
  }
  return std::make_unique<SoundServerOut>(stream, ready);
}

std::unique_ptr<AudioOut> openNullOut() {
  return std::make_unique<NullOut>();
}

std::unique_ptr<AudioOut> openWavOut(const std::string& path, std::string& error) {
  // Not truncated, nor waited on, before it is known to be a regular file.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = i18n::trFormat("cannot write %s: %s", {path, std::strerror(errno)});
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    error = i18n::trFormat("--audio-out: %s is not a regular file", {path});
    return nullptr;
  }
  std::FILE* file = nullptr;
  if (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
      (file = fdopen(fd, "w+b")) == nullptr) {
    error = i18n::trFormat("cannot write %s: %s", {path, std::strerror(errno)});
    close(fd);
    return nullptr;
  }
  return std::make_unique<WavOut>(file, path);
}

}  // namespace sim
