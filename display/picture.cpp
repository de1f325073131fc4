#include "display/picture.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "common/face_choice.h"
#include "common/text.h"

namespace display {
namespace {

constexpr Color kBackground{0x0b, 0x16, 0x22};
constexpr Color kBoxBackground{0x3a, 0x0d, 0x12};
constexpr Color kStopColor{0xff, 0xff, 0xff};
constexpr Color kHeadlineColor{0xff, 0xb3, 0x00};
constexpr Color kSublineColor{0xd0, 0xd8, 0xe0};
constexpr Color kFileColor{0xbf, 0xd6, 0xe8};
constexpr Color kChipColor{0x1a, 0x2d, 0x40};
constexpr Color kPassedColor{0x3a, 0x4f, 0x63};
constexpr Color kAheadColor{0x7f, 0x94, 0xa9};
constexpr std::string_view kEllipsis = "\u2026";

// The characters of text below U+0250 (Latin, with its extensions), the part
// a face without Japanese can still show.
std::string latinOf(std::string_view text) {
  std::string latin;
  while (!text.empty()) {
    const std::size_t length = std::max<std::size_t>(1, platform::text::utf8SequenceLength(text));
    const auto lead = static_cast<unsigned char>(text[0]);
    const bool below0250 =
        length == 1 || (length == 2 && ((lead & 0x1F) << 6 | (text[1] & 0x3F)) < 0x250);
    if (below0250) {
      latin += text.substr(0, length);
    }
    text.remove_prefix(std::min(length, text.size()));
  }
  return latin;
}

// text without its last character (a whole UTF-8 sequence).
void dropLastCharacter(std::string& text) {
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.back());
    text.pop_back();
    if ((byte & 0xC0) != 0x80) {
      return;
    }
  }
}

bool fits(TextMetrics& metrics, const PlacedText& placed, std::string_view text) {
  const Size needed = metrics.measure(placed.font, text, placed.wrapped ? placed.rect.width : 0.0);
  return needed.width <= placed.rect.width && needed.height <= placed.rect.height;
}

// A placed text at the largest size up to its own at which it fits its rect;
// at the smallest, shortened with an ellipsis until it does. One line is
// measured once and scaled (its extent grows near enough in proportion),
// then checked; wrapped text is measured again as it shrinks.
void fit(PlacedText& placed, double size, TextMetrics& metrics) {
  size = std::max<double>(size, kMinPixels);
  if (!placed.wrapped) {
    placed.font.pixels = static_cast<int>(size);
    const Size needed = metrics.measure(placed.font, placed.text, 0.0);
    const double scale = std::min({1.0, placed.rect.width / std::max(needed.width, 1.0),
                                   placed.rect.height / std::max(needed.height, 1.0)});
    size = std::max<double>(kMinPixels, std::floor(size * scale));
  }
  for (;;) {
    placed.font.pixels = static_cast<int>(size);
    if (fits(metrics, placed, placed.text)) {
      return;
    }
    if (size <= kMinPixels) {
      break;
    }
    size = std::max<double>(kMinPixels, std::min(size - 1, std::floor(size * 0.92)));
  }
  std::string text = placed.text;
  while (!text.empty() && !fits(metrics, placed, text + std::string(kEllipsis))) {
    dropLastCharacter(text);
    while (!text.empty() && text.back() == ' ') {
      text.pop_back();
    }
  }
  placed.text = text + std::string(kEllipsis);
}

// The stops as a row of numbered circles on a line: passed ones dim, the
// current one large and lit, the ones ahead outlined.
struct Strip {
  Rect band;
  int count = 0;
  double slot = 0;
  double radius = 0;
  double centreX(int stop) const { return band.left + slot * (stop - 0.5); }
  double y() const { return band.top + band.height / 2; }
  Rect circle(int stop, bool current) const {
    const double r = current ? radius * 1.3 : radius;
    return {centreX(stop) - r, y() - r, 2 * r, 2 * r};
  }
};

Strip stripIn(const Rect& band, int count) {
  Strip strip{band, count, band.width / count, 0};
  strip.radius = std::min(strip.slot * 0.36, band.height * 0.36);
  return strip;
}

// Horizontal bands of the window, by their top and bottom as fractions of
// its height, inside a margin.
struct Bands {
  double margin;
  Size size;
  Rect operator()(double top, double bottom) const {
    return {margin, size.height * top, size.width - 2 * margin, size.height * (bottom - top)};
  }
};

Color backgroundOf(const DisplayText& shown) {
  return shown.box ? kBoxBackground : kBackground;
}

class Composer {
 public:
  Composer(const DisplayText& shown, Size size, TextMetrics& metrics, FaceChoice& faces)
      : shown_(shown),
        band_{std::min(size.width, size.height) * 0.05, size},
        metrics_(metrics),
        faces_(faces) {
    picture_.background = backgroundOf(shown);
  }

  Picture compose() {
    if (!shown_.stop.empty()) {
      stopLine();
    }
    if (shown_.stopCount > 0) {
      strip();
    }
    if (shown_.box) {
      const Rect title = band_(0.42, 0.56);
      add(shown_.headline, title, title.height, kStopColor, true);
      const Rect text = band_(0.60, 0.94);
      add(shown_.subline, text, text.height, kSublineColor, false, Kind::Wrapped);
      return std::move(picture_);
    }
    const Rect headline = band_(0.43, 0.62);
    add(shown_.headline, headline, headline.height, kHeadlineColor, true);
    const Rect subline = band_(0.64, 0.74);
    add(shown_.subline, subline, subline.height, kSublineColor, false);
    if (!shown_.files.empty()) {
      files();
    }
    return std::move(picture_);
  }

 private:
  enum class Kind { Centred, AtLeft, Wrapped };

  const PlacedText& add(const std::string& text, const Rect& rect, double pixels, Color color,
                        bool bold, Kind kind = Kind::Centred) {
    PlacedText placed{text,
                      rect,
                      {faces_.faceFor(text, metrics_), 0, bold},
                      kind != Kind::AtLeft,
                      kind == Kind::Wrapped,
                      color};
    fit(placed, pixels, metrics_);
    picture_.texts.push_back(std::move(placed));
    return picture_.texts.back();
  }

  void stopLine() {
    const Rect stopBand = band_(0.05, 0.20);
    const PlacedText& counter =
        add(shown_.stop, stopBand, stopBand.height, kStopColor, true, Kind::AtLeft);
    // Two spaces' worth after the counter, then the label, smaller, on its baseline side.
    const double after =
        metrics_.measure(counter.font, counter.text, 0.0).width + counter.font.pixels * 0.5;
    const Rect label{stopBand.left + after, stopBand.top + stopBand.height * 0.35,
                     stopBand.width - after, stopBand.height * 0.65};
    if (label.width > 0) {
      add("停留所  Stop", label, label.height, kAheadColor, false, Kind::AtLeft);
    }
  }

  void strip() {
    const Strip strip = stripIn(band_(0.23, 0.37), shown_.stopCount);
    picture_.shapes.push_back(
        {Shape::Kind::Line,
         {strip.centreX(1), strip.y(), strip.centreX(strip.count) - strip.centreX(1), 0},
         std::nullopt,
         kPassedColor,
         std::max(2.0, strip.radius * 0.18),
         0});
    // One size for every number, the one the widest fits in a circle.
    const std::string widestText = std::to_string(strip.count);
    PlacedText widest{widestText,
                      {0, 0, strip.radius * 1.4, strip.radius * 1.2},
                      {faces_.faceFor(widestText, metrics_), 0, true},
                      true,
                      false,
                      {}};
    fit(widest, widest.rect.height, metrics_);
    for (int stop = 1; stop <= strip.count; ++stop) {
      const bool current = stop == shown_.markedStop;
      const Rect circle = strip.circle(stop, current);
      Shape disc{Shape::Kind::Ellipse, circle, {}, {}, 0, 0};
      if (current) {
        disc.fill = kHeadlineColor;
      } else if (stop < shown_.markedStop) {
        disc.fill = kPassedColor;
      } else {
        disc.fill = picture_.background;
        disc.outline = kAheadColor;
        disc.outlineWidth = std::max(1.5, circle.width * 0.05);
      }
      picture_.shapes.push_back(disc);
      const Color color =
          current ? picture_.background : (stop < shown_.markedStop ? kAheadColor : kStopColor);
      PlacedText number{std::to_string(stop), circle, widest.font, true, false, color};
      fit(number, widest.font.pixels, metrics_);
      picture_.texts.push_back(std::move(number));
    }
  }

  // The files being played, one rounded chip each, centred in a row.
  void files() {
    const Rect row = band_(0.81, 0.91);
    std::string all;
    for (const std::string& file : shown_.files) {
      all += file;
    }
    Font font{faces_.faceFor(all, metrics_), std::max(1, static_cast<int>(row.height * 0.55)),
              false};
    double pad = row.height * 0.4;
    double gap = row.height * 0.3;
    const auto count = static_cast<double>(shown_.files.size());
    const auto rowWidth = [&] {
      double width = gap * (count - 1);
      for (const std::string& file : shown_.files) {
        width += metrics_.measure(font, file, 0.0).width + 2 * pad;
      }
      return width;
    };
    while (rowWidth() > row.width && font.pixels > kMinPixels) {
      font.pixels = std::max(kMinPixels, font.pixels * 9 / 10);
      pad *= 0.9;
      gap *= 0.9;
    }
    // Still too wide at the smallest size: each chip gets an equal share.
    const double share = (row.width - gap * (count - 1)) / count;
    double x = row.left + row.width / 2 - std::min(rowWidth(), row.width) / 2;
    for (const std::string& file : shown_.files) {
      const double chipWidth = std::min(metrics_.measure(font, file, 0.0).width + 2 * pad, share);
      const Rect chip{x, row.top, chipWidth, row.height};
      picture_.shapes.push_back(
          {Shape::Kind::RoundedRect, chip, kChipColor, std::nullopt, 0, chip.height * 0.25});
      const double inset = std::min(pad, chipWidth / 4);
      PlacedText placed{file,  {chip.left + inset, chip.top, chip.width - 2 * inset, chip.height},
                        font,  true,
                        false, kFileColor};
      fit(placed, font.pixels, metrics_);
      picture_.texts.push_back(std::move(placed));
      x = chip.right() + gap;
    }
  }

  const DisplayText& shown_;
  Bands band_;
  TextMetrics& metrics_;
  FaceChoice& faces_;
  Picture picture_;
};

}  // namespace

const std::string& FaceChoice::faceFor(std::string_view text, TextMetrics& metrics) {
  if (const auto it = chosen_.find(text); it != chosen_.end()) {
    return it->second;
  }
  const std::string latin = latinOf(text);
  std::string face = platform::text::chooseFace<std::string, std::string_view>(
      std::span<const std::string>(faces_), {text, latin},
      [&](const std::string& f, std::string_view t) { return metrics.hasGlyphs(f, t); });
  return chosen_.emplace(std::string(text), std::move(face)).first->second;
}

Picture compose(const DisplayText& shown, Size size, TextMetrics& metrics, FaceChoice& faces) {
  return Composer(shown, size, metrics, faces).compose();
}

void paint(const Picture& picture, Size size, Painter& painter) {
  painter.fill({0, 0, size.width, size.height}, picture.background);
  for (const Shape& shape : picture.shapes) {
    painter.shape(shape);
  }
  for (const PlacedText& text : picture.texts) {
    painter.text(text);
  }
}

}  // namespace display
