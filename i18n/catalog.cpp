#include "i18n/catalog.h"

#include <atomic>
#include <charconv>
#include <vector>

#include "i18n/embedded_catalogs.h"
#include "i18n/language.h"
#include "i18n/mo_catalog.h"

namespace i18n {

namespace {

// -1 until the language is chosen, then a Language.
std::atomic<int> chosen{-1};

// The reader's catalogue; nullptr for English, the sources' own.
const MoCatalog* catalogue() {
  if (language() != Language::kJapanese) {
    return nullptr;
  }
  static const MoCatalog japanese({embedded::kJapanese, embedded::kJapaneseSize});
  return &japanese;
}

// The arguments as count values from first.
std::string formatFrom(std::string_view pattern, const std::string_view* first, std::size_t count) {
  std::string out;
  out.reserve(pattern.size());
  std::size_t next = 0;
  const auto argument = [&](std::size_t i) {
    if (i < count) {
      out += first[i];
    }
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    const std::string_view rest = pattern.substr(i + 1);
    if (rest[0] == '%') {
      out += '%';
      i += 1;
    } else if (rest[0] == 's') {
      argument(next++);
      i += 1;
    } else {
      // "%N$s": the Nth argument.
      std::size_t number = 0;
      const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
      const std::size_t digits = static_cast<std::size_t>(end - rest.data());
      if (error == std::errc() && number >= 1 && rest.substr(digits).starts_with("$s")) {
        argument(number - 1);
        i += digits + 2;
      } else {
        out += '%';
      }
    }
  }
  return out;
}

}  // namespace

Language language() {
  int value = chosen.load();
  if (value < 0) {
    // Two threads that come here first choose alike; the first to store wins.
    int expected = -1;
    chosen.compare_exchange_strong(expected, static_cast<int>(userLanguage()));
    value = chosen.load();
  }
  return static_cast<Language>(value);
}

void setLanguage(Language language) {
  chosen.store(static_cast<int>(language));
}

const char* tr(const char* english) {
  if (const MoCatalog* catalog = catalogue()) {
    if (const char* translated = catalog->find(english)) {
      return translated;
    }
  }
  return english;
}

std::string trFormat(const char* pattern, std::initializer_list<std::string_view> arguments) {
  return format(tr(pattern), arguments);
}

std::string trPlural(const char* singular, const char* plural, std::uint64_t n,
                     std::initializer_list<std::string_view> arguments) {
  if (const MoCatalog* catalog = catalogue()) {
    if (const char* translated = catalog->findPlural(singular, catalog->pluralForm(n))) {
      return format(translated, arguments);
    }
  }
  return format(n == 1 ? singular : plural, arguments);
}

std::string format(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
  return formatFrom(pattern, arguments.begin(), arguments.size());
}

std::string trFormatValues(const char* pattern, const std::vector<std::string>& arguments) {
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  return formatFrom(tr(pattern), views.data(), views.size());
}

}  // namespace i18n
