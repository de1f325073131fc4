// The receive path driven directly, beside a floor that does the least work
// the split needs, on the same chunks. The input arrives in 32-byte chunks, one
// receive event each, as a serial driver hands it over; the window does
// nothing, so what is timed is the link's own work. The line itself carries at
// most 3840 bytes a second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/board_link.h"

namespace {

constexpr std::size_t kChunk = 32;

// Hands out one chunk per receive event.
class ChunkFeed final : public platform::SerialControl {
 public:
  explicit ChunkFeed(const std::vector<std::string>& chunks) : chunks_(chunks) {}
  void rewind() { next_ = 0; }

  void setCommPort(int) override {}
  void setSettings(std::string_view) override {}
  void setInputMode(int) override {}
  void setInputLen(int) override {}
  bool portOpen() const override { return true; }
  void setPortOpen(bool) override {}
  int inBufferCount() override {
    return next_ < chunks_.size() ? static_cast<int>(chunks_[next_].size()) : 0;
  }
  std::string input() override { return next_ < chunks_.size() ? chunks_[next_++] : std::string(); }
  void output(std::string_view) override {}
  int commEvent() const override { return platform::comm_event::kReceive; }

 private:
  const std::vector<std::string>& chunks_;
  std::size_t next_ = 0;
};

// A window whose services cost nothing.
class IdleWindow final : public platform::WindowServices {
 public:
  void show() override {}
  void setCaption(platform::Label, std::string_view text) override {
    benchmark::DoNotOptimize(text.data());
  }
  void setTimer1Enabled(bool) override {}
  void showProgress(const platform::RouteProgress&) override {}
  void messageBox(std::string_view, std::string_view) override {}
  void doEvents() override {}
  [[noreturn]] void endProgram(int) override { std::abort(); }
  void sleep(std::uint32_t) override {}
  std::uint32_t timeGetTime() override { return 0; }
};

// The least the split needs: sensor bytes out, runs of text appended at once,
// the text kept within the link's bound, the first line feed looked for from
// where the last search ended, the line copied out and the rest moved up. No
// captions, no events.
struct MinimalSplit {
  std::string rx;
  std::string line;
  std::size_t scanned = 0;
  bool ready = false;
  std::uint8_t sensor = 0;
  std::int32_t reports = 0;

  void receive(std::string_view chunk) {
    const char* run = chunk.data();
    const char* const end = chunk.data() + chunk.size();
    int last = -1;
    for (const char* at = run; at != end; ++at) {
      const auto byte = static_cast<unsigned char>(*at);
      if ((byte & 0xF0) == 0xC0) {
        if (at != run) {
          rx.append(run, at);
        }
        last = byte & 0x0F;
        run = at + 1;
      }
    }
    if (run != end) {
      rx.append(run, end);
    }
    if (last >= 0) {
      sensor = static_cast<std::uint8_t>(last);
      ++reports;
    }
    // The same bound as the link's: an unterminated line keeps its last bytes.
    if (rx.size() > boardlink::kMaxLineBytes + 1) {
      rx.erase(0, rx.size() - boardlink::kMaxLineBytes - 1);
      scanned = 0;
    }
    const std::size_t lineFeed = rx.find('\n', scanned);
    if (lineFeed == std::string::npos) {
      scanned = rx.size();
      return;
    }
    line.assign(rx, 0, lineFeed + 1);
    rx.erase(0, lineFeed + 1);
    scanned = 0;
    ready = true;
  }
};

// Each 32-byte chunk: a 26-character line, CR LF and four sensor reports.
std::string mixedTraffic(std::size_t size) {
  std::string unit = "PLAY ACCEPTED + 0123456789\r\n";
  unit += "\xC1\xC0\xC2\xC0";
  std::string all;
  while (all.size() < size) {
    all += unit;
  }
  all.resize(size);
  return all;
}

std::string sensorTraffic(std::size_t size) {
  std::string all(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    all[i] = static_cast<char>(0xC0 | (i & 0x0F));
  }
  return all;
}

std::string noLineFeed(std::size_t size) {
  return std::string(size, 'x');
}

std::vector<std::string> chunksOf(const std::string& traffic) {
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < traffic.size(); at += kChunk) {
    chunks.push_back(traffic.substr(at, kChunk));
  }
  return chunks;
}

void countBytes(benchmark::State& bench, std::size_t bytes) {
  const double all = static_cast<double>(bench.iterations()) * static_cast<double>(bytes);
  bench.SetBytesProcessed(static_cast<std::int64_t>(all));
  bench.counters["ns_per_byte"] =
      benchmark::Counter(all, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every pass starts from a fresh window state, as a route does; the command
// side takes each line as soon as it is ready.
template <std::string (*Traffic)(std::size_t)>
void BM_Link(benchmark::State& bench) {
  const std::string traffic = Traffic(static_cast<std::size_t>(bench.range(0)));
  const std::vector<std::string> chunks = chunksOf(traffic);
  ChunkFeed feed(chunks);
  IdleWindow window;
  for (auto _ : bench) {
    feed.rewind();
    boardlink::Form1State state;
    state.AcceptLines = true;
    boardlink::BoardLink link(state, window, feed);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      link.MSComm1_OnComm();
      state.ResponseReady = false;
    }
    benchmark::DoNotOptimize(state.RxBuffer.data());
    benchmark::DoNotOptimize(state.ResponseLine.data());
  }
  countBytes(bench, traffic.size());
}

template <std::string (*Traffic)(std::size_t)>
void BM_Floor(benchmark::State& bench) {
  const std::string traffic = Traffic(static_cast<std::size_t>(bench.range(0)));
  const std::vector<std::string> chunks = chunksOf(traffic);
  for (auto _ : bench) {
    MinimalSplit split;
    for (const std::string& chunk : chunks) {
      split.receive(chunk);
      split.ready = false;
    }
    benchmark::DoNotOptimize(split.rx.data());
    benchmark::DoNotOptimize(split.line.data());
    benchmark::DoNotOptimize(split.reports);
  }
  countBytes(bench, traffic.size());
}

// Program and floor side by side for each kind of traffic and size.
template <std::string (*Traffic)(std::size_t)>
bool registerCase(const char* name) {
  for (const auto& [prefix, run] :
       {std::pair{"link/", &BM_Link<Traffic>}, std::pair{"floor/", &BM_Floor<Traffic>}}) {
    benchmark::RegisterBenchmark((std::string(prefix) + name).c_str(), run)
        ->Arg(1 << 10)
        ->Arg(64 << 10)
        ->Arg(1 << 20);
  }
  return true;
}

[[maybe_unused]] const bool registered = registerCase<mixedTraffic>("mixed") &&
                                         registerCase<sensorTraffic>("sensor_only") &&
                                         registerCase<noLineFeed>("no_line_feed");

}  // namespace

BENCHMARK_MAIN();
