#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "i18n/catalog.h"
#include "trace/trace_file.h"

// The trace's courier: the small process of its own that writes a trace's
// file (see TraceFile), the same on every system. What it decides is here:
// whole lines only, room kept ahead in a regular file for the ending's line,
// the line that says how the trace ended, the counts of what the file lacks,
// and its patience once the program has gone. How it is started, how it
// reads its pipes and how it writes its file is each system's (the
// CourierSystem it is given).
//
// On Linux the courier is a forked copy of a program that may have threads:
// nothing here allocates or takes a lock once run() has begun.
namespace platform::courier {

// Why a trace's file took no more, as the writers say it: in English in the
// file, looked up in the catalogue where standard error gives it.
inline constexpr const char* kReaderWentAway = i18n::markText("its reader went away");
inline constexpr const char* kCourierEnded = i18n::markText("its writing process ended");

// How the program's side ended, handed to the courier in one write to a pipe
// of its own, which always has room for it.
struct EndingMessage {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  char stamp[32] = {};
  char line[1024] = {};
};
EndingMessage endingMessageOf(const TraceEnding& ending);

// "the trace F ends early: ..." as standard error says it, after the
// program's name: with the count of entries lacking (entries, as count and
// bytes give it) unless countGiven is false, and why its last line is not in it.
std::string endsEarly(const std::string& shown, std::uint64_t entries, std::string_view count,
                      std::string_view bytes, std::string_view why, bool countGiven);

// What the courier may say on standard error, in the reader's language. The
// program makes them before the courier starts (and hands them over where it
// is a process of its own), as the courier can make nothing.
struct Texts {
  // "route-announcer: the trace "F" ends early: ...\n" with the counts and
  // the reason still to be put in (at kEntries, kBytes and kWhy).
  std::string endsEarly;
  std::string endsEarlyOne;
  std::string endsEarlyMany;
  std::string readerTookNoMore;
  std::string fileTookNoMore;
  std::string readerWentAway;

  static constexpr char kEntries[] =
      "\x1f"
      "1";
  static constexpr char kBytes[] =
      "\x1f"
      "2";
  static constexpr char kWhy[] =
      "\x1f"
      "3";

  // The texts for the trace whose file is named shown (a quoted path).
  static Texts make(const std::string& shown);
  // As bytes to hand to another process, and back; false when bytes are no such texts.
  std::string pack() const;
  static bool unpack(std::string_view bytes, Texts& texts);
};

// A line being put together without allocating: what does not fit is left out.
struct Text {
  char bytes[4096];
  std::size_t size = 0;
  Text& append(const char* text, std::size_t length);
  Text& operator<<(const char* text) { return append(text, std::strlen(text)); }
  Text& operator<<(std::uint64_t number);
  // pattern with Texts' marks replaced by the counts and the reason.
  Text& fill(const std::string& pattern, std::uint64_t entries, std::uint64_t bytesLost,
             const char* why);
};

// Why the file takes no more, as its system says.
struct Failure {
  // Handed back to the program: errno, or GetLastError().
  std::int64_t code = 0;
  // In English, for the file's last line; null for no failure.
  const char* why = nullptr;
  // The disk is full: the room kept ahead may still take the ending's line.
  bool full = false;
  // A pipe's reader went away.
  bool readerGone = false;
};

// What the courier asks of its system.
class CourierSystem {
 public:
  struct Put {
    // Bytes from the front that are in the file.
    std::size_t count = 0;
    // No room for now (a full pipe), with nothing written.
    bool noRoom = false;
    // Why the file takes no more; its why is null while it takes bytes.
    Failure failure;
  };
  enum class Reserved { kKept, kNotKept, kFailed };

  virtual ~CourierSystem() = default;
  // Whether the file is a pipe (a FIFO, a named pipe) or a regular file.
  virtual bool pipe() const = 0;
  virtual bool regular() const = 0;
  // How many bytes the file takes at once and whole: a pipe's atomic write,
  // or what it has room for; no bound for a regular file.
  virtual std::size_t atOnce() = 0;
  // Writes from the front of bytes; may wait as long as the file system makes it.
  virtual Put write(const char* bytes, std::size_t size) = 0;
  // Keeps size bytes from offset on for the file, its size unchanged: kNotKept
  // when the file system keeps no room ahead; kFailed (with why) when it has none.
  virtual Reserved reserve(std::uint64_t offset, std::uint64_t size, Failure& why) = 0;
  // The file cut back to size, the next write there.
  virtual void truncate(std::uint64_t size) = 0;
  // A failure as a short write with no error of its own (a full disk).
  virtual Failure noSpace() = 0;
  // Waits until input may be read (true), or, when wantRoom, the file may
  // have room for more (false). Input is wanted only when wantInput.
  virtual bool waitForInputOrRoom(bool wantRoom, bool wantInput) = 0;
  // Reads what the program sent: the count, 0 once it has gone.
  virtual std::size_t read(char* into, std::size_t most) = 0;
  // The program's ending, once it has gone: false when it sent none.
  virtual bool readEnding(EndingMessage& ending) = 0;
  // Waits at most until deadline (ms of nowMs()) for room: false when none came.
  virtual bool waitForRoom(std::int64_t deadline) = 0;
  virtual std::int64_t nowMs() = 0;
  // Tells the program why the file takes no more.
  virtual void report(std::int64_t code) = 0;
  virtual void sayOnStandardError(const char* text, std::size_t size) = 0;
};

// Writes what the program sends, whole lines only, then the ending's line;
// gives up TraceFile::kCourierPatience after the program has gone. The exit
// status: 0 when the ending's line is in the file, else 1 (said on standard error).
int run(CourierSystem& system, const Texts& texts);

}  // namespace platform::courier
