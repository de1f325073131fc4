#pragma once

#include "platform/api/window_services.h"

namespace display {

using platform::PixelRect;

// The display's window as it opens beside Form1: 800 by 450 at 96 DPI (a
// display's own pixels; a backend scales them as it scales Form1), 8 apart.
inline constexpr int kWindowedWidth = 800;
inline constexpr int kWindowedHeight = 450;
inline constexpr int kGapPixels = 8;

// Where a display's window of width by height goes beside a form's frame,
// inside work (the work area of the screen the form is on), never over the
// form: right of it with gap between, else below it, else left of it, else
// above it, at its own size where one of those has room for it; where none
// has, shrunk in proportion to the largest size that fits on the side with
// the most room. Only where no side leaves even a quarter of its size does it
// lie over the form, as large as work allows.
PixelRect placeBeside(const PixelRect& form, int width, int height, const PixelRect& work, int gap);

}  // namespace display
