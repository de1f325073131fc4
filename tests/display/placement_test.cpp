#include "display/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using display::PixelRect;
using display::placeBeside;

bool overlaps(const PixelRect& a, const PixelRect& b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + a.height;
}

bool inside(const PixelRect& inner, const PixelRect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top &&
         inner.left + inner.width <= outer.left + outer.width &&
         inner.top + inner.height <= outer.top + outer.height;
}

// The display's window beside Form1 stays on the screen Form1 is on: beside
// it where there is room, else below, left or above, else shrunk to fit the
// side with the most room; over Form1 only where no side has room at all.
TEST(PlaceBeside, BesideBelowLeftOrAboveElseShrunkNeverOverTheForm) {
  struct Case {
    const char* name;
    PixelRect form;
    int width;
    int height;
    PixelRect work;
    PixelRect expected;
  };
  const Case cases[] = {
      {"room beside", {0, 0, 432, 173}, 816, 489, {0, 0, 1920, 1040}, {440, 0, 816, 489}},
      {"a second monitor on the left, Form1 on it",
       {-1900, 100, 432, 173},
       816,
       489,
       {-1920, 0, 1920, 1080},
       {-1460, 100, 816, 489}},
      {"room above alone",
       {400, 600, 432, 173},
       816,
       489,
       {0, 0, 1280, 1000},
       {400, 103, 816, 489}},
      {"room left alone", {1000, 0, 432, 900}, 816, 489, {0, 0, 1440, 900}, {176, 0, 816, 489}},
      // A 1280-pixel desktop at 192 DPI: no side has room; below has the most.
      {"shrunk below", {0, 0, 848, 330}, 1616, 939, {0, 0, 1280, 984}, {0, 338, 1112, 646}},
      // 1024x768 at 144 DPI.
      {"shrunk below at 144 DPI",
       {0, 0, 640, 240},
       1216,
       714,
       {0, 0, 1024, 768},
       {0, 248, 886, 520}},
      // Form1 tall at the left: the side beside it has the most room.
      {"shrunk beside", {0, 0, 500, 700}, 816, 489, {0, 0, 1024, 768}, {508, 0, 516, 309}},
      {"no room anywhere: over the form, inside the work area",
       {0, 0, 1024, 768},
       816,
       489,
       {0, 0, 1024, 768},
       {0, 279, 816, 489}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(placeBeside(c.form, c.width, c.height, c.work, 8), c.expected) << c.name;
  }
}

// Form1 and the display as Windows sizes them at each DPI (frames included),
// on the usual screens with a taskbar, Form1 where Windows first puts a
// window: the display never covers Form1, lies inside the work area, keeps
// its shape within a pixel and is full size where the screen has room for it.
TEST(PlaceBeside, NeverCoversForm1AtAnyDpiOnTheUsualScreens) {
  const int dpis[] = {96, 120, 144, 192};
  const PixelRect screens[] = {{0, 0, 1024, 768},    {0, 0, 1280, 800},  {0, 0, 1366, 768},
                               {0, 0, 1920, 1080},   {0, 0, 2560, 1440}, {0, 0, 3840, 2160},
                               {-1366, 0, 1366, 768}};
  int placed = 0;
  for (const int dpi : dpis) {
    const auto scaled = [dpi](int pixels) { return pixels * dpi / 96; };
    const int displayWidth = scaled(816);
    const int displayHeight = scaled(489);
    for (const PixelRect& screen : screens) {
      const PixelRect work{screen.left, screen.top, screen.width, screen.height - scaled(40)};
      for (const int offset : {0, scaled(26)}) {
        const PixelRect form{work.left + offset, work.top + offset, scaled(432), scaled(173)};
        const PixelRect at = placeBeside(form, displayWidth, displayHeight, work, scaled(8));
        const std::string where = std::to_string(screen.width) + "x" +
                                  std::to_string(screen.height) + " at " + std::to_string(dpi) +
                                  " DPI, Form1 at " + std::to_string(offset);
        EXPECT_FALSE(overlaps(at, form)) << where;
        EXPECT_TRUE(inside(at, work)) << where;
        EXPECT_LE(std::abs(at.width * displayHeight - at.height * displayWidth), displayWidth)
            << where;
        const int right = work.left + work.width - (form.left + form.width) - scaled(8);
        const int below = work.top + work.height - (form.top + form.height) - scaled(8);
        if ((right >= displayWidth && work.height >= displayHeight) ||
            (below >= displayHeight && work.width >= displayWidth)) {
          EXPECT_EQ(at.width, displayWidth) << where;
          EXPECT_EQ(at.height, displayHeight) << where;
        }
        ++placed;
      }
    }
  }
  EXPECT_EQ(placed, 56);
}

}  // namespace
