#include "platform/host/trace.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "common/text.h"
#include "platform/os/port_naming.h"

namespace platform {

namespace {

// Room kept below the size limit for the lines that say where the trace
// stopped (and how many entries were dropped before): both fit in it.
constexpr std::uint64_t kLastLinesRoom = 256;

// A remark is one line: the box's own line breaks become " / ".
std::string oneLine(std::string_view text) {
  std::string line = text::foldCrLf(text);
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
  }
  for (std::size_t at; (at = line.find('\n')) != std::string::npos;) {
    line.replace(at, 1, " / ");
  }
  return line;
}

void sayOnStandardError(const std::string& line) {
  std::fprintf(stderr, "route-announcer: %s\n", line.c_str());
  std::fflush(stderr);
}

void reportStop(const std::string& path, const std::string& why) {
  sayOnStandardError("cannot write the trace " + text::quotedPath(path) + " (" + why +
                     "); going on without it");
}

}  // namespace

// What the window's thread and the writer thread share. The window's thread
// holds the mutex only to append or to look; the writer only to take the
// buffer or to count what it wrote, never while it writes, so that a write
// the file holds up never holds up an append.
struct Trace::Writer {
  std::string path;
  std::unique_ptr<TraceSink> sink;

  std::mutex mutex;
  std::condition_variable work;      // bytes were appended, or the trace is going away
  std::condition_variable progress;  // bytes were written, or the writer stopped
  std::string pending;               // appended, not yet taken by the writer
  std::size_t inFlight = 0;          // taken by the writer, not yet all written
  std::uint64_t taken = 0;
  std::uint64_t written = 0;
  std::uint64_t dropped = 0;
  std::uint64_t droppedUnsaid = 0;  // dropped since the trace last said so
  bool failed = false;
  bool finished = false;
  // No more entries: the file failed or the size limit was reached.
  std::atomic<bool> off{false};
  // The trace is gone: write what the file takes now, then end.
  std::atomic<bool> leaving{false};

  static void run(const std::shared_ptr<Writer>& self);
  // Writes chunk whole, resuming after a part: empty when it was, else why not.
  // Ends early, with nothing to say, when the trace is gone and the file
  // takes no more for now.
  std::string writeWhole(const std::string& chunk);
};

std::string Trace::Writer::writeWhole(const std::string& chunk) {
  std::size_t done = 0;
  while (done < chunk.size()) {
    const TraceSink::Written result = sink->write(std::string_view(chunk).substr(done));
    if (!result.error.empty()) {
      return result.error;
    }
    done += std::min(result.count, chunk.size() - done);
    if (result.count != 0) {
      const std::lock_guard<std::mutex> lock(mutex);
      written += result.count;
      inFlight = chunk.size() - done;
      progress.notify_all();
    } else if (leaving) {
      return {};
    }
  }
  return {};
}

void Trace::Writer::run(const std::shared_ptr<Writer>& self) {
  Writer& w = *self;
  std::unique_lock<std::mutex> lock(w.mutex);
  for (;;) {
    w.work.wait(lock, [&] { return !w.pending.empty() || w.leaving; });
    if (w.pending.empty()) {
      break;
    }
    std::string chunk;
    chunk.swap(w.pending);
    w.inFlight = chunk.size();
    lock.unlock();
    const std::string error = w.writeWhole(chunk);
    if (!error.empty()) {
      // Said before the trace counts as stopped, so that whoever waits for
      // it finds the report already there; never under the mutex, as
      // standard error may be slow too.
      reportStop(w.path, error);
    }
    lock.lock();
    if (!error.empty()) {
      w.failed = true;
      w.off = true;
      w.pending.clear();
      w.inFlight = 0;
      break;
    }
    if (w.inFlight != 0) {
      break;  // left unfinished: the trace is gone
    }
    w.progress.notify_all();
  }
  w.finished = true;
  w.progress.notify_all();
}

Trace::Trace(Clock clock) : clock_(std::move(clock)) {}

Trace::~Trace() {
  if (!writer_) {
    return;
  }
  std::unique_lock<std::mutex> lock(writer_->mutex);
  writer_->leaving = true;
  writer_->work.notify_all();
  writer_->progress.wait_for(lock, kEndWait, [this] { return writer_->finished; });
}

const char* Trace::pathFromEnvironment() {
  // Read as the system keeps it (UTF-16 on Windows), so that any path comes through.
  static std::string path;
  path = driver::environmentValue("ROUTE_ANNOUNCER_TRACE");
  return path.empty() ? nullptr : path.c_str();
}

std::optional<std::uint64_t> Trace::sizeLimitFromEnvironment() {
  const char* given = std::getenv("ROUTE_ANNOUNCER_TRACE_LIMIT");
  if (given == nullptr || *given == '\0') {
    return kDefaultSizeLimit;
  }
  std::string_view text(given);
  std::uint64_t unit = 1;
  switch (text.back()) {
    case 'k':
    case 'K':
      unit = 1024;
      break;
    case 'm':
    case 'M':
      unit = 1024 * 1024;
      break;
    case 'g':
    case 'G':
      unit = 1024 * 1024 * 1024;
      break;
    default:
      break;
  }
  if (unit != 1) {
    text.remove_suffix(1);
  }
  // Twelve digits are well short of what would overflow with any unit.
  if (text.empty() || text.size() > 12 ||
      text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::stoull(std::string(text)) * unit;
}

Trace::Limits Trace::limitsFromEnvironment() {
  Limits limits;
  if (const std::optional<std::uint64_t> size = sizeLimitFromEnvironment()) {
    limits.size = *size;
  } else {
    sayOnStandardError("ROUTE_ANNOUNCER_TRACE_LIMIT=" +
                       text::displayPath(std::getenv("ROUTE_ANNOUNCER_TRACE_LIMIT")) +
                       " is no size (bytes, or with K, M or G, as 64M); the trace keeps to " +
                       std::to_string(kDefaultSizeLimit / (1024 * 1024)) + "M");
  }
  return limits;
}

void Trace::open(const std::string& path, Limits limits) {
  auto file = std::make_unique<TraceFile>();
  if (const std::string why = file->open(path); !why.empty()) {
    reportStop(path, why);
    return;
  }
  open(path, std::move(file), limits);
}

void Trace::open(const std::string& path, std::unique_ptr<TraceSink> sink, Limits limits) {
  limits_ = limits;
  auto writer = std::make_shared<Writer>();
  writer->path = path;
  writer->sink = std::move(sink);
  // Detached: the writer ends on its own once the trace is gone, however long
  // its file holds it up, and shares what it needs.
  std::thread([writer] { Writer::run(writer); }).detach();
  writer_ = std::move(writer);
}

bool Trace::on() const {
  return writer_ && !writer_->off;
}

std::uint64_t Trace::now() const {
  if (clock_) {
    return clock_();
  }
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void Trace::sent(std::string_view bytes) {
  if (on()) {
    append(transcript_.host(now(), bytes));
  }
}

void Trace::received(std::string_view bytes) {
  if (on()) {
    append(transcript_.board(now(), bytes));
  }
}

void Trace::box(std::string_view title, std::string_view prompt) {
  if (on()) {
    append(transcript_.note(now(), "box \"" + oneLine(title) + "\": " + oneLine(prompt)));
  }
}

void Trace::note(std::string_view text) {
  if (on()) {
    append(transcript_.note(now(), oneLine(text)));
  }
}

void Trace::end(std::string_view text, std::chrono::milliseconds within) {
  if (!writer_) {
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + within;
  // After the size limit's last line, nothing more; the file is still finished.
  if (on()) {
    const std::uint64_t at = now();
    append(transcript_.flush(at) + transcript_.note(at, oneLine(text)), true);
    writer_->off = true;
  }
  // Once the writer has handed on everything, it waits for more that never
  // comes: the file is then ours to finish from this thread.
  bool done = drain(within);
  {
    const std::lock_guard<std::mutex> lock(writer_->mutex);
    if (writer_->failed) {
      return;
    }
  }
  if (done) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    done = writer_->sink->finish(std::max(left, std::chrono::milliseconds{0}));
  }
  if (!done) {
    sayOnStandardError("the trace " + text::quotedPath(writer_->path) +
                       " ends early: its file took no more within " +
                       text::secondsWithMillis(static_cast<std::uint64_t>(within.count())) + " s");
  }
}

void Trace::append(std::string entries, bool last) {
  if (entries.empty()) {
    return;
  }
  Writer& w = *writer_;
  const std::uint64_t lines =
      static_cast<std::uint64_t>(std::count(entries.begin(), entries.end(), '\n'));
  const std::lock_guard<std::mutex> lock(w.mutex);
  if (w.off) {
    return;
  }
  std::string dropNote;
  if (w.droppedUnsaid != 0) {
    dropNote = transcript_.note(
        now(), std::to_string(w.droppedUnsaid) + " entries dropped: the trace could not keep up");
    entries.insert(0, dropNote);
  }
  // The last entries may go over the buffer's size by their own: they are few bytes.
  if (!last && w.pending.size() + w.inFlight + entries.size() > limits_.buffer) {
    w.dropped += lines;
    w.droppedUnsaid += lines;
    return;
  }
  if (limits_.size != 0 && w.taken + entries.size() + kLastLinesRoom > limits_.size) {
    entries =
        dropNote + transcript_.note(now(), "the trace stops here: it reached its size limit of " +
                                               std::to_string(limits_.size) +
                                               " bytes (ROUTE_ANNOUNCER_TRACE_LIMIT)");
    w.off = true;
  }
  w.droppedUnsaid = 0;
  w.pending += entries;
  w.taken += entries.size();
  w.work.notify_one();
}

bool Trace::drain(std::chrono::milliseconds within) {
  if (!writer_) {
    return true;
  }
  Writer& w = *writer_;
  std::unique_lock<std::mutex> lock(w.mutex);
  return w.progress.wait_for(lock, within, [&] {
    return w.failed || w.finished || (w.pending.empty() && w.inFlight == 0);
  });
}

Trace::Counts Trace::counts() const {
  if (!writer_) {
    return {};
  }
  const std::lock_guard<std::mutex> lock(writer_->mutex);
  return Counts{writer_->dropped, writer_->taken, writer_->written};
}

}  // namespace platform
