#include "i18n/language.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace {

using i18n::Language;

struct EnvironmentCase {
  const char* name;
  std::map<std::string, std::string> variables;
  Language want;
};

void PrintTo(const EnvironmentCase& c, std::ostream* out) {
  *out << c.name;
}

class LanguageFromEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(LanguageFromEnvironment, FollowsGettextsOrder) {
  const auto& variables = GetParam().variables;
  const auto variable = [&variables](const char* name) -> const char* {
    const auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  };
  EXPECT_EQ(i18n::languageFromEnvironment(variable), GetParam().want);
}

constexpr Language kJa = Language::kJapanese;
constexpr Language kEn = Language::kEnglish;

INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageFromEnvironment,
    ::testing::Values(
        EnvironmentCase{"nothing_set", {}, kEn},
        EnvironmentCase{"lang_japanese", {{"LANG", "ja_JP.UTF-8"}}, kJa},
        EnvironmentCase{"lang_bare_language", {{"LANG", "ja"}}, kJa},
        EnvironmentCase{"lang_german", {{"LANG", "de_DE.UTF-8"}}, kEn},
        EnvironmentCase{"lang_english", {{"LANG", "en_GB.UTF-8"}}, kEn},
        EnvironmentCase{"lc_all_c_over_lang", {{"LC_ALL", "C"}, {"LANG", "ja_JP.UTF-8"}}, kEn},
        EnvironmentCase{"lc_all_over_lang", {{"LC_ALL", "ja_JP.UTF-8"}, {"LANG", "C"}}, kJa},
        EnvironmentCase{"lc_messages_over_lang",
                        {{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "en_US.UTF-8"}},
                        kJa},
        EnvironmentCase{"lc_all_over_lc_messages",
                        {{"LC_ALL", "de_DE.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}},
                        kEn},
        EnvironmentCase{
            "empty_is_unset", {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "ja_JP.UTF-8"}}, kJa},
        EnvironmentCase{"language_list", {{"LANGUAGE", "ja:en"}, {"LANG", "en_US.UTF-8"}}, kJa},
        EnvironmentCase{"language_first_we_have",
                        {{"LANGUAGE", "de_DE:fr:ja_JP"}, {"LANG", "en_US.UTF-8"}},
                        kJa},
        EnvironmentCase{
            "language_english_first", {{"LANGUAGE", "en:ja"}, {"LANG", "ja_JP.UTF-8"}}, kEn},
        // A list without a language of ours: the untranslated texts, not the locale's.
        EnvironmentCase{
            "language_none_of_ours", {{"LANGUAGE", "de:fr"}, {"LANG", "ja_JP.UTF-8"}}, kEn},
        EnvironmentCase{"language_empty", {{"LANGUAGE", ""}, {"LANG", "ja_JP.UTF-8"}}, kJa},
        // The C locale leaves LANGUAGE aside, whether it is named or the default.
        EnvironmentCase{"language_in_c", {{"LANGUAGE", "ja"}, {"LC_ALL", "C"}}, kEn},
        EnvironmentCase{"language_in_c_utf8", {{"LANGUAGE", "ja"}, {"LANG", "C.UTF-8"}}, kEn},
        EnvironmentCase{"language_in_posix", {{"LANGUAGE", "ja"}, {"LANG", "POSIX"}}, kEn},
        EnvironmentCase{"language_alone", {{"LANGUAGE", "ja:en"}}, kEn}),
    [](const auto& param) { return param.param.name; });

TEST(LanguageFromUiLanguage, GoesByThePrimaryLanguage) {
  const struct {
    std::uint16_t id;
    Language want;
  } cases[] = {
      {0x0411, kJa},  // ja-JP
      {0x0011, kJa},  // Japanese, no region
      {0x0811, kJa},  // Japanese with another sublanguage
      {0x0409, kEn},  // en-US
      {0x0407, kEn},  // de-DE
      {0x0000, kEn},  // neutral
      {0x0412, kEn},  // ko-KR
  };
  for (const auto& c : cases) {
    EXPECT_EQ(i18n::languageFromUiLanguage(c.id), c.want) << std::hex << c.id;
  }
}

}  // namespace
