#pragma once

#include <initializer_list>
#include <span>

namespace platform::text {

// The face to draw a text in: the first of faces that has every glyph of the
// first of texts, else the first with every glyph of the next one, and so on;
// the last face when none has them all (a default Face when there are none).
// hasGlyphs(face, text) is the toolkit's look at a face.
template <typename Face, typename Text, typename HasGlyphs>
Face chooseFace(std::span<const Face> faces, std::initializer_list<Text> texts,
                HasGlyphs&& hasGlyphs) {
  for (const Text& text : texts) {
    for (const Face& face : faces) {
      if (hasGlyphs(face, text)) {
        return face;
      }
    }
  }
  return faces.empty() ? Face{} : faces.back();
}

}  // namespace platform::text
