#include "trace/trace.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "common/text.h"
#include "i18n/catalog.h"
#include "trace/courier.h"

namespace platform {

namespace {

// Room kept below the size limit for the lines that say where the trace
// stopped (and how many entries were dropped before) and how it ended.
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

std::uint64_t linesIn(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

void sayOnStandardError(const std::string& line) {
  std::fprintf(stderr, "route-announcer: %s\n", line.c_str());
  std::fflush(stderr);
}

void reportStop(const std::string& path, const std::string& why) {
  // TRANSLATORS: the trace's file, and why it cannot be written.
  sayOnStandardError(i18n::trFormat("cannot write the trace %s (%s); going on without it",
                                    {text::quotedPath(path), i18n::tr(why.c_str())}));
  // The trace's own reasons are in English for its file, and looked up here.
}

std::string entriesAndBytes(std::uint64_t entries, std::uint64_t bytes) {
  return std::to_string(entries) + (entries == 1 ? " entry (" : " entries (") +
         std::to_string(bytes) + " bytes)";
}

}  // namespace

// What the window's thread and the writer thread share. The window's thread
// holds the mutex only to append or to look; the writer only to take the
// buffer or to count what it wrote, never while it writes, so that a write
// the file holds up never holds up an append.
struct Trace::Writer {
  std::string path;
  std::unique_ptr<TraceOutput> output;
  // Opens the file, on the writer's thread: empty when it is open, else why not.
  std::function<std::string()> opening;
  std::uint64_t sizeLimit = 0;

  std::mutex mutex;
  std::condition_variable work;      // bytes were appended, or the trace is ending or going away
  std::condition_variable progress;  // bytes were written, or the writer stopped
  std::string pending;               // appended, not yet taken by the writer
  std::string chunk;                 // taken by the writer
  std::size_t inFlight = 0;          // of chunk, not yet written
  bool writing = false;              // in a write of the output
  std::uint64_t taken = 0;
  std::uint64_t written = 0;
  std::uint64_t dropped = 0;  // entries, and their bytes, the buffer could not take
  std::uint64_t droppedBytes = 0;
  std::uint64_t droppedUnsaid = 0;  // dropped since the trace last said so
  std::uint64_t lost = 0;           // entries, and their bytes, taken and never written
  std::uint64_t lostBytes = 0;
  bool opened = false;  // the opening has answered
  bool failed = false;
  std::string failure;
  bool limitReached = false;
  bool finished = false;
  bool finishedWhole = false;  // the output took the ending's line
  // Set by end(): write what is left until deadline, then the ending.
  bool ending = false;
  std::string endStamp;
  std::chrono::steady_clock::time_point deadline;
  std::chrono::milliseconds endWait{0};
  // No more entries: the file failed or the size limit was reached.
  std::atomic<bool> off{false};
  // The trace is gone: write what the file takes now, then end.
  std::atomic<bool> leaving{false};

  static void run(const std::shared_ptr<Writer>& self);
  // Writes chunk whole, resuming after a part: empty when it was, else why
  // not. Gives up, with nothing to say, when the file takes nothing for now
  // and the trace is gone or its end's wait is over.
  std::string writeChunk();
  // Counts what is left of chunk and pending as lost; under the mutex.
  void loseTheRest();
  struct Lost {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
  };
  // Everything taken and not written, nor yet given up: what is left of
  // chunk (a line begun counts whole) and pending, with what was dropped.
  Lost lostSoFar() const;
  // How the trace ended, with still more lost than counted so far.
  TraceEnding endingOf(Lost more) const;
};

std::string Trace::Writer::writeChunk() {
  std::size_t done = 0;
  while (done < chunk.size()) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      if (leaving) {
        return {};  // what is left was counted in the ending sent without it
      }
      writing = true;
    }
    const TraceOutput::Written result = output->write(std::string_view(chunk).substr(done));
    const std::lock_guard<std::mutex> lock(mutex);
    writing = false;
    progress.notify_all();
    if (!result.error.empty()) {
      return result.error;
    }
    done += std::min(result.count, chunk.size() - done);
    if (result.count != 0) {
      written += result.count;
      inFlight = chunk.size() - done;
      continue;
    }
    if (leaving || (ending && std::chrono::steady_clock::now() >= deadline)) {
      return {};
    }
  }
  return {};
}

void Trace::Writer::loseTheRest() {
  // A line begun and not finished is lost whole: the file keeps no part of it.
  const std::size_t done = chunk.size() - inFlight;
  const std::size_t lineStart =
      done == 0 ? 0 : std::string_view(chunk).substr(0, done).rfind('\n') + 1;
  lost += linesIn(std::string_view(chunk).substr(lineStart)) + linesIn(pending);
  lostBytes += chunk.size() - lineStart + pending.size();
  chunk.clear();
  inFlight = 0;
  pending.clear();
}

Trace::Writer::Lost Trace::Writer::lostSoFar() const {
  const std::size_t from = chunk.size() - std::min(inFlight, chunk.size());
  const std::size_t lineStart =
      from == 0 ? 0 : std::string_view(chunk).substr(0, from).rfind('\n') + 1;
  return Lost{linesIn(std::string_view(chunk).substr(lineStart)) + linesIn(pending),
              chunk.size() - lineStart + pending.size()};
}

TraceEnding Trace::Writer::endingOf(Lost more) const {
  TraceEnding result;
  result.stamp = endStamp;
  result.entries = dropped + lost + more.entries;
  result.bytes = droppedBytes + lostBytes + more.bytes;
  if (lost + more.entries != 0) {
    result.why = "its file took no more within " +
                 text::secondsWithMillis(static_cast<std::uint64_t>(endWait.count())) +
                 " s of the end";
  } else if (dropped != 0) {
    result.why = "the trace could not keep up";
  }
  std::string text;
  if (failed) {
    text = "the trace stops here: its file took no more (" + failure + ")";
    result.why = failure;
  } else if (result.entries == 0) {
    text = limitReached ? "" : "the trace is complete";
  } else {
    text = "the trace is incomplete: " + entriesAndBytes(result.entries, result.bytes) +
           " dropped: " + result.why;
  }
  if (!text.empty()) {
    result.line = endStamp + text + "\n";
  }
  // Past the size limit's line, a last line only if it still fits.
  if (limitReached && sizeLimit != 0 && taken + result.line.size() > sizeLimit) {
    result.line.clear();
  }
  return result;
}

void Trace::Writer::run(const std::shared_ptr<Writer>& self) {
  Writer& w = *self;
  std::unique_lock<std::mutex> lock(w.mutex);
  if (w.opening) {
    lock.unlock();
    const std::string why = w.opening();
    if (!why.empty()) {
      reportStop(w.path, why);
    }
    lock.lock();
    w.opened = true;
    if (!why.empty()) {
      w.failed = true;
      w.off = true;
      w.pending.clear();
      w.output.reset();
      w.finished = true;
      w.progress.notify_all();
      return;
    }
  }
  w.opened = true;
  w.progress.notify_all();
  for (;;) {
    w.work.wait(lock, [&] { return !w.pending.empty() || w.ending || w.leaving; });
    if (!w.pending.empty() && !w.failed) {
      w.chunk.swap(w.pending);
      w.pending.clear();
      w.inFlight = w.chunk.size();
      lock.unlock();
      const std::string error = w.writeChunk();
      if (!error.empty()) {
        // Said before the trace counts as stopped, so that whoever waits for
        // it finds the report already there; never under the mutex, as
        // standard error may be slow too.
        reportStop(w.path, error);
      }
      lock.lock();
      if (!error.empty()) {
        w.failed = true;
        w.failure = error;
        w.off = true;
        w.loseTheRest();
      } else if (w.inFlight != 0) {
        w.loseTheRest();  // given up: the trace is gone, or its end's wait is over
      }
      w.chunk.clear();
      w.inFlight = 0;
      w.progress.notify_all();
      continue;
    }
    if (w.ending) {
      const TraceEnding last = w.endingOf({});
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          w.deadline - std::chrono::steady_clock::now());
      lock.unlock();
      const bool whole = w.output->finish(last, std::max(left, std::chrono::milliseconds{0}));
      lock.lock();
      w.finishedWhole = whole;
      break;
    }
    if (w.leaving) {
      break;
    }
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

std::optional<std::uint64_t> Trace::sizeLimitFrom(std::string_view text) {
  if (text.empty()) {
    return kDefaultSizeLimit;
  }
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
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  // Digit by digit, so that nothing that overflows is taken for a size.
  constexpr std::uint64_t kMost = ~std::uint64_t{0};
  std::uint64_t count = 0;
  for (const char digit : text) {
    const auto value = static_cast<std::uint64_t>(digit - '0');
    if (count > (kMost - value) / 10) {
      return std::nullopt;
    }
    count = count * 10 + value;
  }
  if (count > kMost / unit) {
    return std::nullopt;
  }
  const std::uint64_t size = count * unit;
  if (size != 0 && size < TraceLimits::kSmallestSize) {
    return std::nullopt;
  }
  return size;
}

Trace::Limits Trace::limitsFrom(std::string_view sizeLimit) {
  Limits limits;
  if (const std::optional<std::uint64_t> size = sizeLimitFrom(sizeLimit)) {
    limits.size = *size;
  } else {
    sayOnStandardError(i18n::trFormat(
        "ROUTE_ANNOUNCER_TRACE_LIMIT=%s is no size (1K or more: bytes, or with K, M or G, as "
        "64M; 0 for none); the trace keeps to %sM",
        {text::displayPath(std::string(sizeLimit)),
         std::to_string(kDefaultSizeLimit / (1024 * 1024))}));
  }
  return limits;
}

void Trace::open(const std::string& path, Limits limits) {
  auto file = std::make_unique<TraceFile>();
  TraceFile* opened = file.get();
  start(
      path, std::move(file), [opened, path] { return opened->open(path, kOpenWait); }, limits);
}

void Trace::open(const std::string& path, std::unique_ptr<TraceOutput> output, Limits limits) {
  start(path, std::move(output), {}, limits);
}

void Trace::start(const std::string& path, std::unique_ptr<TraceOutput> output,
                  std::function<std::string()> opening, Limits limits) {
  limits_ = limits;
  auto writer = std::make_shared<Writer>();
  writer->path = path;
  writer->output = std::move(output);
  writer->opening = std::move(opening);
  writer->sizeLimit = limits.size;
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
  Writer& w = *writer_;
  const std::uint64_t at = now();
  // After the size limit's last line, nothing more; the file is still finished.
  if (on()) {
    append(transcript_.flush(at) + transcript_.note(at, oneLine(text)), true);
  }
  std::unique_lock<std::mutex> lock(w.mutex);
  if (w.ending || w.finished) {
    return;
  }
  w.off = true;
  w.ending = true;
  // The stamp a note has, without its text.
  w.endStamp = transcript_.note(at, "");
  w.endStamp.pop_back();
  w.deadline = std::chrono::steady_clock::now() + within;
  w.endWait = within;
  w.work.notify_all();
  const bool done = w.progress.wait_for(lock, within, [&] { return w.finished; });
  if (w.failed && w.output == nullptr) {
    return;  // never opened: said so already
  }
  const std::string shown = text::quotedPath(w.path);
  const std::string withinSeconds =
      text::secondsWithMillis(static_cast<std::uint64_t>(within.count()));
  const auto notFinished = [&] {
    // TRANSLATORS: the trace's file; the program's wait; the writing process's patience.
    sayOnStandardError(i18n::trFormat(
        "the trace %s is not finished within %s s: its writing "
        "process goes on for at most %s s, then says how it ended",
        {shown, withinSeconds, std::to_string(TraceFile::kCourierPatience.count())}));
  };
  const auto endsEarly = [&](const TraceEnding& last, const std::string& why, bool countGiven) {
    sayOnStandardError(courier::endsEarly(shown, last.entries, std::to_string(last.entries),
                                          std::to_string(last.bytes), why, countGiven));
  };
  const std::string fileTookNoMore =
      // TRANSLATORS: why the trace's last line is not in its file; %s is a time in seconds.
      i18n::trFormat("its file took no more within %s s", {withinSeconds});
  if (!done && w.opened && w.output != nullptr && w.output->finishesOnItsOwn()) {
    // The writer is still writing: what it holds is lost to us, and the
    // output writes the ending after what it has. Counted once its write in
    // progress has come back (such an output gives up waiting for room within
    // well under a second), so that no entry is both written and counted lost.
    w.leaving = true;
    w.progress.wait_for(lock, kEndWait, [&] { return !w.writing; });
    const Writer::Lost left = w.lostSoFar();
    TraceEnding last = w.endingOf(left);
    lock.unlock();
    w.output->endFromOutside(last);
    notFinished();
  } else if (!done) {
    const TraceEnding last = w.endingOf(w.lostSoFar());
    const bool opened = w.opened;
    lock.unlock();
    // The count is given even when it is 0.
    endsEarly(last,
              opened
                  ? fileTookNoMore
                  // TRANSLATORS: why the trace's last line is not in its file.
                  : i18n::trFormat("its file system did not open it within %s s", {withinSeconds}),
              true);
  } else if (!w.finishedWhole && w.output != nullptr && w.output->finishesOnItsOwn()) {
    lock.unlock();
    notFinished();
  } else if (!w.finishedWhole) {
    const TraceEnding last = w.endingOf({});
    lock.unlock();
    endsEarly(last, fileTookNoMore, last.entries != 0);
  }
}

void Trace::append(std::string entries, bool last) {
  if (entries.empty()) {
    return;
  }
  Writer& w = *writer_;
  const std::uint64_t lines = linesIn(entries);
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
    w.droppedBytes += entries.size() - dropNote.size();
    w.droppedUnsaid += lines;
    return;
  }
  if (limits_.size != 0 && w.taken + entries.size() + kLastLinesRoom > limits_.size) {
    entries =
        dropNote + transcript_.note(now(), "the trace stops here: it reached its size limit of " +
                                               std::to_string(limits_.size) +
                                               " bytes (ROUTE_ANNOUNCER_TRACE_LIMIT)");
    w.off = true;
    w.limitReached = true;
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
    return w.failed || w.finished ||
           (!w.ending && w.opened && w.pending.empty() && w.inFlight == 0);
  });
}

Trace::Counts Trace::counts() const {
  if (!writer_) {
    return {};
  }
  const std::lock_guard<std::mutex> lock(writer_->mutex);
  return Counts{writer_->dropped, writer_->taken, writer_->written};
}

std::unique_ptr<TraceSink> startTrace(std::string_view path, std::string_view sizeLimit,
                                      std::string_view first) {
  if (path.empty()) {
    return nullptr;
  }
  auto trace = std::make_unique<Trace>();
  trace->open(std::string(path), Trace::limitsFrom(sizeLimit));
  trace->note(first);
  return trace;
}

}  // namespace platform
