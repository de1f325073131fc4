#include "trace/trace_file.h"

// How the file ends where the writer thread writes it itself (Windows, and the
// systems we know nothing more of; Linux's courier ends it on its own): each
// write is in the file when it returns, so the ending's line is the last write
// and nothing goes on once finish() returns.
namespace platform {

bool TraceFile::finish(const TraceEnding& ending, std::chrono::milliseconds within) {
  return handle_ != kClosed && TraceOutput::finish(ending, within);
}

bool TraceFile::finishesOnItsOwn() const {
  return false;
}

void TraceFile::endFromOutside(const TraceEnding&) {}

}  // namespace platform
