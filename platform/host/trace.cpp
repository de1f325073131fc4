#include "platform/host/trace.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "common/text.h"

namespace platform {

namespace {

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

}  // namespace

Trace::Trace(Clock clock) : clock_(std::move(clock)) {}

void Trace::open(const std::string& path) {
  path_ = path;
  if (const std::string why = file_.open(path); !why.empty()) {
    stop(why);
  }
}

Trace::~Trace() = default;

const char* Trace::pathFromEnvironment() {
  const char* path = std::getenv("ROUTE_ANNOUNCER_TRACE");
  return path != nullptr && *path != '\0' ? path : nullptr;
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
    write(transcript_.host(now(), bytes));
  }
}

void Trace::received(std::string_view bytes) {
  if (on()) {
    write(transcript_.board(now(), bytes));
  }
}

void Trace::box(std::string_view title, std::string_view prompt) {
  if (on()) {
    write(transcript_.note(now(), "box \"" + oneLine(title) + "\": " + oneLine(prompt)));
  }
}

void Trace::note(std::string_view text) {
  if (on()) {
    write(transcript_.note(now(), oneLine(text)));
  }
}

void Trace::end(std::string_view text) {
  if (on()) {
    const std::uint64_t at = now();
    write(transcript_.flush(at) + transcript_.note(at, oneLine(text)));
  }
}

void Trace::write(const std::string& entries) {
  if (entries.empty()) {
    return;
  }
  if (const std::string why = file_.write(entries); !why.empty()) {
    stop(why);
  }
}

void Trace::stop(const std::string& why) {
  std::fprintf(stderr, "route-announcer: cannot write the trace %s (%s); going on without it\n",
               path_.c_str(), why.c_str());
  std::fflush(stderr);
  file_.close();
}

}  // namespace platform
