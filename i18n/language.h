#pragma once

#include <cstdint>
#include <functional>

#include "i18n/catalog.h"

// Which of the catalogue's languages the user reads, from what the system says of them;
// English wherever that is neither Japanese nor English, or cannot be told.
namespace i18n {

// The language of a POSIX environment, read as gettext reads it. The locale is named by the
// first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, else it is "C". In the C
// locale (C, POSIX, C.UTF-8 and the like) the answer is English. Otherwise LANGUAGE, when
// set and not empty, is a list ("ja:en", "de_DE:ja_JP") whose first language that the
// catalogue has wins, and a list with none means English; without it the locale's
// language counts. variable(name) is that variable's value, or nullptr when it is unset.
Language languageFromEnvironment(const std::function<const char*(const char*)>& variable);

// The language of a Windows language identifier (GetUserDefaultUILanguage's), by its
// primary language.
Language languageFromUiLanguage(std::uint16_t languageId);

// The user's language: from the process environment on Linux, from the user's UI language
// on Windows.
Language userLanguage();

}  // namespace i18n
