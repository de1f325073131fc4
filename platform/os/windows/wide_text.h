#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// UTF-8 to UTF-16 and back, for the W functions. Ill-formed input becomes U+FFFD.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

}  // namespace platform::win32
