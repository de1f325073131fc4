// The board model with real sound files: each file's own time, files that
// cannot be played, and an end of playback that waits for the audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "sva7/board/board_model.h"
#include "tools/sva7-sim/options.h"

namespace sim {
namespace {

using Kind = Chunk::Kind;

constexpr std::uint64_t kLong = 1'000'000;

// Files with made-up lengths; any other name cannot be played.
BoardOptions withFiles(std::map<std::string, std::uint32_t, std::less<>> files) {
  BoardOptions options;
  options.msPerFile = 1000;
  options.soundOf = [files = std::move(files)](std::string_view name) {
    const auto it = files.find(name);
    return it == files.end() ? FileSound{.ms = std::nullopt, .why = "no such file (dir/x)"}
                             : FileSound{.ms = it->second, .why = {}};
  };
  return options;
}

// Every chunk until nothing more is due, with the board's sensors left alone.
std::vector<Chunk> runOut(BoardModel& board) {
  return board.takeDue(kLong);
}

std::vector<Chunk> ofKind(const std::vector<Chunk>& chunks, Kind kind) {
  std::vector<Chunk> out;
  std::copy_if(chunks.begin(), chunks.end(), std::back_inserter(out),
               [kind](const Chunk& c) { return c.kind == kind; });
  return out;
}

std::string notes(const std::vector<Chunk>& chunks) {
  std::string text;
  for (const Chunk& c : ofKind(chunks, Kind::Note)) {
    text += c.bytes + "\n";
  }
  return text;
}

struct TimeCase {
  const char* name;
  std::string_view command;
  std::uint64_t endAfterMs;  // from the acceptance
};

class FileTimes : public testing::TestWithParam<TimeCase> {};

TEST_P(FileTimes, EndLineComesAfterTheFilesOwnTimes) {
  BoardModel board(withFiles({{"nextis.mp3", 412}, {"5ban.mp3", 650}, {"desu.mp3", 333}}));
  board.receive(100, GetParam().command);
  const auto out = runOut(board);
  const auto bytes = ofKind(out, Kind::Bytes);
  ASSERT_EQ(bytes.size(), 2u) << notes(out);
  EXPECT_EQ(bytes[0].bytes, "+\r\n");
  EXPECT_EQ(bytes[0].atMs, 100u);
  EXPECT_EQ(bytes[1].bytes, "OK\r\n");
  EXPECT_EQ(bytes[1].atMs, 100u + GetParam().endAfterMs);
  // The audio starts with the acceptance, once.
  const auto plays = ofKind(out, Kind::Play);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].atMs, 100u);
}

INSTANTIATE_TEST_SUITE_P(
    Plays, FileTimes,
    testing::Values(TimeCase{"one", "PLAY desu.mp3\r\n", 333},
                    TimeCase{"stop", "PLAY nextis.mp3,5ban.mp3,5ban.mp3,desu.mp3\r\n",
                             412 + 650 + 650 + 333},
                    // One file missing: it plays as msPerFile of silence.
                    TimeCase{"missing", "PLAY nextis.mp3,9ban.mp3,desu.mp3\r\n", 412 + 1000 + 333},
                    TimeCase{"all missing", "PLAY a.mp3,b.mp3\r\n", 2000}),
    [](const auto& test) {
      std::string name = test.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST(BoardSounds, TranscriptNamesTheMissingFileAndWhyOnce) {
  BoardModel board(withFiles({{"nextis.mp3", 400}, {"desu.mp3", 300}}));
  board.receive(0, "PLAY nextis.mp3,7ban.mp3,7ban.mp3,desu.mp3\r\n");
  const std::string text = notes(runOut(board));
  const std::string problem = "7ban.mp3 cannot be played: no such file (dir/x), 1.000 s of silence";
  const std::size_t at = text.find(problem);
  EXPECT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(problem, at + 1), std::string::npos) << text;
  EXPECT_NE(text.find("nextis.mp3 0.400 s, 7ban.mp3 1.000 s, 7ban.mp3 1.000 s, desu.mp3 0.300 s"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("playing 4 files, 2.700 s"), std::string::npos) << text;
}

TEST(BoardSounds, RefusesAPlayWithAMissingFileWhenAsked) {
  BoardOptions options = withFiles({{"nextis.mp3", 400}, {"desu.mp3", 300}});
  options.missingRefuseError = 7;
  BoardModel board(options);
  board.receive(0, "PLAY nextis.mp3,7ban.mp3,desu.mp3\r\n");
  auto out = runOut(board);
  const auto bytes = ofKind(out, Kind::Bytes);
  ASSERT_EQ(bytes.size(), 1u);
  EXPECT_EQ(bytes[0].bytes, "ERROR 7\r\n");
  EXPECT_TRUE(ofKind(out, Kind::Play).empty());
  EXPECT_FALSE(board.playing());
  EXPECT_NE(notes(out).find("7ban.mp3 cannot be played: no such file (dir/x), so the play is "
                            "refused"),
            std::string::npos)
      << notes(out);

  // Plays whose files are all there still go.
  board.receive(2000, "PLAY nextis.mp3,desu.mp3\r\n");
  out = runOut(board);
  const auto next = ofKind(out, Kind::Bytes);
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0].bytes, "+\r\n");
  EXPECT_EQ(next[1].atMs, 2700u);
}

TEST(BoardSounds, EndWaitsForTheAudioWhenTold) {
  BoardOptions options = withFiles({{"annai.mp3", 500}});
  options.playbackEndsWhenTold = true;
  options.autoPress = true;
  options.autoDelayMs = 20;
  options.autoHoldMs.reset();
  BoardModel board(options);
  board.receive(0, "SENSORMODE 1\r\n");
  board.receive(10, "PLAY annai.mp3\r\n");
  auto out = runOut(board);
  ASSERT_EQ(ofKind(out, Kind::Bytes).size(), 2u);  // OK, +; no end of its own
  EXPECT_EQ(ofKind(out, Kind::Bytes)[1].bytes, "+\r\n");
  EXPECT_TRUE(board.playing());
  EXPECT_FALSE(board.nextDueMs().has_value());

  // The audio took longer than the file says (the sound server's latency).
  board.endPlayback(745);
  out = board.takeDue(745);
  EXPECT_FALSE(board.playing());
  ASSERT_EQ(ofKind(out, Kind::Bytes).size(), 1u);
  EXPECT_EQ(ofKind(out, Kind::Bytes)[0].bytes, "OK\r\n");
  EXPECT_EQ(ofKind(out, Kind::Bytes)[0].atMs, 745u);
  // The passenger's press follows the real end.
  out = board.takeDue(765);
  ASSERT_EQ(ofKind(out, Kind::Bytes).size(), 1u);
  EXPECT_EQ(ofKind(out, Kind::Bytes)[0].bytes, "\xC1");

  // Told again with nothing playing: nothing happens.
  board.endPlayback(900);
  EXPECT_TRUE(ofKind(runOut(board), Kind::Bytes).empty());
}

TEST(BoardSounds, ANewPlayCutsTheOldOneShortAndOnlyItEnds) {
  BoardOptions options = withFiles({{"annai.mp3", 500}, {"tomari.mp3", 300}});
  options.playbackEndsWhenTold = true;
  BoardModel board(options);
  board.receive(0, "PLAY annai.mp3\r\n");
  board.receive(100, "PLAY tomari.mp3\r\n");
  auto out = runOut(board);
  const auto plays = ofKind(out, Kind::Play);
  ASSERT_EQ(plays.size(), 2u);
  EXPECT_EQ(plays[1].bytes, "tomari.mp3");
  EXPECT_NE(notes(out).find("playback of annai.mp3 cut short"), std::string::npos);
  board.endPlayback(400);
  out = runOut(board);
  ASSERT_EQ(ofKind(out, Kind::Bytes).size(), 1u);
  EXPECT_EQ(ofKind(out, Kind::Bytes)[0].atMs, 400u);
  EXPECT_FALSE(board.playing());
}

TEST(BoardSounds, NoAudioChunksWithoutSoundFiles) {
  BoardModel board;
  board.receive(0, "PLAY annai.mp3\r\n");
  EXPECT_TRUE(ofKind(runOut(board), Kind::Play).empty());
}

struct OptionCase {
  std::vector<std::string_view> args;
  std::string error;  // empty: accepted
};

TEST(BoardSounds, SoundOptions) {
  const OptionCase cases[] = {
      {{"--sounds", "d"}, ""},
      {{"--sounds", "d", "--missing", "refuse"}, ""},
      {{"--sounds", "d", "--missing", "refuse:9"}, ""},
      {{"--sounds", "d", "--missing", "silence"}, ""},
      {{"--sounds", "d", "--missing", "refuse:"}, "--missing: wants silence, refuse or refuse:ERR"},
      {{"--sounds", "d", "--missing", "refuse:x"},
       "--missing: wants silence, refuse or refuse:ERR"},
      {{"--sounds", "d", "--missing", "skip"}, "--missing: wants silence, refuse or refuse:ERR"},
      {{"--sounds", "d", "--audio-out", "null"}, ""},
      {{"--sounds", "d", "--audio-out", "wav:out.wav"}, ""},
      {{"--sounds", "d", "--audio-out", "wav:"}, "--audio-out: wants default, null or wav:FILE"},
      {{"--sounds", "d", "--audio-out", "alsa"}, "--audio-out: wants default, null or wav:FILE"},
      {{"--audio-out", "null"}, "--audio-out: needs --sounds DIR"},
      {{"--missing", "refuse"}, "--missing: needs --sounds DIR"},
      {{"--sounds", ""}, "--sounds: wants a folder"},
      {{"--sounds"}, "--sounds: needs a value"},
      {{"--check-sounds", "d"}, ""},
  };
  for (const OptionCase& c : cases) {
    const ParsedOptions parsed = parseOptions(c.args);
    EXPECT_EQ(parsed.error, c.error) << c.args.front() << " " << c.args.back();
  }

  const std::vector<std::string_view> refuse9 = {"--sounds", "d", "--missing", "refuse:9"};
  EXPECT_EQ(parseOptions(refuse9).options->board.missingRefuseError, 9);
  const std::vector<std::string_view> refuse = {"--sounds", "d", "--missing", "refuse"};
  EXPECT_EQ(parseOptions(refuse).options->board.missingRefuseError, kErrorCannotPlay);
  const std::vector<std::string_view> plain = {"--sounds", "d"};
  const auto options = parseOptions(plain).options;
  EXPECT_FALSE(options->board.missingRefuseError.has_value());
  EXPECT_EQ(options->audioOut, "default");
  EXPECT_EQ(options->soundsDir, "d");
  // --speed divides the silence that stands in for a missing file, not the files' own times.
  const std::vector<std::string_view> fast = {"--sounds", "d", "--speed", "4"};
  EXPECT_EQ(parseOptions(fast).options->board.msPerFile, 250u);
}

}  // namespace
}  // namespace sim
