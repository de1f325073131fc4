#include "sva7/board/board_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/play_lists.h"
#include "sva7/transcript.h"
#include "tools/sva7-sim/options.h"

namespace sim {
namespace {

using platform::printable;
using platform::Transcript;

using Kind = Chunk::Kind;

constexpr char kSensor1On = '\xC1';
constexpr char kSensor2On = '\xC2';
constexpr char kSensorsOff = '\xC0';
constexpr std::uint64_t kLong = 1'000'000;

std::string bytesOf(const std::vector<Chunk>& chunks) {
  std::string bytes;
  for (const Chunk& chunk : chunks) {
    if (chunk.kind == Kind::Bytes) {
      bytes += chunk.bytes;
    }
  }
  return bytes;
}

std::vector<Chunk> writes(const std::vector<Chunk>& chunks) {
  std::vector<Chunk> out;
  std::copy_if(chunks.begin(), chunks.end(), std::back_inserter(out),
               [](const Chunk& c) { return c.kind == Kind::Bytes; });
  return out;
}

// A board past its start-up handshake, so sensor changes are reported.
BoardModel startedBoard(BoardOptions options) {
  BoardModel board(options);
  board.receive(0, "SENSORMODE 0\r\nSENSORMODE 1\r\n");
  board.takeDue(0);
  return board;
}

struct AnswerCase {
  std::string_view command;
  std::string_view answer;
  friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << printable(c.command); }
};

class Answers : public testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, FirstWriteAnswersTheCommand) {
  BoardModel board;
  board.receive(10, GetParam().command);
  const auto out = writes(board.takeDue(10));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front().bytes, GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Answers,
    testing::Values(
        AnswerCase{"SENSORMODE 0\r\n", "OK\r\n"}, AnswerCase{"SENSORMODE 1\r\n", "OK\r\n"},
        AnswerCase{"SENSORMODE 2\r\n", "ERROR 2\r\n"}, AnswerCase{"PLAY annai.mp3\r\n", "+\r\n"},
        AnswerCase{"PLAY nextis.mp3,5ban.mp3,5ban.mp3,desu.mp3\r\n", "+\r\n"},
        AnswerCase{"PLAY Final.MP3\n", "+\r\n"}, AnswerCase{"PLAY \r\n", "ERROR 2\r\n"},
        AnswerCase{"PLAY\r\n", "ERROR 2\r\n"}, AnswerCase{"PLAY a.mp3,,b.mp3\r\n", "ERROR 2\r\n"},
        AnswerCase{"PLAY a.mp3, b.mp3\r\n", "ERROR 3\r\n"},
        AnswerCase{"PLAY song.wav\r\n", "ERROR 3\r\n"}, AnswerCase{"PLAY .mp3\r\n", "ERROR 3\r\n"},
        AnswerCase{"VOLUME 3\r\n", "ERROR 1\r\n"}, AnswerCase{"sensormode 0\r\n", "ERROR 1\r\n"}));

TEST(BoardModel, CommandsMayArriveInPieces) {
  BoardModel board;
  board.receive(0, "SENSOR");
  board.receive(1, "MODE 1\r");
  EXPECT_TRUE(board.takeDue(1).empty());
  board.receive(2, "\nPLAY a.mp3\r\n\r\n");
  EXPECT_EQ(board.commands(), (std::vector<std::string>{"SENSORMODE 1", "PLAY a.mp3"}));
  EXPECT_EQ(bytesOf(board.takeDue(2)), "OK\r\n+\r\n");
}

// A host that never ends its line: the board holds no more of it than the
// program holds of a board's line, and answers the next command as usual.
TEST(BoardModel, HoldsOnlyTheEndOfAHostLineWithoutALineFeed) {
  BoardModel board;
  const std::string block(4096, 'x');
  constexpr std::uint64_t kBlocks = 2560;  // 10 MiB
  for (std::uint64_t i = 0; i < kBlocks; ++i) {
    board.receive(1, block);
    ASSERT_LE(board.heldBytes(), kMaxCommandBytes);
  }
  board.receive(2, "\r\nPLAY a.mp3\r\n");
  EXPECT_EQ(board.heldBytes(), 0u);
  // The CR was the line's last byte, so it counts among the ones held.
  EXPECT_EQ(board.commands(),
            (std::vector<std::string>{std::string(kMaxCommandBytes - 1, 'x'), "PLAY a.mp3"}));
  const std::vector<Chunk> out = board.takeDue(2);
  EXPECT_EQ(bytesOf(out), "ERROR 1\r\n+\r\n");
  const std::string note = "host line of more than 1024 bytes: the first " +
                           std::to_string(kBlocks * block.size() + 1 - kMaxCommandBytes) +
                           " left out";
  EXPECT_TRUE(std::any_of(out.begin(), out.end(),
                          [&](const Chunk& c) { return c.kind == Kind::Note && c.bytes == note; }));
}

TEST(BoardModel, PlaybackEndsAfterThePlayingTimeInAWriteOfItsOwn) {
  BoardModel board({.msPerFile = 100});
  board.receive(1000, "PLAY a.mp3,b.mp3,c.mp3\r\n");
  EXPECT_EQ(bytesOf(board.takeDue(1000)), "+\r\n");
  EXPECT_TRUE(board.playing());
  EXPECT_EQ(board.nextDueMs(), 1300u);
  EXPECT_EQ(bytesOf(board.takeDue(1299)), "");
  const auto end = writes(board.takeDue(1300));
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0].bytes, "OK\r\n");
  EXPECT_FALSE(board.playing());
  EXPECT_EQ(board.nextDueMs(), std::nullopt);
}

TEST(BoardModel, NewPlayCutsTheCurrentOneShort) {
  BoardModel board({.msPerFile = 100});
  board.receive(0, "PLAY a.mp3\r\n");
  board.receive(50, "PLAY b.mp3\r\n");
  EXPECT_EQ(bytesOf(board.takeDue(kLong)), "+\r\n+\r\nOK\r\n");
}

TEST(BoardModel, SensorChangesAreReportedOnlyAfterSensorMode1) {
  BoardModel board;
  board.press(1, 0, 100);
  EXPECT_EQ(bytesOf(board.takeDue(200)), "");

  board.receive(300, "SENSORMODE 1\r\n");
  board.takeDue(300);
  board.press(1, 400, 100);
  board.press(2, 450, 100);
  EXPECT_EQ(bytesOf(board.takeDue(449)), std::string{kSensor1On});
  EXPECT_EQ(board.sensorState(), 1);
  EXPECT_EQ(bytesOf(board.takeDue(kLong)), "\xC3\xC2\xC0");
  EXPECT_EQ(board.sensorState(), 0);
}

TEST(BoardModel, PressingAgainKeepsTheSensorOnUntilTheLaterRelease) {
  BoardModel board = startedBoard({});
  board.press(1, 0, 100);
  board.press(1, 50, 100);
  EXPECT_EQ(bytesOf(board.takeDue(149)), std::string{kSensor1On});
  EXPECT_EQ(bytesOf(board.takeDue(150)), std::string{kSensorsOff});
}

TEST(BoardModel, PressUntilNextCommandLetsGoBeforeAnswering) {
  BoardModel board = startedBoard({});
  board.pressUntilNextCommand(2, 10);
  EXPECT_EQ(bytesOf(board.takeDue(kLong)), std::string{kSensor2On});
  board.receive(kLong + 1, "PLAY tomari.mp3\r\n");
  const std::string out = bytesOf(board.takeDue(kLong + 1));
  EXPECT_EQ(out, std::string{kSensorsOff} + "+\r\n");
}

// Plays `list` and returns which sensor the automatic passenger then presses.
int sensorPressedAfter(BoardModel& board, std::uint64_t& now, std::string_view list) {
  board.receive(now, "PLAY " + std::string(list) + "\r\n");
  for (int step = 0; step < 10000; ++step, now += 10) {
    const std::string out = bytesOf(board.takeDue(now));
    if (out.find(kSensor1On) != std::string::npos) {
      return 1;
    }
    if (out.find(kSensor2On) != std::string::npos) {
      return 2;
    }
  }
  return 0;
}

// The passenger knows the route's guidance and stop-request lists from the
// board's options alone: a route of other names is followed as well, and there
// the route's own names are stops like any other.
TEST(BoardModel, AutoPassengerAsksForAStopAfterEveryThirdStop) {
  struct Step {
    std::string_view list;
    int sensor;
  };
  struct Route {
    std::string guidance;
    std::string request;
    std::vector<Step> steps;
  };
  const Route routes[] = {
      {"annai.mp3",
       "tomari.mp3",
       {{"annai.mp3", 1},
        {"1bandesu.mp3", 1},
        {"2bandesu.mp3", 1},
        {"3bandesu.mp3", 2},
        {"tomari.mp3", 1},
        {"nextis.mp3,4ban.mp3,desu.mp3", 1},
        {"nextis.mp3,10ban.mp3,10ban.mp3,final.mp3", 1}}},
      {"welcome.mp3",
       "bell.mp3",
       {{"welcome.mp3", 1},
        {"annai.mp3", 1},
        {"tomari.mp3", 1},
        {"a.mp3,b.mp3", 2},
        {"bell.mp3", 1},
        {"welcome.mp3", 1},
        {"c.mp3", 1}}},
  };
  for (const Route& route : routes) {
    BoardModel board = startedBoard({.msPerFile = 100,
                                     .guidanceList = route.guidance,
                                     .stopRequestList = route.request,
                                     .autoPress = true,
                                     .requestEvery = 3,
                                     .autoHoldMs = std::nullopt});
    std::uint64_t now = 1;
    for (const Step& step : route.steps) {
      EXPECT_EQ(sensorPressedAfter(board, now, step.list), step.sensor)
          << route.guidance << ": " << step.list;
    }
  }
}

TEST(BoardModel, SeededPassengerIsRepeatable) {
  auto pattern = [](std::uint32_t seed) {
    BoardModel board = startedBoard(
        {.msPerFile = 50, .autoPress = true, .seed = seed, .autoHoldMs = std::nullopt});
    std::uint64_t now = 1;
    std::string sensors;
    for (int stop = 1; stop <= 30; ++stop) {
      sensors += std::to_string(sensorPressedAfter(board, now, std::to_string(stop) + "ban.mp3"));
    }
    return sensors;
  };
  EXPECT_EQ(pattern(7), pattern(7));
  EXPECT_NE(pattern(7).find('2'), std::string::npos);
}

struct FaultCase {
  std::string_view name;
  BoardOptions options;
  std::string_view expected;  // all bytes written for the session below
  bool hangsUp = false;
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, ChangeWhatTheBoardSends) {
  BoardModel board(GetParam().options);
  std::uint64_t now = 0;
  std::vector<Chunk> out;
  for (std::string_view command :
       {"SENSORMODE 0\r\n", "SENSORMODE 1\r\n", "PLAY a.mp3\r\n", "PLAY a.mp3\r\n"}) {
    board.receive(now, command);
    const auto due = board.takeDue(now += 5000);
    out.insert(out.end(), due.begin(), due.end());
  }
  EXPECT_EQ(bytesOf(out), GetParam().expected);
  EXPECT_EQ(
      std::any_of(out.begin(), out.end(), [](const Chunk& c) { return c.kind == Kind::HangUp; }),
      GetParam().hangsUp);
  EXPECT_EQ(board.hungUp(), GetParam().hangsUp);
}

INSTANTIATE_TEST_SUITE_P(
    Session, Faults,
    testing::Values(FaultCase{"none", {}, "OK\r\nOK\r\n+\r\nOK\r\n+\r\nOK\r\n"},
                    FaultCase{"silent", {.silent = true}, ""},
                    FaultCase{"answer_first_only", {.answerFirstOnly = true}, "OK\r\n"},
                    FaultCase{"refuse",
                              {.refuseCount = 1, .refuseError = 7},
                              "OK\r\nOK\r\nERROR 7\r\n+\r\nOK\r\n"},
                    FaultCase{"never_end", {.neverEnd = true}, "OK\r\nOK\r\n+\r\n+\r\n"},
                    FaultCase{"hang_up", {.hangUpAfter = 3}, "OK\r\nOK\r\n+\r\n", true},
                    FaultCase{"hang_up_after_playback",
                              {.hangUpAfterPlaybacks = 1},
                              "OK\r\nOK\r\n+\r\nOK\r\n",
                              true}),
    [](const testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

// What the program makes of the text: complete lines, sensor bytes left out.
std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0xC0 && byte <= 0xCF) {
      continue;
    }
    line += c;
    if (c == '\n') {
      lines.push_back(std::exchange(line, {}));
    }
  }
  return lines;
}

std::vector<Chunk> autoSession(BoardOptions options) {
  options.msPerFile = 100;
  options.autoPress = true;
  options.autoHoldMs.reset();
  BoardModel board(options);
  std::vector<Chunk> out;
  std::uint64_t now = 0;
  for (std::string_view command : {"SENSORMODE 0\r\n", "SENSORMODE 1\r\n", "PLAY annai.mp3\r\n",
                                   "PLAY a.mp3,b.mp3\r\n", "PLAY x.mp3\r\n", "PLAY y.mp3\r\n"}) {
    board.receive(now, command);
    for (const std::uint64_t end = now + 2000; now < end; ++now) {
      const auto due = board.takeDue(now);
      out.insert(out.end(), due.begin(), due.end());
    }
  }
  return out;
}

TEST(BoardModel, GarbageKeepsEveryLinesMeaning) {
  BoardOptions options{.refuseCount = 1, .garbage = true};
  const std::string bytes = bytesOf(autoSession(options));
  const std::vector<std::string> lines = linesOf(bytes);
  ASSERT_FALSE(lines.empty());
  int accepted = 0;
  int ended = 0;
  for (const std::string& line : lines) {
    if (line.find("ERROR ") != std::string::npos) {
      EXPECT_EQ(line, "ERROR 3\r\n") << "a refusal keeps its number where it is read";
    } else if (line.find('+') != std::string::npos) {
      EXPECT_TRUE(line.ends_with("+\r\n"));
      ++accepted;
    } else if (line.ends_with("OK\r\n")) {
      ++ended;
    } else {
      EXPECT_EQ(line.find(' '), std::string::npos) << "junk line: " << printable(line);
    }
  }
  EXPECT_EQ(accepted, 3);
  EXPECT_EQ(ended, 2 + 3);  // two start-up answers, three playbacks
  EXPECT_NE(bytes, bytesOf(autoSession({.refuseCount = 1})));
}

TEST(BoardModel, SplitAndMergeChangeOnlyHowTheBytesAreCut) {
  const std::vector<Chunk> plain = writes(autoSession({}));
  const std::vector<Chunk> split = writes(autoSession({.split = true}));
  const std::vector<Chunk> merged = writes(autoSession({.merge = true}));
  EXPECT_EQ(linesOf(bytesOf(split)), linesOf(bytesOf(plain)));
  EXPECT_EQ(linesOf(bytesOf(merged)), linesOf(bytesOf(plain)));
  EXPECT_TRUE(
      std::all_of(split.begin(), split.end(), [](const Chunk& c) { return c.bytes.size() <= 3; }));
  EXPECT_GT(split.size(), plain.size());
  EXPECT_TRUE(std::any_of(merged.begin(), merged.end(),
                          [](const Chunk& c) { return c.bytes == "OK\r\n\xC1"; }));
  for (const auto* chunks : {&plain, &split}) {
    for (const Chunk& chunk : *chunks) {
      EXPECT_LE(std::count(chunk.bytes.begin(), chunk.bytes.end(), '\n'), 1)
          << "one line per write: " << printable(chunk.bytes);
    }
  }
}

TEST(BoardModel, RandomChunksChangeOnlyHowTheBytesAreCut) {
  const std::vector<Chunk> plain = writes(autoSession({}));
  const std::vector<Chunk> pieces = writes(autoSession({.randomChunks = true}));
  EXPECT_EQ(linesOf(bytesOf(pieces)), linesOf(bytesOf(plain)));
  EXPECT_TRUE(std::all_of(pieces.begin(), pieces.end(), [](const Chunk& c) {
    return c.bytes.size() <= 8 && std::count(c.bytes.begin(), c.bytes.end(), '\n') <= 1;
  }));
  EXPECT_GT(pieces.size(), plain.size());
  EXPECT_NE(writes(autoSession({.randomChunks = true, .seed = 5})), pieces);
}

struct NoiseCase {
  std::string_view name;
  BoardOptions options;
  bool linesEndAsBefore;  // noise only ever goes in front of a whole line
  friend void PrintTo(const NoiseCase& c, std::ostream* os) { *os << c.name; }
};

class Noise : public testing::TestWithParam<NoiseCase> {};

TEST_P(Noise, OnlyLengthensLinesWithoutChangingTheirMeaning) {
  const std::vector<std::string> plain = linesOf(bytesOf(autoSession({})));
  const std::string bytes = bytesOf(autoSession(GetParam().options));
  const std::vector<std::string> noisy = linesOf(bytes);
  ASSERT_EQ(noisy.size(), plain.size());
  EXPECT_GT(bytes.size(), bytesOf(autoSession({})).size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const auto has = [](const std::string& line, std::string_view what) {
      return line.find(what) != std::string::npos;
    };
    EXPECT_EQ(has(noisy[i], "+"), has(plain[i], "+")) << printable(noisy[i]);
    EXPECT_EQ(has(noisy[i], " "), has(plain[i], " ")) << printable(noisy[i]);
    if (GetParam().linesEndAsBefore) {
      EXPECT_TRUE(noisy[i].ends_with(plain[i])) << printable(noisy[i]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, Noise,
    testing::Values(NoiseCase{"whole", {.noise = true}, true},
                    NoiseCase{"random_chunks", {.randomChunks = true, .noise = true}, false}),
    [](const testing::TestParamInfo<NoiseCase>& p) { return std::string(p.param.name); });

bool floodSafe(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '\n' || c == '+' || c == ' ' || (byte >= 0xC0 && byte <= 0xCF);
  });
}

TEST(BoardModel, FloodFollowsTheGuidanceOnceAndThePassengerWaitsForItsEnd) {
  BoardModel board = startedBoard({.msPerFile = 100,
                                   .floodLinesMs = 20000,
                                   .floodBytes = 1 << 26,
                                   .guidanceList = "annai.mp3",
                                   .autoPress = true});
  board.receive(0, "PLAY annai.mp3\r\n");
  std::vector<Chunk> out = board.takeDue(kLong);
  std::vector<Chunk> floods;
  std::copy_if(out.begin(), out.end(), std::back_inserter(floods),
               [](const Chunk& c) { return c.kind == Kind::Flood; });
  ASSERT_EQ(floods.size(), 1u);
  EXPECT_EQ(floods[0].atMs, 100u);
  EXPECT_EQ(floods[0].floodLinesMs, 20000u);
  EXPECT_EQ(floods[0].floodBytes, 1u << 26);
  EXPECT_EQ(board.sensorState(), 0) << "no press before the flood is out";

  board.floodDone(kLong + 1000);
  board.takeDue(kLong + 1000 + 300);
  EXPECT_EQ(board.sensorState(), 1);

  board.receive(2 * kLong, "PLAY annai.mp3\r\n");
  const auto again = board.takeDue(3 * kLong);
  EXPECT_TRUE(std::none_of(again.begin(), again.end(),
                           [](const Chunk& c) { return c.kind == Kind::Flood; }));

  const std::string& text = board.floodTextBlock();
  EXPECT_EQ(text.size(), kFloodWriteBytes);
  EXPECT_TRUE(floodSafe(text));
  const std::string& lines = BoardModel::floodLineBlock();
  EXPECT_LE(lines.size(), kFloodWriteBytes);
  EXPECT_EQ(lines.substr(0, 8), "OK\r\nOK\r\n");
  EXPECT_NE(lines.find("\n+\r\n"), std::string::npos) << "a stray + among them";
  EXPECT_EQ(lines.back(), '\n');
}

struct QuickEndCase {
  const char* name;
  // Made when the case runs: GCC 12 at -O3 takes the std::function inside a
  // copied BoardOptions for uninitialized (-Wmaybe-uninitialized).
  BoardOptions (*options)();
  std::vector<std::pair<std::uint64_t, std::string>> writes;
  friend void PrintTo(const QuickEndCase& c, std::ostream* os) { *os << c.name; }
};

class QuickEnd : public testing::TestWithParam<QuickEndCase> {};

TEST_P(QuickEnd, PlaybackMayEndAtOnce) {
  BoardModel board(GetParam().options());
  board.receive(10, "PLAY a.mp3,b.mp3\r\n");
  std::vector<std::pair<std::uint64_t, std::string>> got;
  for (const Chunk& c : writes(board.takeDue(kLong))) {
    got.emplace_back(c.atMs, c.bytes);
  }
  EXPECT_EQ(got, GetParam().writes);
  EXPECT_FALSE(board.playing());
}

INSTANTIATE_TEST_SUITE_P(
    Options, QuickEnd,
    testing::Values(QuickEndCase{"PlayMs0",
                                 [] { return BoardOptions{.playMsMin = 0}; },
                                 {{10, "+\r\n"}, {10, "OK\r\n"}}},
                    QuickEndCase{"PlayMs3",
                                 [] { return BoardOptions{.playMsMin = 3, .playMsMax = 3}; },
                                 {{10, "+\r\n"}, {13, "OK\r\n"}}},
                    QuickEndCase{"MsPerFile0",
                                 [] { return BoardOptions{.msPerFile = 0}; },
                                 {{10, "+\r\n"}, {10, "OK\r\n"}}},
                    QuickEndCase{"SameWrite",
                                 [] { return BoardOptions{.endWithAccept = true}; },
                                 {{10, "+\r\nOK\r\n"}}}),
    [](const testing::TestParamInfo<QuickEndCase>& p) { return std::string(p.param.name); });

TEST(BoardModel, PlayMsRangeStaysWithinIt) {
  BoardModel board({.playMsMin = 0, .playMsMax = 5});
  std::vector<std::uint64_t> lengths;
  for (std::uint64_t at = 0; at < 100 * 1000; at += 1000) {
    board.receive(at, "PLAY a.mp3\r\n");
    const auto out = writes(board.takeDue(at + 100));
    ASSERT_EQ(out.size(), 2u);
    lengths.push_back(out[1].atMs - out[0].atMs);
  }
  EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), 5u);
  EXPECT_EQ(*std::min_element(lengths.begin(), lengths.end()), 0u);
}

// The board's unasked lines: in which moment, how many, and what they say.
struct ChatterCase {
  const char* name;
  Chatter chatter;
  std::uint64_t acceptAtMs;  // of a play sent at 1000
  std::size_t beforeAccept;  // lines between the command and its "+"
  std::size_t whilePlaying;  // 100 ms of playback
  std::size_t afterwards;    // after the end, up to 1849 ms
  friend void PrintTo(const ChatterCase& c, std::ostream* os) { *os << c.name; }
};

class Chattering : public testing::TestWithParam<ChatterCase> {};

TEST_P(Chattering, SendsLinesOnlyInItsMoments) {
  const ChatterCase& c = GetParam();
  BoardModel board = startedBoard({.msPerFile = 100, .chatter = c.chatter});
  board.receive(1000, "PLAY a.mp3\r\n");
  const auto out = writes(board.takeDue(1000 + kAckingChatterMs + 100 + 499));
  std::size_t before = 0;
  std::size_t playing = 0;
  std::size_t after = 0;
  std::uint64_t acceptAt = 0;
  std::uint64_t endAt = 0;
  bool strayWhileAcking = false;
  for (const Chunk& chunk : out) {
    // Nothing chatters before the first play, so its first "+" is the acceptance.
    if (acceptAt == 0 && chunk.bytes == "+\r\n") {
      acceptAt = chunk.atMs;
      continue;
    }
    if (acceptAt == 0) {
      ++before;
      strayWhileAcking = strayWhileAcking || chunk.bytes.find('+') != std::string::npos;
    } else if (chunk.atMs < acceptAt + 100) {
      ++playing;
    } else if (endAt == 0 && chunk.atMs == acceptAt + 100 && chunk.bytes == "OK\r\n") {
      endAt = chunk.atMs;
    } else {
      ++after;
    }
  }
  EXPECT_EQ(acceptAt, c.acceptAtMs);
  EXPECT_EQ(before, c.beforeAccept);
  EXPECT_FALSE(strayWhileAcking);
  EXPECT_EQ(playing, c.whilePlaying);
  EXPECT_EQ(after, c.afterwards);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, Chattering,
    testing::Values(
        ChatterCase{"Waiting", {.waiting = true, .linesPerSecond = 100}, 1000, 0, 0, 75},
        ChatterCase{"Acking", {.acking = true, .linesPerSecond = 100}, 1250, 25, 0, 0},
        ChatterCase{"Playing", {.playing = true, .linesPerSecond = 100}, 1000, 0, 10, 0},
        ChatterCase{"PlayingAtTheLineRate", {.playing = true}, 1000, 0, 96, 0}),
    [](const testing::TestParamInfo<ChatterCase>& p) { return std::string(p.param.name); });

TEST(BoardModel, WaitingChatterHasAStrayPlusAndStopsAtTheNextCommand) {
  BoardModel board = startedBoard({.msPerFile = 100, .chatter = {.waiting = true}});
  board.receive(0, "PLAY a.mp3\r\n");
  const std::string first = bytesOf(board.takeDue(100 + 999));
  EXPECT_EQ(first.substr(0, 7), "+\r\nOK\r\n");
  const std::string chatter = first.substr(7);
  EXPECT_EQ(std::count(chatter.begin(), chatter.end(), '\n'), 960);
  EXPECT_EQ(std::count(chatter.begin(), chatter.end(), '+'), 960 / kStrayPlusEvery);
  board.receive(1100, "PLAY b.mp3\r\n");
  const std::string next = bytesOf(board.takeDue(1200 - 1));
  EXPECT_EQ(next, "+\r\n") << "the command ends the moment";
  // Once a sensor is on the next command may be under way: no "+" may cross it.
  board.press(1, 1200, 5000);
  const std::string pressed = bytesOf(board.takeDue(1200 + 999));
  EXPECT_EQ(std::count(pressed.begin(), pressed.end(), '\n'), 1 + 960)
      << "the end line and chatter";
  EXPECT_EQ(std::count(pressed.begin(), pressed.end(), '+'), 0);
}

// When the automatic passenger presses sensor 1 after each of five plays, in
// ms from the acceptance.
std::vector<std::uint64_t> pressTimes(BoardOptions options) {
  options.msPerFile = 200;
  options.autoPress = true;
  options.requestEvery = 0;
  options.autoHoldMs.reset();
  BoardModel board = startedBoard(options);
  std::vector<std::uint64_t> times;
  std::uint64_t now = 1;
  for (int stop = 1; stop <= 5; ++stop) {
    board.receive(now, "PLAY " + std::to_string(stop) + "ban.mp3\r\n");
    const std::uint64_t accepted = now;
    board.takeDue(now);  // the command lets go of the last press
    while (board.sensorState() == 0 && now < kLong) {
      board.takeDue(++now);
    }
    times.push_back(now - accepted);
  }
  return times;
}

TEST(BoardModel, PassengerTiming) {
  using Times = std::vector<std::uint64_t>;
  EXPECT_EQ(pressTimes({.autoDelayMs = 30}), Times(5, 230));
  EXPECT_EQ(pressTimes({.autoDelayMs = 30, .pressWhilePlaying = true}), Times(5, 30));
  const Times jittered = pressTimes({.autoDelayMs = 30, .autoJitterMs = 50});
  EXPECT_TRUE(std::all_of(jittered.begin(), jittered.end(),
                          [](std::uint64_t t) { return t >= 230 && t <= 280; }));
  EXPECT_NE(std::count(jittered.begin(), jittered.end(), jittered.front()), 5);
}

// The sensor changes a board reports, as "+1@t" and "-1@t", for what it sends until untilMs.
std::string sensorChanges(BoardModel& board, std::uint64_t fromMs, std::uint64_t untilMs) {
  std::string changes;
  std::uint8_t last = board.sensorState();
  for (std::uint64_t now = fromMs; now <= untilMs; ++now) {
    board.takeDue(now);
    for (int sensor = 1; sensor <= 2; ++sensor) {
      const std::uint8_t bit = static_cast<std::uint8_t>(1u << (sensor - 1));
      if ((board.sensorState() & bit) != (last & bit)) {
        changes += std::string(changes.empty() ? "" : " ") +
                   ((board.sensorState() & bit) != 0 ? "+" : "-") + std::to_string(sensor) + "@" +
                   std::to_string(now);
      }
    }
    last = board.sensorState();
  }
  return changes;
}

// The passenger's hand stays on for its hold time, whether or not the program
// has acted meanwhile; held until the command, it goes off at the command.
TEST(BoardModel, AutomaticPressesHoldForTheirTimeOrUntilTheCommand) {
  struct Case {
    std::optional<std::uint32_t> holdMs;
    std::uint64_t commandAtMs;
    std::string_view changes;  // after a 100 ms playback accepted at 10, the press 30 ms later
  };
  const Case cases[] = {
      {kPassengerHoldMs, 170, "+1@140 -1@290"},  // the command came while it was held
      {60, 170, "+1@140 -1@200"},
      {std::nullopt, 170, "+1@140 -1@170"},
      {std::nullopt, 600, "+1@140 -1@600"},
      // Nothing came while it was held: pressed again after the delay, and
      // again, until a command comes (here before the third press).
      {60, 300, "+1@140 -1@200 +1@230 -1@290"},
      {60, 240, "+1@140 -1@200 +1@230 -1@290"},
  };
  for (const Case& c : cases) {
    BoardModel board = startedBoard({.msPerFile = 100,
                                     .autoPress = true,
                                     .autoDelayMs = 30,
                                     .requestEvery = 0,
                                     .autoHoldMs = c.holdMs});
    board.receive(10, "PLAY 1bandesu.mp3\r\n");
    std::string changes = sensorChanges(board, 10, c.commandAtMs - 1);
    board.receive(c.commandAtMs, "PLAY 2bandesu.mp3\r\n");
    // Up to just before the passenger's press after the second play.
    const std::string after = sensorChanges(board, c.commandAtMs, c.commandAtMs + 120);
    changes += (changes.empty() || after.empty() ? "" : " ") + after;
    EXPECT_EQ(changes, c.changes) << c.holdMs.value_or(0) << " ms, command at " << c.commandAtMs;
  }
}

TEST(Transcript, ShowsLinesAndSensorChanges) {
  Transcript transcript;
  EXPECT_EQ(transcript.host(12345, "PLAY 1bandesu"), "");
  EXPECT_EQ(transcript.host(12346, ".mp3\r\nSENSORMODE 1\n"),
            "  12.346 → PLAY 1bandesu.mp3\n  12.346 → SENSORMODE 1\n");
  EXPECT_EQ(transcript.board(12350, "\xC1+\r\n"), "  12.350 ← sensor 1 on\n  12.350 ← +\n");
  EXPECT_EQ(transcript.board(13000, "\xC2\xC2"),
            "  13.000 ← sensor 1 off, sensor 2 on\n  13.000 ← sensors unchanged (2)\n");
  EXPECT_EQ(transcript.board(13001, "x\\\xFF"), "");
  EXPECT_EQ(transcript.flush(13002), "  13.002 ← x\\x5C\\xFF (no line end)\n");
  EXPECT_EQ(transcript.note(1234567, "line closed"), "1234.567 * line closed\n");
}

// A board that never sends a line feed must not make the transcript (or the program's
// trace, which uses it) hold all it sent: only the last kMaxHeldBytes are kept.
TEST(Transcript, KeepsTheEndOfALongTextAndSaysHowMuchWasLeftOut) {
  constexpr std::size_t kHeld = Transcript::kMaxHeldBytes;
  Transcript transcript;
  for (int i = 0; i < 5000; ++i) {
    EXPECT_EQ(transcript.board(1, "x"), "");
  }
  EXPECT_EQ(transcript.board(2, "+\r\n"), "   0.002 ← (" + std::to_string(5003 - kHeld) +
                                              " bytes left out) " + std::string(kHeld - 3, 'x') +
                                              "+\n");
  EXPECT_EQ(transcript.board(3, "OK\r\n"), "   0.003 ← OK\n");
  EXPECT_EQ(transcript.board(4, std::string(3 * kHeld, 'y') + "\xC1"), "   0.004 ← sensor 1 on\n");
  EXPECT_EQ(transcript.flush(5), "   0.005 ← (" + std::to_string(2 * kHeld) + " bytes left out) " +
                                     std::string(kHeld, 'y') + " (no line end)\n");
}

TEST(Transcript, KeepsTheEndOfALongHostTextToo) {
  constexpr std::size_t kHeld = Transcript::kMaxHeldBytes;
  Transcript transcript;
  for (int i = 0; i < 5000; ++i) {
    EXPECT_EQ(transcript.host(1, "x"), "");
  }
  EXPECT_EQ(transcript.host(2, "\r\nOK\n"), "   0.002 → (" + std::to_string(5002 - kHeld) +
                                                " bytes left out) " + std::string(kHeld - 2, 'x') +
                                                "\n   0.002 → OK\n");
  EXPECT_EQ(transcript.host(3, std::string(3 * kHeld, 'y')), "");
  EXPECT_EQ(transcript.flush(4), "   0.004 → (" + std::to_string(2 * kHeld) + " bytes left out) " +
                                     std::string(kHeld, 'y') + " (no line end)\n");
}

TEST(SimOptions, ReadsTheCommandLine) {
  const std::string_view args[] = {"--auto",
                                   "--speed",
                                   "4",
                                   "--refuse",
                                   "6:9",
                                   "--garbage",
                                   "--link",
                                   "/tmp/x/COM3",
                                   "--hangup-after",
                                   "5",
                                   "--chunking",
                                   "random",
                                   "--noise",
                                   "--flood",
                                   "1048576",
                                   "--hangup-after-playback",
                                   "2",
                                   "--press-while-playing",
                                   "--auto-jitter",
                                   "40",
                                   "--monotonic-times",
                                   "--play-ms",
                                   "0-5",
                                   "--end-with-accept",
                                   "--chatter",
                                   "waiting,playing",
                                   "--chatter-rate",
                                   "500",
                                   "--pace",
                                   "--flood-lines",
                                   "20000",
                                   "--auto-hold",
                                   "60"};
  const ParsedOptions parsed = parseOptions(args);
  ASSERT_TRUE(parsed.options) << parsed.error;
  const SimOptions& o = *parsed.options;
  EXPECT_TRUE(o.board.autoPress);
  EXPECT_TRUE(o.board.garbage);
  EXPECT_EQ(o.board.msPerFile, 250u);
  EXPECT_EQ(o.board.autoDelayMs, 75u);
  EXPECT_EQ(o.board.refuseCount, 6);
  EXPECT_EQ(o.board.refuseError, 9);
  EXPECT_EQ(o.board.hangUpAfter, 5);
  EXPECT_EQ(o.linkPath, "/tmp/x/COM3");
  EXPECT_TRUE(o.board.randomChunks);
  EXPECT_FALSE(o.board.split);
  EXPECT_TRUE(o.board.noise);
  EXPECT_EQ(o.board.floodBytes, 1048576u);
  EXPECT_EQ(o.board.hangUpAfterPlaybacks, 2);
  EXPECT_TRUE(o.board.pressWhilePlaying);
  EXPECT_EQ(o.board.autoJitterMs, 40u);
  EXPECT_TRUE(o.monotonicTimes);
  EXPECT_EQ(o.board.playMsMin, 0u);
  EXPECT_EQ(o.board.playMsMax, 5u);
  EXPECT_TRUE(o.board.endWithAccept);
  EXPECT_TRUE(o.board.chatter.waiting);
  EXPECT_FALSE(o.board.chatter.acking);
  EXPECT_TRUE(o.board.chatter.playing);
  EXPECT_EQ(o.board.chatter.linesPerSecond, 500u);
  EXPECT_TRUE(o.pace);
  EXPECT_EQ(o.board.floodLinesMs, 20000u);
  EXPECT_EQ(o.board.autoHoldMs, 60u);
  EXPECT_EQ(parseOptions({}).options->board.autoHoldMs, kPassengerHoldMs);
  // The passenger's guidance and stop-request lists are the route's own.
  EXPECT_EQ(parseOptions({}).options->board.guidanceList, app::kGuidanceList);
  EXPECT_EQ(parseOptions({}).options->board.stopRequestList, app::kStopRequestList);
  const std::string_view untilCommand[] = {"--auto-hold", "command"};
  EXPECT_EQ(parseOptions(untilCommand).options->board.autoHoldMs, std::nullopt);

  const std::string_view refuse[] = {"--refuse", "2"};
  EXPECT_EQ(parseOptions(refuse).options->board.refuseError, kErrorCannotPlay);
}

// The options one table gives the parser and the usage text are the options
// the manual page describes, each under a heading of its own, and no others.
TEST(SimOptions, TheManualPageDescribesEveryOption) {
  std::ifstream page(SVA7_SIM_MAN_PAGE);
  ASSERT_TRUE(page) << SVA7_SIM_MAN_PAGE;
  std::set<std::string> described;
  bool heading = false;
  for (std::string line; std::getline(page, line);) {
    if (heading && line.starts_with(".B")) {
      // ".BR \\-h \", \" \\-\\-help": each word that starts with a dash.
      for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) {
        line.replace(at, 2, "-");
      }
      std::istringstream words(line.substr(line.find(' ') + 1));
      for (std::string word; words >> word;) {
        word = word.substr(0, word.find_first_not_of("-abcdefghijklmnopqrstuvwxyz"));
        if (word.starts_with("-")) {
          described.insert(word);
        }
      }
    }
    heading = line == ".TP";
  }
  std::set<std::string> options;
  for (const std::string_view name : optionNames()) {
    options.emplace(name);
  }
  EXPECT_EQ(described, options);
  // The usage text names each too.
  for (const std::string& name : options) {
    EXPECT_NE(usage().find(name), std::string_view::npos) << name;
  }
}

TEST(SimOptions, RejectsWhatItCannotRead) {
  for (const std::vector<std::string_view>& args : {std::vector<std::string_view>{"--refuse"},
                                                    {"--refuse", "x"},
                                                    {"--refuse", "2:"},
                                                    {"--ms-per-file", "-5"},
                                                    {"--speed", "0"},
                                                    {"--chunking", "lumpy"},
                                                    {"--auto-hold", "soon"},
                                                    // Let go as it is made: never seen.
                                                    {"--auto-hold", "0"},
                                                    {"--flood", "1k"},
                                                    {"--play-ms", "5-2"},
                                                    {"--play-ms", "x"},
                                                    {"--chatter", "sometimes"},
                                                    {"--chatter", ""},
                                                    {"--chatter-rate", "0"},
                                                    {"--chatter-rate", "100001"},
                                                    // Past their bounds: a day, a million, 1 GiB.
                                                    {"--auto-jitter", "4294967295"},
                                                    {"--auto-jitter", "86400001"},
                                                    {"--ms-per-file", "86400001"},
                                                    {"--auto-delay", "99999999999"},
                                                    {"--hold", "86400001"},
                                                    {"--flood-lines", "86400001"},
                                                    {"--play-ms", "0-4294967295"},
                                                    {"--play-ms", "86400001"},
                                                    {"--request-every", "1000001"},
                                                    {"--hangup-after", "1000001"},
                                                    {"--hangup-after-playback", "1000001"},
                                                    {"--refuse", "1000001"},
                                                    {"--flood", "1073741825"},
                                                    {"--seed", "4294967296"},
                                                    {"--bogus"}}) {
    const ParsedOptions parsed = parseOptions(args);
    EXPECT_FALSE(parsed.options) << args.front();
    EXPECT_FALSE(parsed.error.empty());
  }
}

// Every numeric option at its largest: nothing the board works out from them
// divides by zero or wraps, and the passenger still presses after the end.
TEST(SimOptions, TheLargestValuesKeepTheBoardWorking) {
  const std::vector<std::string_view> args = {"--auto",          "--auto-jitter",
                                              "86400000",        "--auto-delay",
                                              "86400000",        "--play-ms",
                                              "0-86400000",      "--hold",
                                              "86400000",        "--request-every",
                                              "1000000",         "--seed",
                                              "4294967295",      "--refuse",
                                              "1000000:1000000", "--hangup-after",
                                              "1000000",         "--flood",
                                              "1073741824",      "--flood-lines",
                                              "86400000",        "--hangup-after-playback",
                                              "1000000"};
  const ParsedOptions parsed = parseOptions(args);
  ASSERT_TRUE(parsed.options) << parsed.error;
  BoardOptions options = parsed.options->board;
  // The flood and the refusals would take the whole run; the rest is what counts here.
  options.floodBytes = 0;
  options.floodLinesMs = 0;
  options.refuseCount = 0;
  BoardModel board = startedBoard(options);
  board.receive(1, "PLAY annai.mp3\r\n");
  const std::string bytes = bytesOf(board.takeDue(3 * 86400000ull));
  EXPECT_EQ(bytes.substr(0, 3), "+\r\n");
  EXPECT_NE(bytes.find(kSensor1On), std::string::npos) << printable(bytes);
}

}  // namespace
}  // namespace sim
