/*
 * Keeps a C stream's pointer as an integer in handle_: open stores it, write and close cast it
 * back, and kClosed stands for no stream.
 */
#include "trace/trace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Operating systems without a careful open of our own: the C library's file,
// created or emptied, each write flushed.
namespace platform {

namespace {

std::FILE* fileOf(std::intptr_t handle) {
  return reinterpret_cast<std::FILE*>(handle);
}

}  // namespace

TraceFile::~TraceFile() {
  close();
}

std::string TraceFile::open(const std::string& path, std::chrono::milliseconds) {
  // Lets go of an earlier stream first, as handle_ has room for one.
  close();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return std::strerror(errno);
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return {};
}

TraceOutput::Written TraceFile::write(std::string_view bytes) {
  if (handle_ == kClosed) {
    return {0, "it is not open"};
  }
  std::FILE* file = fileOf(handle_);
  const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
  // fwrite may only fill the stream's buffer, so success waits for the flush; a short write or
  // failed flush reports 0 bytes, even if some went out.
  if (written != bytes.size() || std::fflush(file) != 0) {
    return {0, std::strerror(errno)};
  }
  return {written, {}};
}

void TraceFile::close() {
  if (handle_ != kClosed) {
    std::fclose(fileOf(handle_));
    // Makes a second close, such as the destructor's, do nothing.
    handle_ = kClosed;
  }
}

std::string tracePathFromEnvironment() {
  const char* path = std::getenv("ROUTE_ANNOUNCER_TRACE");
  // Unset and empty both give an empty string, for which startTrace makes no trace.
  return path != nullptr ? std::string(path) : std::string();
}

}  // namespace platform
