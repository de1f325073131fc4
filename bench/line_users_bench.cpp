// The look at a line's other users before it is opened (driver::lineUsers), on
// a pseudo-terminal this process holds both ends of, beside its floor: only
// listing every process's descriptors, which any such look has to do.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/os/serial_driver.h"

namespace {

void BM_LineUsers(benchmark::State& state) {
  int master = -1, slave = -1;
  char name[256] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  // As the port's open looks: the locks asked through a probe of the line.
  for (auto _ : state) {
    std::optional<platform::driver::LockProbe> probe;
    benchmark::DoNotOptimize(platform::driver::lineUsers(name, &probe));
  }
  ::close(master);
  ::close(slave);
}
BENCHMARK(BM_LineUsers)->Unit(benchmark::kMillisecond);

void BM_ListDescriptorsFloor(benchmark::State& state) {
  for (auto _ : state) {
    long count = 0;
    DIR* proc = ::opendir("/proc");
    while (const dirent* entry = proc != nullptr ? ::readdir(proc) : nullptr) {
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
        continue;
      }
      DIR* fds = ::opendir((std::string("/proc/") + entry->d_name + "/fd").c_str());
      while (const dirent* fd = fds != nullptr ? ::readdir(fds) : nullptr) {
        count += fd->d_name[0] != '.' ? 1 : 0;
      }
      if (fds != nullptr) {
        ::closedir(fds);
      }
    }
    if (proc != nullptr) {
      ::closedir(proc);
    }
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_ListDescriptorsFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
