#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The texts the project adds around the board's fixed Japanese ones, in the reader's
// language: English, as the sources write them, or Japanese, from po/ja.po, which the build
// puts into the program, so no file has to be found at run time. xgettext collects the texts
// marked by tr, trFormat, trPlural and markText into po/route-announcer.pot
// (docs/translations.md).
namespace i18n {

enum class Language { kEnglish, kJapanese };

// The reader's language: from userLanguage() (language.h) at the first call, unless
// setLanguage came first; then the same for the rest of the process.
Language language();
// Every later lookup answers in this language (a test that keeps to English, say).
void setLanguage(Language language);

// english in the reader's language, or english itself when the catalogue has no translation.
// english must outlive every use of the result, as a literal does.
const char* tr(const char* english);
// The pattern in the reader's language, with the arguments put in as format() puts them.
std::string trFormat(const char* pattern, std::initializer_list<std::string_view> arguments);
// The form of the text that goes with the count n, with the arguments put in: in English
// singular for 1 and plural otherwise, in another language that language's form.
std::string trPlural(const char* singular, const char* plural, std::uint64_t n,
                     std::initializer_list<std::string_view> arguments);

// Marks a text for the catalogue where it is written (a table's entry), to be looked up with
// tr() where it is shown.
constexpr const char* markText(const char* english) {
  return english;
}

// pattern with each "%s" replaced by the next argument, each "%N$s" by the Nth (from 1),
// whatever their order, and "%%" by "%". A directive with no argument for it becomes
// empty; a '%' before anything else stays as it is.
std::string format(std::string_view pattern, std::initializer_list<std::string_view> arguments);
// tr(pattern) with arguments known only at run time put in as format() puts them; for a
// pattern marked where it was written (a table's, another folder's).
std::string trFormatValues(const char* pattern, const std::vector<std::string>& arguments);

}  // namespace i18n
