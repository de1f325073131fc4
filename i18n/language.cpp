#include "i18n/language.h"

#include <string_view>

namespace i18n {

namespace {

// Windows' primary language identifier of Japanese (LANG_JAPANESE).
constexpr std::uint16_t kJapanesePrimary = 0x11;
constexpr std::uint16_t kPrimaryMask = 0x3ff;

// A variable's value, empty when it is unset.
std::string_view valueOf(const std::function<const char*(const char*)>& variable,
                         const char* name) {
  const char* value = variable(name);
  return value == nullptr ? std::string_view{} : std::string_view{value};
}

// The language part of a locale name: "ja" of "ja_JP.UTF-8@mod".
std::string_view languagePart(std::string_view locale) {
  return locale.substr(0, locale.find_first_of("_.@"));
}

// gettext leaves LANGUAGE aside in the C locale, whose output POSIX fixes; C.UTF-8 is the
// same locale in another character set.
bool isCLocale(std::string_view locale) {
  return locale == "POSIX" || languagePart(locale) == "C";
}

}  // namespace

Language languageFromEnvironment(const std::function<const char*(const char*)>& variable) {
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = valueOf(variable, name);
    if (!locale.empty()) {
      break;
    }
  }
  if (locale.empty() || isCLocale(locale)) {
    return Language::kEnglish;
  }
  std::string_view list = valueOf(variable, "LANGUAGE");
  if (list.empty()) {
    return languagePart(locale) == "ja" ? Language::kJapanese : Language::kEnglish;
  }
  // English counts as a catalogue of its own: "en:ja" means English.
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string_view entry = languagePart(list.substr(0, colon));
    if (entry == "ja") {
      return Language::kJapanese;
    }
    if (entry == "en") {
      return Language::kEnglish;
    }
    list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
  }
  return Language::kEnglish;
}

Language languageFromUiLanguage(std::uint16_t languageId) {
  return (languageId & kPrimaryMask) == kJapanesePrimary ? Language::kJapanese : Language::kEnglish;
}

}  // namespace i18n
