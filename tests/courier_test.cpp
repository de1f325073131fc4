#include "trace/courier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "i18n/catalog.h"

namespace {

using platform::courier::CourierSystem;
using platform::courier::EndingMessage;
using platform::courier::Failure;
using platform::courier::Texts;

// A pipe whose reader never reads, on a clock that moves only when the
// courier waits: what the courier does once the program has gone, in
// virtual time.
class UnreadPipe final : public CourierSystem {
 public:
  UnreadPipe(std::string sent, EndingMessage ending) : sent_(std::move(sent)), ending_(ending) {}

  bool pipe() const override { return true; }
  bool regular() const override { return false; }
  std::size_t atOnce() override { return 4096; }
  Put write(const char*, std::size_t) override { return {0, true, {}}; }
  Reserved reserve(std::uint64_t, std::uint64_t, Failure&) override { return Reserved::kNotKept; }
  void truncate(std::uint64_t) override {}
  Failure noSpace() override { return {}; }
  bool waitForInputOrRoom(bool, bool) override { return true; }
  std::size_t read(char* into, std::size_t most) override {
    const std::size_t size = std::min(most, sent_.size());
    std::memcpy(into, sent_.data(), size);
    sent_.erase(0, size);
    return size;
  }
  bool readEnding(EndingMessage& ending) override {
    ending = ending_;
    return true;
  }
  bool waitForRoom(std::int64_t deadline) override {
    deadlines.push_back(deadline);
    now_ += 1000;
    return now_ < deadline;
  }
  std::int64_t nowMs() override { return now_; }
  void report(std::int64_t) override {}
  void sayOnStandardError(const char* text, std::size_t size) override { said.append(text, size); }

  std::vector<std::int64_t> deadlines;
  std::string said;

 private:
  std::string sent_;
  EndingMessage ending_;
  std::int64_t now_ = 5000;
};

// What the pipe lacks is said on standard error, in the reader's language and
// in the form its count takes, once the courier's patience (10 s after the
// program has gone) is over; the program's own count is added in.
TEST(Courier, AReaderThatNeverReadsIsGivenUpAtThePatienceAndTheLossIsSaidInTheReadersLanguage) {
  const std::string line = "   0.001 \xE2\x86\x90 OK\n";  // 16 bytes
  struct Case {
    i18n::Language language;
    int lines;
    std::uint64_t programLost;
    const char* said;
  };
  const Case cases[] = {
      {i18n::Language::kEnglish, 0, 1,
       "route-announcer: the trace \"t\" ends early: 1 entry (7 bytes) and its last line not "
       "written: its reader took no more within 10 s of the program's end\n"},
      {i18n::Language::kEnglish, 3, 0,
       "route-announcer: the trace \"t\" ends early: 3 entries (48 bytes) and its last line not "
       "written: its reader took no more within 10 s of the program's end\n"},
      {i18n::Language::kJapanese, 3, 1,
       "route-announcer: トレース \"t\" は途中で終わっています。4 件 (55 バイト) の記録と最後の行"
       "が書き込まれていません: プログラムの終了後 10 秒以内に、読み手がそれ以上受け取りませんでし"
       "た\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    i18n::setLanguage(c.language);
    std::string sent;
    for (int i = 0; i < c.lines; ++i) {
      sent += line;
    }
    sent += "   0.0";  // a line the program began: counted by the program, never written
    EndingMessage ending;
    ending.entries = c.programLost;
    ending.bytes = c.programLost * 7;
    std::strcpy(ending.stamp, "   0.002 * ");
    std::strcpy(ending.line,
                "   0.002 * the trace is incomplete: 1 entry (7 bytes) dropped: its file took no "
                "more within 1.000 s of the end\n");
    UnreadPipe system(sent, ending);
    EXPECT_EQ(platform::courier::run(system, Texts::make("\"t\"")), 1);
    EXPECT_EQ(system.said, c.said);
    ASSERT_FALSE(system.deadlines.empty());
    for (const std::int64_t deadline : system.deadlines) {
      EXPECT_EQ(deadline, 5000 + 10000);
    }
  }
  i18n::setLanguage(i18n::Language::kEnglish);
}

// The texts a courier of its own process is handed come back as they went.
TEST(Courier, ItsTextsAreHandedOverWhole) {
  const Texts texts = Texts::make("\"C:\\\\トレース\\\\t\"");
  Texts back;
  ASSERT_TRUE(Texts::unpack(texts.pack(), back));
  EXPECT_EQ(back.pack(), texts.pack());
  EXPECT_EQ(back.endsEarlyMany, texts.endsEarlyMany);
  const std::string packed = texts.pack();
  EXPECT_FALSE(Texts::unpack(packed.substr(0, packed.size() - 1), back));
  EXPECT_FALSE(Texts::unpack(packed + "x", back));
}

}  // namespace
