#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_text.h"

namespace display {

// Sizes and places in the window's own pixels (Qt's device-independent
// ones; a Win32 window's scaled by its DPI over 96).
struct Size {
  double width = 0;
  double height = 0;
};

struct Rect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  double right() const { return left + width; }
  double bottom() const { return top + height; }
  bool empty() const { return width <= 0 || height <= 0; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

struct Font {
  std::string face;
  int pixels = 0;  // the em's height
  bool bold = false;
};

// One text of the display as it is drawn: in its rect, in a face that has its
// glyphs, at the largest size up to its own at which it fits, and shortened
// with an ellipsis where even the smallest size did not fit. One line is
// centred in its rect; wrapped text starts at its top.
struct PlacedText {
  std::string text;  // UTF-8
  Rect rect;
  Font font;
  bool centred = true;  // else at the rect's left
  bool wrapped = false;
  Color color;
};

// A line from (left, top) to (right, bottom), an ellipse in its rect, or a
// rect with rounded corners; filled and outlined as given.
struct Shape {
  enum class Kind { Line, Ellipse, RoundedRect };
  Kind kind = Kind::Ellipse;
  Rect rect;
  std::optional<Color> fill;
  std::optional<Color> outline;
  double outlineWidth = 0;
  double cornerRadius = 0;
};

// Everything a paint draws, in order: the background, the shapes, the texts.
struct Picture {
  Color background;
  std::vector<Shape> shapes;
  std::vector<PlacedText> texts;
};

// What the display asks of a toolkit's fonts. Texts are UTF-8.
class TextMetrics {
 public:
  // Whether face is installed as itself (not a stand-in the toolkit picked)
  // and has a glyph for every character of text but spaces.
  virtual bool hasGlyphs(const std::string& face, std::string_view text) = 0;
  // The extent of text in font as the painter draws it: one line, or, with
  // wrapWidth > 0, wrapped at words into lines no wider than that (a word
  // that is wider stands out).
  virtual Size measure(const Font& font, std::string_view text, double wrapWidth) = 0;

 protected:
  ~TextMetrics() = default;
};

// What the display asks of a toolkit's painting.
class Painter {
 public:
  virtual void fill(const Rect& rect, Color color) = 0;
  virtual void shape(const Shape& shape) = 0;
  virtual void text(const PlacedText& text) = 0;

 protected:
  ~Painter() = default;
};

// The face each text is drawn in, looked up once per text: the first of the
// list with all its glyphs, else the first with its Latin ones, else the
// last of the list.
class FaceChoice {
 public:
  explicit FaceChoice(std::vector<std::string> faces) : faces_(std::move(faces)) {}
  const std::string& faceFor(std::string_view text, TextMetrics& metrics);

 private:
  std::vector<std::string> faces_;
  std::map<std::string, std::string, std::less<>> chosen_;
};

// The smallest font a text is shrunk to before it is shortened.
inline constexpr int kMinPixels = 6;

// What is shown, laid out in a window of that size: the stop line with the
// strip of stops under it, the headline large in the middle with the line
// beneath, the files in chips at the bottom; a box's title and text.
Picture compose(const DisplayText& shown, Size size, TextMetrics& metrics, FaceChoice& faces);

// Draws picture over a window of that size.
void paint(const Picture& picture, Size size, Painter& painter);

}  // namespace display
