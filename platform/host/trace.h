#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/os/trace_file.h"
#include "sva7/transcript.h"

namespace platform {

// The opt-in trace of a run for diagnosing a real board: every line sent and
// received, every sensor report and every message box, with milliseconds since
// the trace began, in sva7-sim's transcript format. Each entry is written out
// as it comes, so the trace is complete however the program ends. A trace
// that cannot be opened or written (see TraceFile) is reported in one line on
// standard error and then stops; the program goes on at its own pace.
class Trace {
 public:
  // Milliseconds since the trace began.
  using Clock = std::function<std::uint64_t()>;

  // Traces nothing until opened. Without a clock, times come from the steady
  // clock, counted from the trace's creation.
  explicit Trace(Clock clock = {});
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  ~Trace();

  // The trace that ROUTE_ANNOUNCER_TRACE names; none when it is unset or empty.
  static const char* pathFromEnvironment();

  // Writes to path from now on (created, or emptied when it is a file of our
  // own), or reports why it cannot.
  void open(const std::string& path);
  bool on() const { return file_.isOpen(); }
  void sent(std::string_view bytes);
  void received(std::string_view bytes);
  void box(std::string_view title, std::string_view prompt);
  void note(std::string_view text);
  // Text still waiting for its line feed, then a last remark.
  void end(std::string_view text);

 private:
  void write(const std::string& entries);
  void stop(const std::string& why);
  std::uint64_t now() const;

  TraceFile file_;
  std::string path_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  Transcript transcript_;
};

}  // namespace platform
