#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace i18n {

// A gettext .mo catalogue as msgfmt writes it (either byte order), read in place: the bytes
// must outlive it, and every text it returns points into them.
class MoCatalog {
 public:
  // A catalogue that finds nothing when bytes are not a whole .mo file (too short, another
  // magic number, a table or a text outside the bytes, texts not NUL-terminated).
  explicit MoCatalog(std::span<const unsigned char> bytes);

  bool valid() const { return count_ != 0; }

  // The translation of msgid, NUL-terminated (for a plural entry, msgid is its singular
  // and the answer its first form); nullptr when the catalogue has none or it is empty.
  const char* find(std::string_view msgid) const;
  // Form `form` of the plural entry whose singular is singular; nullptr when there is no
  // such entry or form.
  const char* findPlural(std::string_view singular, std::size_t form) const;
  // The form that goes with the count n, by the header's Plural-Forms. Known are
  // "nplurals=1; plural=0;" (form 0 always) and "nplurals=2; plural=(n != 1);" (form 1
  // unless n is 1); the build refuses a catalogue with another rule, and this answers 0.
  std::size_t pluralForm(std::uint64_t n) const;

 private:
  std::uint32_t word(std::size_t at) const;
  // The original or translated text of entry i (originals_ or translations_ as table).
  std::string_view text(std::size_t table, std::size_t i) const;
  // The entry whose msgid (up to its first NUL) is key; count_ when there is none.
  std::size_t entryOf(std::string_view key) const;

  std::span<const unsigned char> bytes_;
  bool swapped_ = false;
  std::size_t count_ = 0;
  std::size_t originals_ = 0;
  std::size_t translations_ = 0;
  int plurals_ = 1;
};

}  // namespace i18n
