/*
 * Table rows and short call sequences pin down host rules that need no serial port or window. One
 * test parses settings strings, and another steps a counter of open message boxes through opening,
 * requests and closing. The rest compare exit statuses, box text and shared text helpers with
 * fixed results.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/text.h"
#include "platform/host/failure.h"
#include "platform/host/line_settings.h"
#include "platform/host/message_box.h"

namespace {

TEST(LineSettingsTest, ParsesTheSettingsString) {
  using platform::LineSettings;
  using platform::Parity;
  using platform::parseLineSettings;
  using platform::StopBits;
  struct Case {
    const char* text;
    std::optional<LineSettings> expected;
  };
  // The parity letter is taken in either case, as "n" and "E" show. All four fields are needed and
  // nothing may follow them, so both "38400,n,8" and "38400,n,8,1," give nullopt.
  const Case cases[] = {
      {"38400,n,8,1", LineSettings{38400, Parity::None, 8, StopBits::One}},
      {"9600,E,7,2", LineSettings{9600, Parity::Even, 7, StopBits::Two}},
      {"1200,o,5,1.5", LineSettings{1200, Parity::Odd, 5, StopBits::OneAndHalf}},
      {"115200,m,8,1", LineSettings{115200, Parity::Mark, 8, StopBits::One}},
      {"300,s,6,1", LineSettings{300, Parity::Space, 6, StopBits::One}},
      {"", std::nullopt},
      {"38400,n,8", std::nullopt},
      {"38400,x,8,1", std::nullopt},
      {"38400,n,9,1", std::nullopt},
      {"38400,n,8,3", std::nullopt},
      {"fast,n,8,1", std::nullopt},
      {"38400,n,8,1,", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseLineSettings(c.text), c.expected) << c.text;
  }
}

TEST(UnloadAfterBoxesTest, ARequestDuringBoxesWaitsForTheLastAndTheFirstRequestCounts) {
  platform::UnloadAfterBoxes rule;
  EXPECT_FALSE(rule.holdWhileBoxes(15)) << "no box: carried out at once";
  rule.boxOpened();
  rule.boxOpened();
  // True means the request is held. The 0 that follows is held too but does not replace the 15,
  // which the second boxClosed() hands back.
  EXPECT_TRUE(rule.holdWhileBoxes(15));
  EXPECT_TRUE(rule.holdWhileBoxes(0));
  EXPECT_EQ(rule.boxClosed(), std::nullopt) << "one box is still open";
  EXPECT_EQ(rule.boxClosed(), std::optional<int>(15)) << "the first request, once the last is gone";
  EXPECT_FALSE(rule.boxesOpen());
  rule.boxOpened();
  EXPECT_EQ(rule.boxClosed(), std::nullopt) << "no request waits";
}

// What the failure's box carries on standard error and what it ends with.
TEST(FailureTest, EachFailureEndsWithItsOwnStatus) {
  EXPECT_EQ(platform::exitStatusOf(platform::SerialFailure::Kind::OpenFailed), 2);
  EXPECT_EQ(platform::exitStatusOf(platform::SerialFailure::Kind::LineLost), 3);
  EXPECT_EQ(platform::boxTitle(""), "route-announcer");
  EXPECT_EQ(platform::boxTitle("\xEF\xBC\xB3"), "\xEF\xBC\xB3");
  // CR LF becomes LF and the blank line at the end goes, yet an empty text still leaves an empty
  // line below the title.
  EXPECT_EQ(platform::boxForStderr("t", "one\r\ntwo\r\n\r\n"), "t\none\ntwo\n");
  EXPECT_EQ(platform::boxForStderr("t", ""), "t\n\n");
}

TEST(TextTest, TheSharedHelpers) {
  namespace text = platform::text;
  EXPECT_EQ(text::hexDigit(0), '0');
  // Only the low four bits count: 0x1F gives 15, hence 'F'.
  EXPECT_EQ(text::hexDigit(0x1F), 'F');
  std::string escaped;
  text::appendHexEscape(escaped, 0xC3);
  EXPECT_EQ(escaped, "\\xC3");
  EXPECT_EQ(text::secondsWithMillis(0), "0.000");
  EXPECT_EQ(text::secondsWithMillis(1234567), "1234.567");
  // Only the pair CR LF is folded; a lone CR and the order LF CR stay.
  EXPECT_EQ(text::foldCrLf("a\r\nb\rc\n\r"), "a\nb\rc\n\r");
  EXPECT_EQ(text::asciiLower("PLAY.MP3 \xC3\x89"), "play.mp3 \xC3\x89");
  EXPECT_TRUE(text::isUtf8("/dev/\xE7\xAB\xAF"));
  // 0xE9 opens a three-byte sequence in UTF-8, and here the text ends after it.
  EXPECT_FALSE(text::isUtf8("caf\xE9"));
}

}  // namespace
