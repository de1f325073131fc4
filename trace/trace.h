#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/trace_sink.h"
#include "sva7/transcript.h"
#include "trace/trace_file.h"

namespace platform {

// How much a trace holds.
struct TraceLimits {
  static constexpr std::uint64_t kDefaultSize = 16 * 1024 * 1024;
  // The smallest size limit: room for a first entry and the last lines.
  static constexpr std::uint64_t kSmallestSize = 1024;
  // Bytes appended and not yet written that the buffer holds at most.
  std::size_t buffer = 1024 * 1024;
  // Bytes the file takes at most, its last lines included; 0 for no limit.
  std::uint64_t size = kDefaultSize;
};

// The opt-in trace of a run for diagnosing a real board: every line sent and
// received, every sensor report and every message box, with milliseconds since
// the trace began, in sva7-sim's transcript format.
//
// The trace never holds up the caller: an entry is only appended to a
// bounded buffer, which a writer thread of the trace's own empties into the
// file, opening it first (a file system that does not answer within
// kOpenWait leaves the trace unstarted). When the buffer is full (a stalled
// file system, a reader that does not read), entries are dropped whole and
// counted, and the count becomes an entry of its own once there is room
// again. The file holds whole entries only, never more than the size limit,
// and ends with a line that says how the trace ended: complete, stopped at
// its size limit or at an error, or how many entries (and bytes) it lacks and
// why; when even that line cannot be written, standard error gives the
// count. A trace that cannot be opened or written (see TraceFile) is
// reported in one line on standard error and then stops; the program goes on
// at its own pace.
class Trace final : public TraceSink {
 public:
  // Milliseconds since the trace began.
  using Clock = std::function<std::uint64_t()>;

  using Limits = TraceLimits;
  static constexpr std::uint64_t kDefaultSizeLimit = TraceLimits::kDefaultSize;
  // How long end() waits for the writer to write what is left.
  static constexpr std::chrono::milliseconds kEndWait{1000};
  // How long the writer waits for the file system to open the file.
  static constexpr std::chrono::milliseconds kOpenWait{2000};

  // Traces nothing until opened. Without a clock, times come from the steady
  // clock, counted from the trace's creation.
  explicit Trace(Clock clock = {});
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  // Waits for the writer at most kEndWait; one still held up by its file is
  // left to finish on its own.
  ~Trace() override;

  // The size limit that ROUTE_ANNOUNCER_TRACE_LIMIT's text gives: bytes, or
  // with a suffix K, M or G (1024, 1024², 1024³), 0 for none; kDefaultSizeLimit
  // when it is empty (unset). Nothing when it is no such size, or one below
  // kSmallestSize or beyond 2⁶⁴ - 1 bytes.
  static std::optional<std::uint64_t> sizeLimitFrom(std::string_view text);
  // Limits from that text, a size that is none said on standard error and
  // replaced by the default.
  static Limits limitsFrom(std::string_view sizeLimit);

  // Writes to path from now on (created, or emptied when it is a file of our
  // own), or reports why it cannot; returns at once, the file opened by the writer.
  void open(const std::string& path, Limits limits = {});
  // Writes to output from now on; path is the name the reports give it.
  void open(const std::string& path, std::unique_ptr<TraceOutput> output, Limits limits = {});
  // Whether entries are still taken: opened, not stopped by an error or the limit.
  bool on() const;
  void sent(std::string_view bytes) override;
  void received(std::string_view bytes) override;
  void box(std::string_view title, std::string_view prompt) override;
  void note(std::string_view text) override;
  void end(std::string_view text) override { end(text, kEndWait); }
  // Text still waiting for its line feed, then a last remark (unless the size
  // limit ended the trace) and the line that says how the trace ended; then
  // waits at most within for all of it to be in the file, and says on
  // standard error what is not.
  void end(std::string_view text, std::chrono::milliseconds within);

  // Waits at most within until the file is open (or refused) and every entry
  // taken so far has gone to the output (a file's courier, which may
  // still be writing it; see TraceFile), after end() the ending too, or the
  // trace has stopped on an error: true when none is left waiting.
  bool drain(std::chrono::milliseconds within);

  struct Counts {
    // Entries dropped because the buffer was full, since the trace began.
    std::uint64_t dropped = 0;
    // Bytes taken into the buffer, and of them written to the file.
    std::uint64_t taken = 0;
    std::uint64_t written = 0;
  };
  Counts counts() const;

 private:
  struct Writer;

  void start(const std::string& path, std::unique_ptr<TraceOutput> output,
             std::function<std::string()> opening, Limits limits);
  // Takes entries whole into the buffer, or drops and counts them when it is
  // full; the last entries always go in.
  void append(std::string entries, bool last = false);
  std::uint64_t now() const;

  Limits limits_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  Transcript transcript_;
  // Shared with the writer thread, which may outlive us when its file holds it up.
  std::shared_ptr<Writer> writer_;
};

}  // namespace platform
