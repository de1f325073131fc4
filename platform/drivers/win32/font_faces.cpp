#include "platform/drivers/win32/font_faces.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "common/face_choice.h"

namespace platform::win32 {

namespace {

bool sameFace(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

}  // namespace

HFONT createFaceFont(std::wstring_view face, int pixels, bool bold) {
  LOGFONTW font{};
  // A positive height is the cell's: what DrawText lays a line out in.
  font.lfHeight = std::max(pixels, 1);
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  font.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
  face.copy(font.lfFaceName, std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
  return CreateFontIndirectW(&font);
}

bool faceHasGlyphs(std::wstring_view face, std::wstring_view text) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) {
    return false;
  }
  HFONT font = createFaceFont(face, 20);
  const HGDIOBJ before = SelectObject(dc, font);
  // The mapper answers every name with some face: only the one asked for counts.
  wchar_t got[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, got);
  bool has = sameFace(got, face);
  if (has && !text.empty()) {
    std::vector<WORD> glyphs(text.size());
    const DWORD converted = GetGlyphIndicesW(dc, text.data(), static_cast<int>(text.size()),
                                             glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
    has = converted == text.size() &&
          std::none_of(glyphs.begin(), glyphs.end(), [](WORD g) { return g == 0xFFFF; });
  }
  SelectObject(dc, before);
  DeleteObject(font);
  DeleteDC(dc);
  return has;
}

std::wstring chooseFace(std::span<const std::wstring_view> faces, std::wstring_view text,
                        std::wstring_view fallbackText) {
  const std::wstring_view face = text::chooseFace<std::wstring_view, std::wstring_view>(
      faces, {text, fallbackText}, faceHasGlyphs);
  return face.empty() ? std::wstring(L"Tahoma") : std::wstring(face);
}

}  // namespace platform::win32
