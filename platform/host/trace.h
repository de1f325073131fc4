#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/trace_file.h"
#include "sva7/transcript.h"

namespace platform {

// How much a trace holds.
struct TraceLimits {
  static constexpr std::uint64_t kDefaultSize = 16 * 1024 * 1024;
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
// file. When the buffer is full (a stalled file system, a reader that does
// not read), entries are dropped whole and counted, and the count becomes an
// entry of its own once there is room again. The file never holds part of an
// entry, nor more than the size limit: on reaching it, a last line says so
// and the trace stops. A trace that cannot be opened or written (see
// TraceFile) is reported in one line on standard error and then stops; the
// program goes on at its own pace.
class Trace {
 public:
  // Milliseconds since the trace began.
  using Clock = std::function<std::uint64_t()>;

  using Limits = TraceLimits;
  static constexpr std::uint64_t kDefaultSizeLimit = TraceLimits::kDefaultSize;
  // How long end() waits for the writer to write what is left.
  static constexpr std::chrono::milliseconds kEndWait{1000};

  // Traces nothing until opened. Without a clock, times come from the steady
  // clock, counted from the trace's creation.
  explicit Trace(Clock clock = {});
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  // Waits for the writer at most kEndWait; one still held up by its file is
  // left to finish on its own.
  ~Trace();

  // The trace that ROUTE_ANNOUNCER_TRACE names; none when it is unset or empty.
  static const char* pathFromEnvironment();
  // The size limit that ROUTE_ANNOUNCER_TRACE_LIMIT gives: bytes, or with a
  // suffix K, M or G (1024, 1024², 1024³), 0 for none; kDefaultSizeLimit when
  // it is unset or empty. Nothing when it is no such size.
  static std::optional<std::uint64_t> sizeLimitFromEnvironment();
  // Limits from the environment, a size that is none said on standard error
  // and replaced by the default.
  static Limits limitsFromEnvironment();

  // Writes to path from now on (created, or emptied when it is a file of our
  // own), or reports why it cannot.
  void open(const std::string& path, Limits limits = {});
  // Writes to sink from now on; path is the name the reports give it.
  void open(const std::string& path, std::unique_ptr<TraceSink> sink, Limits limits = {});
  // Whether entries are still taken: opened, not stopped by an error or the limit.
  bool on() const;
  void sent(std::string_view bytes);
  void received(std::string_view bytes);
  void box(std::string_view title, std::string_view prompt);
  void note(std::string_view text);
  // Text still waiting for its line feed, then a last remark (unless the size
  // limit ended the trace), and nothing after it; then waits at most within
  // for all of it to be in the file, and says on standard error when it is not.
  void end(std::string_view text, std::chrono::milliseconds within = kEndWait);

  // Waits at most within until every entry taken so far has gone to the
  // sink (on Linux a file's courier, which may still be writing it; see
  // TraceFile) or the trace has stopped on an error: true when none is left waiting.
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
