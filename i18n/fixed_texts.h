#pragma once

#include <string>
#include <string_view>

// The meaning of the program's fixed Japanese texts (the boxes' titles and messages, which
// stay as they are in every language) for a reader of another language.
namespace i18n {

// What fixed, a box's title or message, says, line by line (lines end in CR LF or LF), in
// the reader's language, lines joined by "\n" with no line feed at the end. Empty when the
// reader reads the fixed texts' own language, or when no line of fixed is one of them; a
// line that is not one of them is left out.
std::string meaningOf(std::string_view fixed);

}  // namespace i18n
