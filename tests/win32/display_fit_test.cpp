// The passenger display's fonts and fit, measured with GDI's own metrics.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/drivers/win32/font_faces.h"
#include "platform/drivers/win32/passenger_display.h"
#include "platform/host/display_text.h"
#include "platform/host/message_box.h"
#include "platform/host/port_report.h"
#include "platform/os/windows/wide_text.h"

namespace platform::win32 {
namespace {

int CALLBACK noteFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM faces) {
  if (font->lfFaceName[0] != L'@') {
    reinterpret_cast<std::set<std::wstring>*>(faces)->insert(font->lfFaceName);
  }
  return 1;
}

std::set<std::wstring> installedFaces() {
  std::set<std::wstring> faces;
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &query, noteFamily, reinterpret_cast<LPARAM>(&faces), 0);
  ReleaseDC(nullptr, screen);
  return faces;
}

constexpr std::wstring_view kLatin = L"Sensor Value(Hex) Label1";
constexpr std::wstring_view kJapanese = L"センサー1を待っています";

// A face list without the first choices: names that are not installed come
// first, and the check on the glyphs, not the font mapper, decides.
TEST(FontFaces, TheChosenFaceHasTheTextsGlyphsFromAListThatLacksTheFirstChoices) {
  EXPECT_FALSE(faceHasGlyphs(L"No Such Face At All", L"A"));
  std::wstring latinOnly;
  std::wstring japanese;
  for (const std::wstring& face : installedFaces()) {
    const bool latin = faceHasGlyphs(face, kLatin);
    const bool kana = faceHasGlyphs(face, kJapanese);
    if (latin && !kana && latinOnly.empty()) {
      latinOnly = face;
    }
    if (latin && kana && japanese.empty()) {
      japanese = face;
    }
  }
  ASSERT_FALSE(latinOnly.empty()) << "no face with Latin letters only is installed";
  const std::wstring_view withoutJapanese[] = {L"Yu Gothic UI (not here)", latinOnly};
  EXPECT_EQ(chooseFace(withoutJapanese, kLatin, kLatin), latinOnly);
  // No face here has the Japanese: the one with the Latin letters, never a stand-in.
  EXPECT_EQ(chooseFace(withoutJapanese, std::wstring(kLatin) + std::wstring(kJapanese), kLatin),
            latinOnly);
  const std::wstring_view none[] = {L"Not Here Either", L"Last Resort Face"};
  EXPECT_EQ(chooseFace(none, kLatin, kLatin), L"Last Resort Face");
  if (japanese.empty()) {
    GTEST_SKIP() << "no face with Japanese glyphs is installed";
  }
  // A Latin-only face before a Japanese one is passed over for Japanese text.
  const std::wstring_view both[] = {L"MS UI Gothic (not here)", latinOnly, japanese};
  EXPECT_EQ(chooseFace(both, kJapanese, kLatin), japanese);
  EXPECT_EQ(chooseFace(both, kLatin, kLatin), latinOnly);
}

RouteProgress record(int stop, RoutePhase phase, std::string list = {}) {
  return {stop, 10, phase, std::move(list)};
}

// Everything the display can show: each phase at each stop, and boxes over
// it, the longest of them the lost line's.
std::vector<DisplayText> displayTexts() {
  std::vector<DisplayText> texts;
  texts.push_back(displayTextFor({}));
  texts.push_back(displayTextFor(record(0, RoutePhase::Guidance, "annai.mp3")));
  for (int stop = 1; stop <= 10; ++stop) {
    texts.push_back(displayTextFor(
        record(stop, RoutePhase::Announcing, "nextis.mp3,10ban.mp3,10ban.mp3,final.mp3")));
    texts.push_back(displayTextFor(record(stop, RoutePhase::WaitingForSensor1)));
    texts.push_back(displayTextFor(record(stop, RoutePhase::StopRequested, "tomari.mp3")));
  }
  texts.push_back(displayTextFor(record(10, RoutePhase::RouteDone)));
  const RouteProgress six = record(6, RoutePhase::WaitingForSensor1);
  texts.push_back(displayTextForBox(six, kAppTitle, "プレイコマンドが通りません"));
  texts.push_back(
      displayTextForBox(six, "ＳＶＡ７起動失敗",
                        "SVA7ボードの応答を確認できません。\r\n"
                        "電源、ケーブル、ポート番号、スピード設定などを調べてみてください。"));
  texts.push_back(
      displayTextForBox(six, kAppTitle, lineLostReport(3, "\\\\.\\COM3 (USB-SERIAL CH340)")));
  return texts;
}

struct Area {
  int width;
  int height;
};

// Every text's bounding box, as GDI lays it out in the chosen font, lies in
// its box, at every window size of each DPI and full screen; a text that was
// shortened shows it with an ellipsis.
TEST(PassengerDisplayFit, EveryTextLiesInsideItsBoxAtEverySizeAndDpi) {
  std::vector<Area> areas;
  for (const UINT dpi : {96u, 144u, 192u}) {
    const SIZE client = windowedClientSize(dpi);
    areas.push_back({client.cx, client.cy});
  }
  for (const Area more : {Area{320, 180}, Area{1280, 1024}, Area{1920, 1080}, Area{480, 800}}) {
    areas.push_back(more);
  }
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  const std::vector<DisplayText> texts = displayTexts();
  int checked = 0;
  for (const Area& area : areas) {
    const RECT client{0, 0, area.width, area.height};
    for (const DisplayText& text : texts) {
      for (const PlacedText& placed : layOut(dc, text, client)) {
        HFONT font = createFaceFont(placed.face, placed.pixels, placed.bold);
        const HGDIOBJ before = SelectObject(dc, font);
        RECT needed{0, 0, placed.box.right - placed.box.left, 0};
        DrawTextW(dc, placed.text.c_str(), static_cast<int>(placed.text.size()), &needed,
                  (placed.format & ~DT_VCENTER) | DT_CALCRECT | DT_NOPREFIX);
        SelectObject(dc, before);
        DeleteObject(font);
        const std::string where = std::to_string(area.width) + "x" + std::to_string(area.height) +
                                  " \"" + toUtf8(placed.text) + "\"";
        EXPECT_LE(needed.right - needed.left, placed.box.right - placed.box.left) << where;
        EXPECT_LE(needed.bottom - needed.top, placed.box.bottom - placed.box.top) << where;
        EXPECT_GE(placed.box.left, client.left) << where;
        EXPECT_LE(placed.box.right, client.right) << where;
        EXPECT_GE(placed.box.top, client.top) << where;
        EXPECT_LE(placed.box.bottom, client.bottom) << where;
        ++checked;
      }
    }
  }
  DeleteDC(dc);
  EXPECT_GT(checked, 1000);
}

// Texts that must stay whole at the window's own size, in one line where
// they are one: the headline shrinks rather than wraps, the counter's box is
// as tall as its font.
TEST(PassengerDisplayFit, TheHeadlineShrinksToOneLineAndTheCounterIsWhole) {
  HDC dc = CreateCompatibleDC(nullptr);
  for (const UINT dpi : {96u, 144u, 192u}) {
    const SIZE client = windowedClientSize(dpi);
    const RECT area{0, 0, client.cx, client.cy};
    const DisplayText waiting = displayTextFor(record(6, RoutePhase::WaitingForSensor1));
    bool sawHeadline = false;
    bool sawCounter = false;
    for (const PlacedText& placed : layOut(dc, waiting, area)) {
      if (placed.text == toWide(waiting.headline)) {
        sawHeadline = true;
        EXPECT_NE(placed.format & DT_SINGLELINE, 0u);
      }
      if (placed.text == L"6 / 10") {
        sawCounter = true;
        EXPECT_EQ(placed.box.bottom - placed.box.top, placed.pixels) << dpi;
      }
    }
    EXPECT_TRUE(sawHeadline) << "the headline was cut at " << dpi << " DPI";
    EXPECT_TRUE(sawCounter) << dpi;
  }
  DeleteDC(dc);
}

// The display's window follows the DPI as Form1 does (placeBeside keeps it on
// Form1's screen: display_text_test.cpp).
TEST(PassengerDisplayPlace, ItIsScaledWithTheDpi) {
  EXPECT_EQ(windowedClientSize(96).cx, 800);
  EXPECT_EQ(windowedClientSize(96).cy, 450);
  EXPECT_EQ(windowedClientSize(144).cx, 1200);
  EXPECT_EQ(windowedClientSize(192).cy, 900);
}

}  // namespace
}  // namespace platform::win32
