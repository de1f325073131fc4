#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <string_view>

namespace platform::win32 {

// Faces with Japanese glyphs, in the order the program prefers them: Windows
// 10's UI face, Vista's, XP's, their document faces, then the usual ones of
// Linux (which Wine takes from the system); Tahoma last, which every Windows
// and Wine has, and to which Windows links Japanese glyphs.
inline constexpr std::wstring_view kJapaneseFaces[] = {
    L"Yu Gothic UI",    L"Meiryo UI",           L"MS UI Gothic", L"Meiryo",
    L"Yu Gothic",       L"MS PGothic",          L"MS Gothic",    L"Noto Sans CJK JP",
    L"Source Han Sans", L"IPAPGothic",          L"IPAGothic",    L"VL PGothic",
    L"TakaoPGothic",    L"Droid Sans Fallback", L"Tahoma"};

// Whether face is installed under that name (not a stand-in the font mapper
// picked) and has a glyph for every character of text.
bool faceHasGlyphs(std::wstring_view face, std::wstring_view text);
// The first of faces with every glyph of text, else the first with every
// glyph of fallbackText, else the last face.
std::wstring chooseFace(std::span<const std::wstring_view> faces, std::wstring_view text,
                        std::wstring_view fallbackText);

// A font of that face, its cell height in pixels (the height of its text, not
// its em), for a DC's mapping.
HFONT createFaceFont(std::wstring_view face, int pixels, bool bold = false);

}  // namespace platform::win32
