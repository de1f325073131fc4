// The display's picture on a toolkit of the test's own: fonts whose every
// character has a known width, so that fit, ellipsis, face choice and layout
// are checked exactly, without a font installed.
#include "display/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "display/display_text.h"

namespace {

using display::DisplayText;
using display::Picture;
using display::PlacedText;
using display::Rect;
using display::Shape;
using display::Size;
using platform::RoutePhase;
using platform::RouteProgress;

// "Latin" has the characters of one and two bytes, "Japanese" every one, "Missing"
// is not installed. A character is 0.6 em wide (0.65 bold), 1 em when it is
// beyond ASCII; a line is 1.2 em high. Wrapped text breaks at spaces, after
// any character beyond ASCII and at line feeds.
class FixedMetrics final : public display::TextMetrics {
 public:
  bool hasGlyphs(const std::string& face, std::string_view text) override {
    ++looks[face + "|" + std::string(text)];
    if (face == "Japanese") {
      return true;
    }
    if (face != "Latin") {
      return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte >= 0xE0) {
        return false;
      }
    }
    return true;
  }

  Size measure(const display::Font& font, std::string_view text, double wrapWidth) override {
    const double em = font.pixels;
    std::vector<double> lines{0};
    double word = 0;  // the word being read, not yet on a line
    const auto place = [&] {
      if (wrapWidth > 0 && lines.back() > 0 && lines.back() + word > wrapWidth) {
        lines.push_back(0);
      }
      lines.back() += word;
      word = 0;
    };
    for (std::size_t i = 0; i < text.size();) {
      const auto byte = static_cast<unsigned char>(text[i]);
      const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      i += length;
      if (byte == '\n' && wrapWidth > 0) {
        place();
        lines.push_back(0);
        continue;
      }
      word += length == 1 ? em * (font.bold ? 0.65 : 0.6) : em;
      if (wrapWidth > 0 && (byte == ' ' || length > 1)) {
        place();
      }
    }
    place();
    return {*std::max_element(lines.begin(), lines.end()),
            em * 1.2 * static_cast<double>(lines.size())};
  }

  std::map<std::string, int> looks;
};

std::vector<DisplayText> everythingShown() {
  std::vector<DisplayText> texts;
  texts.push_back(display::displayTextFor({}));
  texts.push_back(display::displayTextFor({0, 10, RoutePhase::Guidance, "annai.mp3"}));
  for (int stop = 1; stop <= 10; ++stop) {
    texts.push_back(display::displayTextFor(
        {stop, 10, RoutePhase::Announcing, "nextis.mp3,10ban.mp3,10ban.mp3,final.mp3"}));
    texts.push_back(display::displayTextFor({stop, 10, RoutePhase::WaitingForSensor1, ""}));
    texts.push_back(display::displayTextFor({stop, 10, RoutePhase::StopRequested, "tomari.mp3"}));
  }
  texts.push_back(display::displayTextFor({10, 10, RoutePhase::RouteDone, ""}));
  const RouteProgress six{6, 10, RoutePhase::WaitingForSensor1, ""};
  texts.push_back(display::displayTextForBox(six, "route-announcer", "プレイコマンドが通りません"));
  texts.push_back(display::displayTextForBox(
      six, "route-announcer",
      "The line to the board on serial port COM3 (/dev/serial/by-id/usb-1a86_USB_Serial-if00-"
      "port0) was lost.\nCheck the adapter and the cable, then start the program again."));
  return texts;
}

bool within(const Rect& inner, const Rect& outer) {
  constexpr double kSlack = 1e-9;
  return inner.left >= outer.left - kSlack && inner.top >= outer.top - kSlack &&
         inner.right() <= outer.right() + kSlack && inner.bottom() <= outer.bottom() + kSlack;
}

// Every text fits its rect in the font it is given, every rect lies in the
// window, every file's text in its chip, at every size down to a stamp.
TEST(DisplayPicture, EveryTextFitsItsRectInsideTheWindowAtEverySize) {
  const Size sizes[] = {{800, 450},   {320, 180}, {640, 360}, {1280, 1024},
                        {1920, 1080}, {480, 800}, {160, 90}};
  FixedMetrics metrics;
  display::FaceChoice faces({"Missing", "Latin", "Japanese"});
  int checked = 0;
  for (const Size size : sizes) {
    const Rect window{0, 0, size.width, size.height};
    for (const DisplayText& shown : everythingShown()) {
      const Picture picture = display::compose(shown, size, metrics, faces);
      std::vector<Rect> chips;
      for (const Shape& shape : picture.shapes) {
        if (shape.kind == Shape::Kind::RoundedRect) {
          chips.push_back(shape.rect);
        }
      }
      EXPECT_EQ(chips.size(), shown.files.size());
      for (const PlacedText& placed : picture.texts) {
        const std::string where = std::to_string(static_cast<int>(size.width)) + "x" +
                                  std::to_string(static_cast<int>(size.height)) + " \"" +
                                  placed.text + "\"";
        const Size needed =
            metrics.measure(placed.font, placed.text, placed.wrapped ? placed.rect.width : 0.0);
        EXPECT_LE(needed.width, placed.rect.width) << where;
        EXPECT_LE(needed.height, placed.rect.height) << where;
        EXPECT_GE(placed.font.pixels, display::kMinPixels) << where;
        EXPECT_TRUE(within(placed.rect, window)) << where;
        // The files' row is the lowest: a text there is a file's.
        if (!chips.empty() && placed.rect.top >= chips.front().top) {
          EXPECT_TRUE(std::any_of(chips.begin(), chips.end(), [&](const Rect& chip) {
            return within(placed.rect, chip);
          })) << where;
        }
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 3000);
}

const PlacedText* find(const Picture& picture, const std::string& text) {
  for (const PlacedText& placed : picture.texts) {
    if (placed.text == text) {
      return &placed;
    }
  }
  return nullptr;
}

// At the window's own size the headline stays whole on one line and nothing
// is cut; in a stamp of a window the lost line's text ends in an ellipsis,
// cut at a whole character; the headline's size follows the window's.
TEST(DisplayPicture, TheHeadlineStaysWholeALongTextEndsInAnEllipsisAndTextScales) {
  FixedMetrics metrics;
  display::FaceChoice faces({"Japanese"});
  const DisplayText waiting = display::displayTextFor({6, 10, RoutePhase::WaitingForSensor1, ""});
  const Picture own = display::compose(waiting, {800, 450}, metrics, faces);
  const PlacedText* headline = find(own, waiting.headline);
  ASSERT_NE(headline, nullptr);
  EXPECT_FALSE(headline->wrapped);
  for (const PlacedText& placed : own.texts) {
    EXPECT_FALSE(placed.text.ends_with("\u2026")) << placed.text;
  }
  const DisplayText lost = everythingShown().back();
  const Picture stamp = display::compose(lost, {160, 90}, metrics, faces);
  const auto cut = std::find_if(stamp.texts.begin(), stamp.texts.end(),
                                [](const PlacedText& p) { return p.wrapped; });
  ASSERT_NE(cut, stamp.texts.end());
  EXPECT_TRUE(cut->text.ends_with("\u2026"));
  EXPECT_EQ(cut->font.pixels, display::kMinPixels);
  EXPECT_TRUE(lost.subline.starts_with(cut->text.substr(0, cut->text.size() - 3)));

  const int small =
      find(display::compose(waiting, {640, 360}, metrics, faces), waiting.headline)->font.pixels;
  const int large =
      find(display::compose(waiting, {1280, 720}, metrics, faces), waiting.headline)->font.pixels;
  EXPECT_NEAR(large, 2 * small, 2);
}

// The strip: one circle a stop on a line, the current one larger and lit,
// the passed ones filled dim, the ones ahead outlined; a number in each. A box
// keeps the strip, on its own background.
TEST(DisplayPicture, TheStripMarksTheCurrentStopAndABoxKeepsIt) {
  FixedMetrics metrics;
  display::FaceChoice faces({"Japanese"});
  const RouteProgress stop4{4, 10, RoutePhase::Announcing, "nextis.mp3,4ban.mp3"};
  for (const DisplayText& shown :
       {display::displayTextFor(stop4), display::displayTextForBox(stop4, "T", "text")}) {
    const Picture picture = display::compose(shown, {800, 450}, metrics, faces);
    std::vector<Shape> circles;
    std::copy_if(picture.shapes.begin(), picture.shapes.end(), std::back_inserter(circles),
                 [](const Shape& s) { return s.kind == Shape::Kind::Ellipse; });
    ASSERT_EQ(circles.size(), 10u);
    for (int stop = 1; stop <= 10; ++stop) {
      const Shape& circle = circles[stop - 1];
      EXPECT_EQ(circle.rect.width > circles[0].rect.width * 1.2 ||
                    circle.rect.width > circles[9].rect.width * 1.2,
                stop == 4)
          << stop;
      EXPECT_EQ(circle.outline.has_value(), stop > 4) << stop;
      EXPECT_EQ(circle.fill == picture.background, stop > 4) << stop;
      const PlacedText* number = find(picture, std::to_string(stop));
      ASSERT_NE(number, nullptr) << stop;
      EXPECT_TRUE(within(number->rect, circle.rect)) << stop;
    }
    EXPECT_NE(circles[3].fill, circles[0].fill);
  }
  EXPECT_NE(
      display::compose(display::displayTextFor(stop4), {800, 450}, metrics, faces).background,
      display::compose(display::displayTextForBox(stop4, "T", "t"), {800, 450}, metrics, faces)
          .background);
}

// A face with all of a text's glyphs, else one with its Latin letters, else
// the last of the list; each text looked up once, however often it is drawn.
TEST(DisplayPicture, EachTextsFaceHasItsGlyphsAndIsLookedUpOnce) {
  FixedMetrics metrics;
  {
    display::FaceChoice faces({"Missing", "Latin", "Japanese"});
    EXPECT_EQ(faces.faceFor("Waiting for sensor 1", metrics), "Latin");
    EXPECT_EQ(faces.faceFor("センサー1を待っています", metrics), "Japanese");
  }
  {
    display::FaceChoice faces({"Missing", "Latin", "Also Missing"});
    EXPECT_EQ(faces.faceFor("停留所 5 を放送中", metrics), "Latin");
  }
  {
    display::FaceChoice faces({"Missing", "Also Missing"});
    EXPECT_EQ(faces.faceFor("5 / 10", metrics), "Also Missing");
  }
  display::FaceChoice faces({"Missing", "Latin", "Japanese"});
  const DisplayText stop5 =
      display::displayTextFor({5, 10, RoutePhase::Announcing, "nextis.mp3,5ban.mp3"});
  const Picture first = display::compose(stop5, {800, 450}, metrics, faces);
  for (const PlacedText& placed : first.texts) {
    EXPECT_TRUE(metrics.hasGlyphs(placed.font.face, placed.text)) << placed.text;
  }
  metrics.looks.clear();
  display::compose(stop5, {1920, 1080}, metrics, faces);
  EXPECT_TRUE(metrics.looks.empty()) << metrics.looks.begin()->first;
}

}  // namespace
