#include "trace/courier.h"

#include <cstring>

#include "i18n/catalog.h"

namespace platform::courier {

Text& Text::append(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length && size < sizeof bytes; ++i) {
    bytes[size++] = text[i];
  }
  return *this;
}

Text& Text::operator<<(std::uint64_t number) {
  char digits[24];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (n != 0 && size < sizeof bytes) {
    bytes[size++] = digits[--n];
  }
  return *this;
}

Text& Text::fill(const std::string& pattern, std::uint64_t entries, std::uint64_t bytesLost,
                 const char* why) {
  const char* at = pattern.c_str();
  const char* end = at + pattern.size();
  while (at < end) {
    if (*at == Texts::kEntries[0] && at + 1 < end) {
      const char which = at[1];
      if (which == Texts::kEntries[1]) {
        *this << entries;
      } else if (which == Texts::kBytes[1]) {
        *this << bytesLost;
      } else if (which == Texts::kWhy[1]) {
        *this << why;
      }
      at += 2;
      continue;
    }
    append(at, 1);
    ++at;
  }
  return *this;
}

namespace {

// Room kept in a regular file past what was written, for the ending's line.
constexpr std::uint64_t kEndingRoom = 1024;

const char* lastOf(const char* bytes, char wanted, std::size_t size) {
  for (std::size_t i = size; i != 0; --i) {
    if (bytes[i - 1] == wanted) {
      return bytes + i - 1;
    }
  }
  return nullptr;
}

// What the courier holds: lines read from the program, not yet written.
struct Courier {
  CourierSystem* system = nullptr;
  bool reserve = false;  // a regular file that keeps room ahead for the ending's line
  std::uint64_t offset = 0;
  char buffer[1 << 17];
  std::size_t have = 0;
  // What the file takes no more, and why; its why is null while it takes lines.
  Failure failure;
  std::uint64_t lost = 0;
  std::uint64_t lostBytes = 0;
  char lastStamp[16] = "   0.000";

  std::size_t wholeSize() const {
    const char* end = lastOf(buffer, '\n', have);
    return end == nullptr ? 0 : static_cast<std::size_t>(end - buffer) + 1;
  }
  void take(std::size_t size) {
    std::memmove(buffer, buffer + size, have - size);
    have -= size;
  }
  // Counts the whole lines held as lost and lets them go.
  void loseWholeLines() {
    const std::size_t whole = wholeSize();
    for (std::size_t i = 0; i < whole; ++i) {
      lost += buffer[i] == '\n' ? 1 : 0;
    }
    lostBytes += whole;
    take(whole);
  }
  void stop(const Failure& cause) {
    failure = cause;
    system->report(cause.code);
  }
  // Writes whole lines while the file takes them: false when it has no
  // room for now (a full pipe), true when none is left or it failed.
  bool putWholeLines(bool roomKept) {
    for (;;) {
      if (failure.why != nullptr) {
        loseWholeLines();
        return true;
      }
      std::size_t size = wholeSize();
      if (size == 0) {
        return true;
      }
      if (const std::size_t most = system->atOnce(); size > most) {
        // Whole lines up to what the file takes at once go in at once or not at all.
        const char* cut = lastOf(buffer, '\n', most);
        size = cut != nullptr
                   ? static_cast<std::size_t>(cut - buffer) + 1
                   : static_cast<std::size_t>(
                         static_cast<const char*>(std::memchr(buffer, '\n', have)) - buffer) +
                         1;
      }
      if (reserve && !roomKept) {
        Failure why;
        switch (system->reserve(offset, size + kEndingRoom, why)) {
          case CourierSystem::Reserved::kKept:
            break;
          case CourierSystem::Reserved::kFailed:
            stop(why);
            continue;
          case CourierSystem::Reserved::kNotKept:
            reserve = false;  // a file system that keeps no room ahead
            break;
        }
      }
      CourierSystem::Put put = system->write(buffer, size);
      if (put.noRoom) {
        return false;
      }
      if (put.count == 0 && put.failure.why != nullptr) {
        stop(put.failure);
        continue;
      }
      Failure tookNoMore;
      if (put.count < size && !system->pipe()) {
        // A file that took part of the lines: the rest, written again, says why
        // it took no more (a full disk, the size a process may write). The whole
        // lines stay, and the part of the next one goes.
        const std::size_t left = size - put.count;
        const CourierSystem::Put more =
            put.failure.why != nullptr ? put : system->write(buffer + put.count, left);
        if (put.failure.why == nullptr && more.count == left && more.failure.why == nullptr) {
          put.count = size;
        } else {
          tookNoMore = more.failure.why != nullptr ? more.failure : system->noSpace();
          const char* last = lastOf(buffer, '\n', put.count);
          put.count = last == nullptr ? 0 : static_cast<std::size_t>(last - buffer) + 1;
          system->truncate(offset + put.count);
        }
      }
      const char* lineEnd = lastOf(buffer, '\n', put.count);
      if (lineEnd != nullptr) {
        const char* lineStart = lastOf(buffer, '\n', static_cast<std::size_t>(lineEnd - buffer));
        const char* from = lineStart == nullptr ? buffer : lineStart + 1;
        if (lineEnd - from > 8) {
          std::memcpy(lastStamp, from, 8);
          lastStamp[8] = '\0';
        }
      }
      offset += put.count;
      take(put.count);
      if (tookNoMore.why != nullptr) {
        stop(tookNoMore);
      }
    }
  }
};

Courier courier;

void putText(std::string& into, const std::string& text) {
  const auto size = static_cast<std::uint32_t>(text.size());
  for (int shift = 0; shift < 32; shift += 8) {
    into += static_cast<char>((size >> shift) & 0xFF);
  }
  into += text;
}

bool takeText(std::string_view& from, std::string& text) {
  if (from.size() < 4) {
    return false;
  }
  std::uint32_t size = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    size |= static_cast<std::uint32_t>(static_cast<unsigned char>(from[i])) << (8 * i);
  }
  from.remove_prefix(4);
  if (from.size() < size) {
    return false;
  }
  text.assign(from.substr(0, size));
  from.remove_prefix(size);
  return true;
}

}  // namespace

EndingMessage endingMessageOf(const TraceEnding& ending) {
  EndingMessage message;
  message.entries = ending.entries;
  message.bytes = ending.bytes;
  ending.stamp.copy(message.stamp, sizeof message.stamp - 1);
  ending.line.copy(message.line, sizeof message.line - 1);
  return message;
}

std::string endsEarly(const std::string& shown, std::uint64_t entries, std::string_view count,
                      std::string_view bytes, std::string_view why, bool countGiven) {
  if (!countGiven) {
    // TRANSLATORS: the trace's file, and why its last line is not in it.
    return i18n::trFormat("the trace %s ends early: its last line not written: %s", {shown, why});
  }
  // TRANSLATORS: the trace's file; the entries and bytes it lacks; why its last line is not in it.
  return i18n::trPlural(
      "the trace %s ends early: %s entry (%s bytes) and its last line not written: %s",
      "the trace %s ends early: %s entries (%s bytes) and its last line not written: %s", entries,
      {shown, count, bytes, why});
}

Texts Texts::make(const std::string& shown) {
  // Plural forms are chosen here, for one entry and for more: the courier
  // cannot look them up.
  const std::string patience = std::to_string(TraceFile::kCourierPatience.count());
  const std::string prefix = "route-announcer: ";
  Texts texts;
  texts.endsEarly = prefix + courier::endsEarly(shown, 0, kEntries, kBytes, kWhy, false) + "\n";
  texts.endsEarlyOne = prefix + courier::endsEarly(shown, 1, kEntries, kBytes, kWhy, true) + "\n";
  texts.endsEarlyMany = prefix + courier::endsEarly(shown, 2, kEntries, kBytes, kWhy, true) + "\n";
  texts.readerTookNoMore =
      // TRANSLATORS: why the trace's last line is not in its pipe; %s is a number of seconds.
      i18n::trFormat("its reader took no more within %s s of the program's end", {patience});
  texts.fileTookNoMore =
      // TRANSLATORS: why the trace's last line is not in its file; %s is a number of seconds.
      i18n::trFormat("its file took no more within %s s of the program's end", {patience});
  texts.readerWentAway = i18n::tr(kReaderWentAway);
  return texts;
}

std::string Texts::pack() const {
  std::string bytes;
  for (const std::string* text : {&endsEarly, &endsEarlyOne, &endsEarlyMany, &readerTookNoMore,
                                  &fileTookNoMore, &readerWentAway}) {
    putText(bytes, *text);
  }
  return bytes;
}

bool Texts::unpack(std::string_view bytes, Texts& texts) {
  for (std::string* text :
       {&texts.endsEarly, &texts.endsEarlyOne, &texts.endsEarlyMany, &texts.readerTookNoMore,
        &texts.fileTookNoMore, &texts.readerWentAway}) {
    if (!takeText(bytes, *text)) {
      return false;
    }
  }
  return bytes.empty();
}

int run(CourierSystem& system, const Texts& texts) {
  // Set here, not by the static's initializer: a courier may start before
  // the program's statics are made (Windows).
  Courier& c = courier;
  c.system = &system;
  c.reserve = system.regular();
  c.offset = 0;
  c.have = 0;
  c.failure = {};
  c.lost = 0;
  c.lostBytes = 0;
  std::memcpy(c.lastStamp, "   0.000", sizeof "   0.000");

  // While the program runs: its lines, as the file takes them.
  for (bool room = true;;) {
    room = c.putWholeLines(false);
    if (!system.waitForInputOrRoom(!room, c.have < sizeof c.buffer)) {
      continue;
    }
    const std::size_t got = system.read(c.buffer + c.have, sizeof c.buffer - c.have);
    if (got == 0) {
      break;
    }
    c.have += got;
  }
  // The program has gone: a line it began and did not finish is not the
  // file's (the program counted it as lost), and its ending came before.
  c.have = c.wholeSize();
  EndingMessage ending;
  const bool endingSaid = system.readEnding(ending);
  ending.stamp[sizeof ending.stamp - 1] = '\0';
  ending.line[sizeof ending.line - 1] = '\0';
  const std::int64_t deadline = system.nowMs() + TraceFile::kCourierPatience.count() * 1000;
  while (!c.putWholeLines(false) && system.waitForRoom(deadline)) {
  }
  const bool gaveUp = c.failure.why == nullptr && c.have != 0;
  c.loseWholeLines();

  Text line;
  const std::uint64_t entries = c.lost + (endingSaid ? ending.entries : 0);
  const std::uint64_t bytes = c.lostBytes + (endingSaid ? ending.bytes : 0);
  const auto stamp = [&]() -> Text& {
    return endingSaid ? line << ending.stamp : line << c.lastStamp << " * ";
  };
  const char* reader = system.pipe() ? "reader" : "file";
  if (c.failure.why == nullptr && !gaveUp) {
    if (endingSaid) {
      line << ending.line;
    } else {
      stamp() << "the trace stops here: the program ended without ending it\n";
    }
  } else {
    if (c.failure.why != nullptr) {
      stamp() << "the trace stops here: its file took no more (" << c.failure.why << "); ";
    } else {
      stamp() << "the trace is incomplete: ";
    }
    line << entries << (entries == 1 ? " entry (" : " entries (") << bytes << " bytes) dropped";
    if (c.failure.why == nullptr) {
      line << ": its " << reader << " took no more within "
           << static_cast<std::uint64_t>(TraceFile::kCourierPatience.count())
           << " s of the program's end";
    }
    line << "\n";
  }
  // Into the room kept for it after a full disk; else as the file takes it,
  // within the patience (once at least).
  bool written = line.size == 0;
  if (!written && (c.failure.why == nullptr || (c.failure.full && c.reserve))) {
    c.failure = {};
    std::memcpy(c.buffer, line.bytes, line.size);
    c.have = line.size;
    while (!c.putWholeLines(true) && system.waitForRoom(deadline)) {
    }
    written = c.failure.why == nullptr && c.have == 0;
  }
  if (!written) {
    const char* why = c.failure.why == nullptr ? (system.pipe() ? texts.readerTookNoMore.c_str()
                                                                : texts.fileTookNoMore.c_str())
                      : c.failure.readerGone   ? texts.readerWentAway.c_str()
                                               : c.failure.why;
    const std::string& pattern = entries == 0   ? texts.endsEarly
                                 : entries == 1 ? texts.endsEarlyOne
                                                : texts.endsEarlyMany;
    Text said;
    said.fill(pattern, entries, bytes, why);
    system.sayOnStandardError(said.bytes, said.size);
  }
  return written ? 0 : 1;
}

}  // namespace platform::courier
