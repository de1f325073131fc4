#pragma once

#include <string>

namespace platform::os {

// The environment variable name as UTF-8 (read as the system keeps it, so
// that any path comes through); empty when it is unset or empty.
std::string environmentText(const char* name);

}  // namespace platform::os
