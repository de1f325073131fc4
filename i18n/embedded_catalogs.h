#pragma once

#include <cstddef>

// The .mo catalogues that the build makes from po/*.po and puts into the program
// (embed_catalog.cmake).
namespace i18n::embedded {

extern const unsigned char kJapanese[];
extern const std::size_t kJapaneseSize;

}  // namespace i18n::embedded
