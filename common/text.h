#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Small text helpers that the program, its trace and the board simulator share.
namespace platform::text {

// The upper-case hexadecimal digit of value's low four bits.
constexpr char hexDigit(unsigned value) {
  return "0123456789ABCDEF"[value & 0x0F];
}

// "\xNN": a byte as it is shown where it cannot be shown as it is.
inline void appendHexEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += hexDigit(byte >> 4);
  out += hexDigit(byte);
}

// "12.345": whole seconds, a point and three digits of milliseconds.
inline std::string secondsWithMillis(std::uint64_t ms) {
  std::string fraction = std::to_string(ms % 1000);
  fraction.insert(0, 3 - fraction.size(), '0');
  return std::to_string(ms / 1000) + "." + fraction;
}

// text with each CR LF made a single LF; other CRs stay.
inline std::string foldCrLf(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      folded += text[i];
    }
  }
  return folded;
}

// A to Z made a to z; every other byte, UTF-8 included, stays.
constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = asciiLower(c);
  }
  return lower;
}

// Length of the valid UTF-8 sequence at the start of text (1 for ASCII), 0
// when it begins with none: a stray, overlong, surrogate or cut-off sequence.
inline std::size_t utf8SequenceLength(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t lowest = 0;
  if (lead < 0x80) {
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, lowest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) {
    return 0;
  }
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return 0;
    }
    code = (code << 6) | (byte(i) & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return code < lowest || code > 0x10FFFF || surrogate ? 0 : length;
}

inline bool isUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = utf8SequenceLength(text);
    if (length == 0) {
      return false;
    }
    text.remove_prefix(length);
  }
  return true;
}

// How many columns text takes on a terminal: 2 for each East Asian wide or full-width
// character (kana, kanji, hangul, full-width forms, pictographs), 1 for every other character, and
// 1 for each byte that is not valid UTF-8.
inline std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  while (!text.empty()) {
    const std::size_t length = utf8SequenceLength(text);
    if (length == 0) {
      width += 1;
      text.remove_prefix(1);
      continue;
    }
    std::uint32_t code = static_cast<unsigned char>(text[0]) & (0x7F >> (length == 1 ? 0 : length));
    for (std::size_t i = 1; i < length; ++i) {
      code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    text.remove_prefix(length);
    const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0x303E) ||
                      (code >= 0x3041 && code <= 0x33FF) || (code >= 0x3400 && code <= 0x4DBF) ||
                      (code >= 0x4E00 && code <= 0x9FFF) || (code >= 0xA000 && code <= 0xA4CF) ||
                      (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                      (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                      (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x1F300 && code <= 0x1F64F) ||
                      (code >= 0x1F680 && code <= 0x1F6FF) ||
                      (code >= 0x1F900 && code <= 0x1F9FF) || (code >= 0x20000 && code <= 0x3FFFD);
    width += wide ? 2 : 1;
  }
  return width;
}

// text with spaces after it up to `width` columns (displayWidth); as it is when it is as
// wide already.
inline std::string padToWidth(std::string text, std::size_t width) {
  const std::size_t has = displayWidth(text);
  text.append(width > has ? width - has : 0, ' ');
  return text;
}

// A path as bytes, shown as it is where it is UTF-8 and printable, a line
// break or tab as \n, \r, \t, and every other byte (control bytes among them)
// as \xNN, so that nothing is lost or replaced and the path stays on its line.
inline std::string displayPath(std::string_view path) {
  std::string shown;
  while (!path.empty()) {
    const std::size_t length = utf8SequenceLength(path);
    const auto first = static_cast<unsigned char>(path.front());
    if (first == '\n' || first == '\r' || first == '\t') {
      shown += '\\';
      shown += first == '\n' ? 'n' : first == '\r' ? 'r' : 't';
      path.remove_prefix(1);
    } else if (length == 0 || first < 0x20 || first == 0x7F) {
      appendHexEscape(shown, first);
      path.remove_prefix(1);
    } else {
      shown += path.substr(0, length);
      path.remove_prefix(length);
    }
  }
  return shown;
}

// The path as the reports name it: displayPath in double quotes, so that a
// blank at either end shows.
inline std::string quotedPath(std::string_view path) {
  return '"' + displayPath(path) + '"';
}

// The path as a word of a shell command to copy: as it is when it holds
// nothing the shell treats specially, else in single quotes.
inline std::string shellWord(std::string_view path) {
  const std::string shown = displayPath(path);
  const bool plain = !shown.empty() && shown.find_first_not_of(
                                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                           "0123456789/._+-:@,=%") == std::string::npos;
  if (plain) {
    return shown;
  }
  std::string word = "'";
  for (const char c : shown) {
    word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return word + "'";
}

}  // namespace platform::text
