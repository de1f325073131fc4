#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/os/trace_file.h"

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

std::string TraceFile::open(const std::string& path) {
  close();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return std::strerror(errno);
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return {};
}

std::string TraceFile::write(std::string_view bytes) {
  if (handle_ == kClosed) {
    return "it is not open";
  }
  std::FILE* file = fileOf(handle_);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
    return std::strerror(errno);
  }
  return {};
}

void TraceFile::close() {
  if (handle_ != kClosed) {
    std::fclose(fileOf(handle_));
    handle_ = kClosed;
  }
}

}  // namespace platform
