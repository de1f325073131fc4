#include "platform/os/environment.h"

#include <cstdlib>

#include "platform/os/windows/wide_text.h"

namespace platform::os {

// The environment is UTF-16 there; the ANSI copy getenv reads would lose
// what the code page cannot hold.
std::string environmentText(const char* name) {
  const wchar_t* value = _wgetenv(win32::toWide(name).c_str());
  return value == nullptr ? std::string() : win32::toUtf8(value);
}

}  // namespace platform::os
