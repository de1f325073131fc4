#include "display/placement.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace display {
namespace {

struct Side {
  int left;
  int top;
  int width;
  int height;
};

// Below a quarter of its size the display's text is too small to read: it
// is better over a corner of Form1 than a postage stamp beside it.
constexpr double kLeastScale = 0.25;

}  // namespace

PixelRect placeBeside(const PixelRect& form, int width, int height, const PixelRect& work,
                      int gap) {
  const int workRight = work.left + work.width;
  const int workBottom = work.top + work.height;
  const int formRight = form.left + form.width;
  const int formBottom = form.top + form.height;
  // The room each side of the form leaves in the work area, in order of preference.
  const std::array<Side, 4> sides = {{
      {formRight + gap, work.top, workRight - formRight - gap, work.height},
      {work.left, formBottom + gap, work.width, workBottom - formBottom - gap},
      {work.left, work.top, form.left - gap - work.left, work.height},
      {work.left, work.top, work.width, form.top - gap - work.top},
  }};
  const auto scaleIn = [&](const Side& side) {
    if (side.width <= 0 || side.height <= 0) {
      return 0.0;
    }
    return std::min(
        {1.0, static_cast<double>(side.width) / width, static_cast<double>(side.height) / height});
  };
  std::size_t best = 0;
  for (std::size_t i = 0; i < sides.size(); ++i) {
    if (scaleIn(sides[i]) >= 1.0) {
      best = i;
      break;
    }
    if (scaleIn(sides[i]) > scaleIn(sides[best])) {
      best = i;
    }
  }
  const double scale = scaleIn(sides[best]);
  if (scale < kLeastScale) {
    // No room beside it: below it, cut to the work area and kept inside.
    const int w = std::min(width, work.width);
    const int h = std::min(height, work.height);
    return {std::clamp(form.left, work.left, workRight - w),
            std::clamp(formBottom + gap, work.top, workBottom - h), w, h};
  }
  const Side& side = sides[best];
  const int w = std::min(side.width, static_cast<int>(std::lround(width * scale)));
  const int h = std::min(side.height, static_cast<int>(std::lround(height * scale)));
  // Level with the form, or in line with it, where the side allows.
  const int left = best == 0   ? side.left
                   : best == 2 ? side.left + side.width - w
                               : std::clamp(form.left, side.left, side.left + side.width - w);
  const int top = best == 1   ? side.top
                  : best == 3 ? side.top + side.height - h
                              : std::clamp(form.top, side.top, side.top + side.height - h);
  return {left, top, w, h};
}

}  // namespace display
