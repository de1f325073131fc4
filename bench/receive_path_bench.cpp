// Throughput of the receive path in process, on the simulated platform: the
// input arrives in 32-byte chunks, one receive event each and 1 ms apart on the
// virtual clock, as a serial driver hands it over. The line itself carries at
// most 3840 bytes a second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/board_link.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/link_on_sim.h"

namespace {

constexpr std::size_t kChunk = 32;

struct Harness : test::LinkOnSim {
  Harness() {
    sim.setPortOpen(true);
    state.AcceptLines = true;
  }
  void MSComm1_OnComm() override {
    link.MSComm1_OnComm();
    state.ResponseReady = false;  // the command side reads every line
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

template <std::string (*Traffic)(std::size_t)>
void BM_Receive(benchmark::State& bench) {
  const std::string traffic = Traffic(static_cast<std::size_t>(bench.range(0)));
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < traffic.size(); at += kChunk) {
    chunks.push_back(traffic.substr(at, kChunk));
  }
  for (auto _ : bench) {
    bench.PauseTiming();
    auto harness = std::make_unique<Harness>();
    std::uint64_t at = 0;
    for (const std::string& chunk : chunks) {
      harness->sim.deliverAt(++at, chunk);
    }
    bench.ResumeTiming();
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      harness->sim.sleep(1);
      harness->sim.doEvents();
    }
    benchmark::DoNotOptimize(harness->state.RxBuffer.data());
    bench.PauseTiming();
    harness.reset();
    bench.ResumeTiming();
  }
  bench.SetBytesProcessed(bench.iterations() * static_cast<std::int64_t>(traffic.size()));
  bench.counters["ns_per_byte"] = benchmark::Counter(
      static_cast<double>(bench.iterations()) * static_cast<double>(traffic.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Receive<mixedTraffic>)
    ->Name("receive/mixed")
    ->Arg(1 << 10)
    ->Arg(64 << 10)
    ->Arg(1 << 20);
BENCHMARK(BM_Receive<sensorTraffic>)
    ->Name("receive/sensor_only")
    ->Arg(1 << 10)
    ->Arg(64 << 10)
    ->Arg(1 << 20);
BENCHMARK(BM_Receive<noLineFeed>)
    ->Name("receive/no_line_feed")
    ->Arg(1 << 10)
    ->Arg(64 << 10)
    ->Arg(1 << 20);

}  // namespace
