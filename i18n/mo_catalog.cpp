#include "i18n/mo_catalog.h"

#include <algorithm>

namespace i18n {

namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::uint32_t kSwappedMagic = 0xde120495;
constexpr std::size_t kHeaderBytes = 28;
// Each table entry is a length and an offset, one 32-bit word each.
constexpr std::size_t kEntryBytes = 8;

// The part of a stored msgid that is looked up: a plural entry stores "singular\0plural".
std::string_view keyOf(std::string_view original) {
  return original.substr(0, original.find('\0'));
}

}  // namespace

MoCatalog::MoCatalog(std::span<const unsigned char> bytes) : bytes_(bytes) {
  if (bytes_.size() < kHeaderBytes) {
    return;
  }
  const std::uint32_t magic = word(0);
  if (magic != kMagic && magic != kSwappedMagic) {
    return;
  }
  swapped_ = magic == kSwappedMagic;
  // Only the major revision (the high half) changes the layout read here.
  if ((word(4) >> 16) != 0) {
    return;
  }
  const std::size_t count = word(8);
  const std::size_t originals = word(12);
  const std::size_t translations = word(16);
  for (const std::size_t table : {originals, translations}) {
    if (table > bytes_.size() || count > (bytes_.size() - table) / kEntryBytes) {
      return;
    }
  }
  // Every text, and the NUL after it, lies inside the bytes, so lookups need no checks.
  for (std::size_t i = 0; i < count; ++i) {
    for (const std::size_t table : {originals, translations}) {
      const std::size_t length = word(table + i * kEntryBytes);
      const std::size_t offset = word(table + i * kEntryBytes + 4);
      if (offset >= bytes_.size() || length >= bytes_.size() - offset ||
          bytes_[offset + length] != 0) {
        return;
      }
    }
  }
  originals_ = originals;
  translations_ = translations;
  count_ = count;

  // The header is the translation of the empty msgid.
  if (const std::size_t header = entryOf(""); header != count_) {
    const std::string_view fields = text(translations_, header);
    if (fields.find("nplurals=2;") != std::string_view::npos) {
      plurals_ = 2;
    }
  }
}

std::uint32_t MoCatalog::word(std::size_t at) const {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t byte = swapped_ ? at + i : at + 3 - i;
    value = (value << 8) | bytes_[byte];
  }
  return value;
}

std::string_view MoCatalog::text(std::size_t table, std::size_t i) const {
  const std::size_t length = word(table + i * kEntryBytes);
  const std::size_t offset = word(table + i * kEntryBytes + 4);
  return {reinterpret_cast<const char*>(bytes_.data() + offset), length};
}

std::size_t MoCatalog::entryOf(std::string_view key) const {
  // msgfmt writes the originals sorted, byte by byte, as strcmp orders them.
  std::size_t low = 0;
  std::size_t high = count_;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const std::string_view stored = keyOf(text(originals_, middle));
    const int order = stored.compare(key);
    if (order == 0) {
      return middle;
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return count_;
}

const char* MoCatalog::find(std::string_view msgid) const {
  return findPlural(msgid, 0);
}

const char* MoCatalog::findPlural(std::string_view singular, std::size_t form) const {
  if (singular.empty()) {
    return nullptr;
  }
  const std::size_t entry = entryOf(singular);
  if (entry == count_) {
    return nullptr;
  }
  // The forms follow one another, each ending in a NUL.
  std::string_view forms = text(translations_, entry);
  for (std::size_t i = 0; i < form; ++i) {
    const std::size_t end = forms.find('\0');
    if (end == std::string_view::npos) {
      return nullptr;
    }
    forms.remove_prefix(end + 1);
  }
  const std::string_view chosen = keyOf(forms);
  return chosen.empty() ? nullptr : chosen.data();
}

std::size_t MoCatalog::pluralForm(std::uint64_t n) const {
  return plurals_ == 2 && n != 1 ? 1 : 0;
}

}  // namespace i18n
