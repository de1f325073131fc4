// The passenger display's fonts and fit, measured with GDI's own metrics.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "display/display_text.h"
#include "display/win32/win32_display.h"
#include "platform/drivers/win32/font_faces.h"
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

using display::DisplayText;
using display::displayTextFor;
using display::displayTextForBox;
using display::PlacedText;
using display::win32::createFont;
using display::win32::deviceRect;
using display::win32::drawFormat;
using display::win32::GdiMetrics;
using display::win32::windowedClientSize;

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
  UINT dpi;
  int width;  // device pixels
  int height;
};

// Every text's box, as GDI lays it out in the chosen font at the window's
// DPI, lies in the device pixels it is drawn in, inside the client area, at
// the window's size of each DPI and full screen.
TEST(PassengerDisplayFit, EveryTextLiesInsideItsBoxAtEverySizeAndDpi) {
  std::vector<Area> areas;
  for (const UINT dpi : {96u, 120u, 144u, 192u}) {
    const SIZE client = windowedClientSize(dpi);
    areas.push_back({dpi, client.cx, client.cy});
  }
  for (const Area more : {Area{96, 320, 180}, Area{96, 1280, 1024}, Area{96, 1920, 1080},
                          Area{144, 480, 800}, Area{192, 3840, 2160}}) {
    areas.push_back(more);
  }
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  const std::vector<DisplayText> texts = displayTexts();
  display::FaceChoice faces(display::win32::defaultFaces());
  int checked = 0;
  for (const Area& area : areas) {
    const double scale = area.dpi / 96.0;
    GdiMetrics metrics(dc, scale);
    const RECT client{0, 0, area.width, area.height};
    for (const DisplayText& text : texts) {
      const display::Picture picture =
          display::compose(text, {area.width / scale, area.height / scale}, metrics, faces);
      for (const PlacedText& placed : picture.texts) {
        const RECT box = deviceRect(placed.rect, scale);
        HFONT font = createFont(placed.font, scale);
        const HGDIOBJ before = SelectObject(dc, font);
        RECT needed{0, 0, box.right - box.left, 0};
        const std::wstring wide = toWide(placed.text);
        DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &needed,
                  (drawFormat(placed) & ~DT_VCENTER) | DT_CALCRECT);
        SelectObject(dc, before);
        DeleteObject(font);
        const std::string where = std::to_string(area.width) + "x" + std::to_string(area.height) +
                                  " @" + std::to_string(area.dpi) + " \"" + placed.text + "\"";
        EXPECT_LE(needed.right - needed.left, box.right - box.left) << where;
        EXPECT_LE(needed.bottom - needed.top, box.bottom - box.top) << where;
        EXPECT_GE(box.left, client.left) << where;
        EXPECT_LE(box.right, client.right) << where;
        EXPECT_GE(box.top, client.top) << where;
        EXPECT_LE(box.bottom, client.bottom) << where;
        ++checked;
      }
    }
  }
  DeleteDC(dc);
  EXPECT_GT(checked, 3000);
}

// Texts that must stay whole at the window's own size of each DPI: the
// headline on one line, the counter.
TEST(PassengerDisplayFit, TheHeadlineStaysOnOneLineAndTheCounterIsWhole) {
  HDC dc = CreateCompatibleDC(nullptr);
  display::FaceChoice faces(display::win32::defaultFaces());
  for (const UINT dpi : {96u, 120u, 144u, 192u}) {
    const double scale = dpi / 96.0;
    GdiMetrics metrics(dc, scale);
    const SIZE client = windowedClientSize(dpi);
    const DisplayText waiting = displayTextFor(record(6, RoutePhase::WaitingForSensor1));
    bool sawHeadline = false;
    bool sawCounter = false;
    for (const PlacedText& placed :
         display::compose(waiting, {client.cx / scale, client.cy / scale}, metrics, faces).texts) {
      if (placed.text == waiting.headline) {
        sawHeadline = true;
        EXPECT_FALSE(placed.wrapped);
      }
      sawCounter = sawCounter || placed.text == "6 / 10";
    }
    EXPECT_TRUE(sawHeadline) << "the headline was cut at " << dpi << " DPI";
    EXPECT_TRUE(sawCounter) << dpi;
  }
  DeleteDC(dc);
}

// The display's window follows the DPI as Form1 does (placeBeside keeps it
// beside Form1 on Form1's screen: placement_test.cpp).
TEST(PassengerDisplayPlace, ItIsScaledWithTheDpi) {
  EXPECT_EQ(windowedClientSize(96).cx, 800);
  EXPECT_EQ(windowedClientSize(96).cy, 450);
  EXPECT_EQ(windowedClientSize(144).cx, 1200);
  EXPECT_EQ(windowedClientSize(192).cy, 900);
}

}  // namespace
}  // namespace platform::win32
