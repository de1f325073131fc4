#include "i18n/catalog.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/fixed_texts.h"
#include "i18n/mo_catalog.h"
#include "link/board_link.h"
#include "link/wire_protocol.h"
#include "platform/api/serial_control.h"

// tests/i18n/fixture.po as msgfmt writes it in each byte order.
namespace i18n::embedded {
extern const unsigned char kFixtureLittle[];
extern const std::size_t kFixtureLittleSize;
extern const unsigned char kFixtureBig[];
extern const std::size_t kFixtureBigSize;
}  // namespace i18n::embedded

namespace {

using i18n::Language;
using i18n::MoCatalog;

std::span<const unsigned char> fixture(bool big) {
  return big ? std::span{i18n::embedded::kFixtureBig, i18n::embedded::kFixtureBigSize}
             : std::span{i18n::embedded::kFixtureLittle, i18n::embedded::kFixtureLittleSize};
}

std::string found(const char* text) {
  return text == nullptr ? "(none)" : text;
}

class FixtureCatalog : public ::testing::TestWithParam<bool> {};

TEST_P(FixtureCatalog, FindsEachEntryByItsWholeKeyAlone) {
  const MoCatalog catalog(fixture(GetParam()));
  ASSERT_TRUE(catalog.valid());
  const struct {
    std::string_view key;
    std::string want;
  } cases[] = {
      {"Apple", "first"},
      {"Zebra", "upper last"},
      {"apple", "lower"},
      {"apple pie", "longer"},
      {"Ünïcode", "above 0x7F"},
      {"%s file", "one: %s"},
      // Neither a prefix nor a longer text, an untranslated entry, a context's key without
      // its context, or the header.
      {"appl", "(none)"},
      {"apple pie!", "(none)"},
      {"untranslated", "(none)"},
      {"Open", "(none)"},
      {"%s files", "(none)"},
      {"", "(none)"},
      {"0", "(none)"},
      {"\xff", "(none)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(found(catalog.find(c.key)), c.want) << c.key;
  }
}

TEST_P(FixtureCatalog, APluralEntryGivesTheFormOfItsCount) {
  const MoCatalog catalog(fixture(GetParam()));
  const struct {
    std::uint64_t n;
    std::string want;
  } cases[] = {{0, "many: %s"}, {1, "one: %s"}, {2, "many: %s"}, {1'000'000'000'001, "many: %s"}};
  for (const auto& c : cases) {
    EXPECT_EQ(found(catalog.findPlural("%s file", catalog.pluralForm(c.n))), c.want) << c.n;
  }
  EXPECT_EQ(found(catalog.findPlural("%s file", 2)), "(none)");
  EXPECT_EQ(found(catalog.findPlural("Apple", 1)), "(none)");
}

TEST_P(FixtureCatalog, BrokenBytesMakeACatalogueThatFindsNothing) {
  const std::span<const unsigned char> whole = fixture(GetParam());
  // Every shortened copy, each in a buffer of its own size, so that a read past it is
  // one the sanitizers see.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    const std::vector<unsigned char> cut(whole.begin(), whole.begin() + size);
    const MoCatalog catalog(cut);
    EXPECT_FALSE(catalog.valid()) << size;
    EXPECT_EQ(catalog.find("Apple"), nullptr) << size;
  }
  // One byte changed where it breaks the file: the magic number, the major revision, the
  // count, a table's offset, a text's length, and the NUL after the last text.
  const bool big = GetParam();
  const auto at = [big](std::size_t word, std::size_t byte) {
    return word * 4 + (big ? 3 - byte : byte);
  };
  const std::size_t breaks[] = {at(0, 0), at(1, 2), at(2, 3), at(3, 3), at(4, 3)};
  for (const std::size_t offset : breaks) {
    std::vector<unsigned char> bytes(whole.begin(), whole.end());
    bytes[offset] ^= 0x80;
    EXPECT_FALSE(MoCatalog(bytes).valid()) << offset;
  }
  std::vector<unsigned char> unterminated(whole.begin(), whole.end());
  ASSERT_FALSE(unterminated.empty());
  unterminated.back() = 'x';
  EXPECT_FALSE(MoCatalog(unterminated).valid());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, FixtureCatalog, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "big" : "little"; });

TEST(Format, PutsInArgumentsByOrderOrNumber) {
  const struct {
    std::string_view pattern;
    std::vector<std::string_view> arguments;
    std::string want;
  } cases[] = {
      {"%s and %s", {"a", "b"}, "a and b"},
      {"%2$s, then %1$s", {"a", "b"}, "b, then a"},
      {"%1$s%1$s", {"ab"}, "abab"},
      {"100%%, %s", {"x"}, "100%, x"},
      // An argument is put in as it is, directives and all.
      {"[%s]", {"%s %1$s %%"}, "[%s %1$s %%]"},
      // More directives than arguments, and the number past the last argument.
      {"%s|%s", {"a"}, "a|"},
      {"%3$s|%1$s", {"a"}, "|a"},
      // Not directives.
      {"%d %0$s %$s %12 50%", {"a"}, "%d %0$s %$s %12 50%"},
      {"", {"a"}, ""},
  };
  for (const auto& c : cases) {
    std::string got;
    switch (c.arguments.size()) {
      case 1:
        got = i18n::format(c.pattern, {c.arguments[0]});
        break;
      case 2:
        got = i18n::format(c.pattern, {c.arguments[0], c.arguments[1]});
        break;
      default:
        FAIL();
    }
    EXPECT_EQ(got, c.want) << c.pattern;
  }
}

// The program's own catalogue, by language.
class ProgramCatalog : public ::testing::Test {
 protected:
  ~ProgramCatalog() override { i18n::setLanguage(Language::kEnglish); }
};

TEST_F(ProgramCatalog, EnglishIsTheSourceTextAndJapaneseComesFromTheCatalogue) {
  i18n::setLanguage(Language::kEnglish);
  EXPECT_EQ(i18n::trFormat("Port 3 is now: %s\n", {"\"COM3\""}), "Port 3 is now: \"COM3\"\n");
  EXPECT_EQ(i18n::trPlural("%s line error", "%s line errors", 1, {"1"}), "1 line error");
  EXPECT_EQ(i18n::trPlural("%s line error", "%s line errors", 0, {"0"}), "0 line errors");

  i18n::setLanguage(Language::kJapanese);
  EXPECT_EQ(i18n::trFormat("Port 3 is now: %s\n", {"\"COM3\""}), "現在のポート 3: \"COM3\"\n");
  EXPECT_EQ(i18n::trFormat("Port 3 is now: %s (did you mean %s?)\n", {"\"a\"", "\"b\""}),
            "現在のポート 3: \"a\" (\"b\" のことですか?)\n");
  // A text the catalogue does not have is shown as it is.
  const char* unknown = "not in the catalogue";
  EXPECT_EQ(i18n::tr(unknown), unknown);
  EXPECT_EQ(i18n::trPlural("%s line error", "%s line errors", 2, {"2"}), "2 line errors");
}

// Every fixed text the program shows, as it shows it: the boxes of the start-up and the
// plays, and the line error of each code.
std::vector<std::string> fixedTexts() {
  std::vector<std::string> texts{
      std::string(boardlink::kStartupFailureTitle), std::string(boardlink::kNoAnswerPrompt),
      std::string(boardlink::kNoSensorAnswerPrompt), std::string(boardlink::kPlayRefusedPrompt)};
  for (int code = platform::comm_event::kBreak - 1; code <= platform::comm_event::kDcb + 1;
       ++code) {
    texts.emplace_back(boardlink::wire::lineErrorMessage(code));
  }
  return texts;
}

// The lines of text that are not empty, at CR LF or LF.
std::size_t linesOf(std::string_view text) {
  std::size_t lines = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines += text.substr(0, end).find_first_not_of('\r') != std::string_view::npos ? 1 : 0;
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

TEST_F(ProgramCatalog, EachFixedTextHasAnEnglishMeaningAndNoneForAJapaneseReader) {
  for (const std::string& fixed : fixedTexts()) {
    i18n::setLanguage(Language::kEnglish);
    const std::string english = i18n::meaningOf(fixed);
    // One line of meaning for each line of the text, in plain ASCII.
    EXPECT_EQ(linesOf(english), linesOf(fixed)) << fixed << " -> " << english;
    for (const char c : english) {
      EXPECT_TRUE(c == '\n' || (c >= ' ' && c <= '~')) << fixed << " -> " << english;
    }
    i18n::setLanguage(Language::kJapanese);
    EXPECT_EQ(i18n::meaningOf(fixed), "") << fixed;
  }
  i18n::setLanguage(Language::kEnglish);
  EXPECT_EQ(i18n::meaningOf(boardlink::kNoAnswerPrompt),
            "The SVA7 board's answer cannot be confirmed.\n"
            "Check the power, the cable, the port number, the speed setting and so on.");
  EXPECT_EQ(i18n::meaningOf("not a fixed text\r\nフレーム エラー\r\n"), "Framing error");
  EXPECT_EQ(i18n::meaningOf("not a fixed text"), "");
}

}  // namespace
