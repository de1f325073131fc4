#pragma once

#include <memory>
#include <string_view>

namespace platform {

// Where the host traces a run: every byte sent and received, every message
// box, a remark now and then, and the end. The trace (trace/) is one; the
// host knows it only through this. No call waits for a file.
class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void sent(std::string_view bytes) = 0;
  virtual void received(std::string_view bytes) = 0;
  virtual void box(std::string_view title, std::string_view prompt) = 0;
  virtual void note(std::string_view text) = 0;
  // The last remark; nothing is traced after it.
  virtual void end(std::string_view text) = 0;
};

// The trace to path (what ROUTE_ANNOUNCER_TRACE names, as UTF-8), with the
// limit that sizeLimit gives (ROUTE_ANNOUNCER_TRACE_LIMIT as it stands),
// started with first as its first remark; null when path is empty. A trace
// that cannot start says so on standard error and traces nothing. The trace
// (trace/) defines it; the host reads the two variables.
std::unique_ptr<TraceSink> startTrace(std::string_view path, std::string_view sizeLimit,
                                      std::string_view first);

}  // namespace platform
