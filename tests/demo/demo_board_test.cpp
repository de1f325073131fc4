#include "demo/demo_board.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sva7/board/board_options.h"

namespace {

using demo::DemoBoard;

const std::string kOk = "OK\r\n";
const std::string kAccepted = "+\r\n";
const std::string kSensorsOff = "\xC0";
const std::string kSensor1On = "\xC1";
const std::string kSensor2On = "\xC2";

// The board's clock, moved by the test alone.
struct FakeClock {
  std::uint64_t ms = 5000;
  DemoBoard::Clock clock() {
    return [this] { return ms; };
  }
};

// Sounds that end when the test says so.
class ToldSounds final : public demo::DemoSounds {
 public:
  sim::FileSound soundOf(std::string_view file) override {
    if (file == "broken.mp3") {
      return {.ms = std::nullopt, .why = "not MP3 or WAV audio"};
    }
    return {.ms = 1234, .why = {}};
  }
  std::string start(std::string_view list) override {
    started.emplace_back(list);
    return "to the audio: " + std::string(list);
  }
  bool finished() override { return done; }
  std::string describe() const override { return "told sounds"; }

  std::vector<std::string> started;
  bool done = false;
};

// Sends a command and takes what the board has answered by now.
std::string command(DemoBoard& board, const std::string& line) {
  board.write(line + "\r\n");
  board.poll();
  return board.read(SIZE_MAX);
}

// Starts the board as the program does.
void startUp(DemoBoard& board) {
  board.open(3, {});
  ASSERT_EQ(command(board, "SENSORMODE 0"), kOk);
  ASSERT_EQ(command(board, "SENSORMODE 1"), kOk);
}

// The board as the demo's options start it, with the route's lists, and a passenger.
sim::BoardOptions passenger() {
  sim::BoardOptions options = sim::routeBoard();
  options.autoPress = true;
  return options;
}

TEST(DemoBoard, AnswersOnlyWhatIsDueOnItsClock) {
  FakeClock time;
  DemoBoard board({}, 200, time.clock());
  startUp(board);
  EXPECT_EQ(command(board, "PLAY annai.mp3"), kAccepted);
  time.ms += 999;
  EXPECT_EQ(board.poll(), 0u);
  time.ms += 1;
  EXPECT_EQ(board.poll(), kOk.size());
  EXPECT_EQ(board.read(1), "O");
  EXPECT_EQ(board.read(SIZE_MAX), "K\r\n");
  EXPECT_EQ(board.commands(),
            (std::vector<std::string>{"SENSORMODE 0", "SENSORMODE 1", "PLAY annai.mp3"}));
}

TEST(DemoBoard, ThePassengerPressesAfterEachPlaybackForAHumanHold) {
  FakeClock time;
  DemoBoard board(passenger(), 200, time.clock());
  startUp(board);
  EXPECT_EQ(command(board, "PLAY annai.mp3"), kAccepted);
  time.ms += 1000;
  EXPECT_EQ(command(board, ""), kOk);
  time.ms += 299;
  EXPECT_EQ(board.poll(), 0u);
  time.ms += 1;
  board.poll();
  EXPECT_EQ(board.read(SIZE_MAX), kSensor1On);
  // The program acts on it at once; the passenger's finger stays a human while longer.
  time.ms += 60;
  EXPECT_EQ(command(board, "PLAY 1bandesu.mp3"), kAccepted);
  time.ms += sim::kPassengerHoldMs - 61;
  EXPECT_EQ(board.poll(), 0u);
  time.ms += 1;
  board.poll();
  EXPECT_EQ(board.read(SIZE_MAX), kSensorsOff);
}

TEST(DemoBoard, AKeyHoldsItsSensorForTheHoldTime) {
  struct Case {
    int key;
    std::string on;
  };
  for (const Case& c : {Case{1, kSensor1On}, Case{2, kSensor2On}}) {
    FakeClock time;
    DemoBoard board({}, 180, time.clock());
    startUp(board);
    board.pressKey(c.key);
    board.poll();
    EXPECT_EQ(board.read(SIZE_MAX), c.on) << c.key;
    time.ms += 179;
    EXPECT_EQ(board.poll(), 0u) << c.key;
    time.ms += 1;
    board.poll();
    EXPECT_EQ(board.read(SIZE_MAX), kSensorsOff) << c.key;
  }
}

TEST(DemoBoard, WithSoundsTheEndLineWaitsForTheAudio) {
  FakeClock time;
  ToldSounds sounds;
  DemoBoard board({}, 200, time.clock(), &sounds);
  startUp(board);
  EXPECT_EQ(command(board, "PLAY nextis.mp3,broken.mp3,desu.mp3"), kAccepted);
  EXPECT_EQ(sounds.started, std::vector<std::string>{"nextis.mp3,broken.mp3,desu.mp3"});
  time.ms += 60000;
  EXPECT_EQ(board.poll(), 0u);
  sounds.done = true;
  board.poll();
  EXPECT_EQ(board.read(SIZE_MAX), kOk);
  // Heard once: the next poll sends no second end line.
  time.ms += 1000;
  EXPECT_EQ(board.poll(), 0u);
}

TEST(DemoBoard, ABoardThatHangsUpLosesTheLine) {
  FakeClock time;
  sim::BoardOptions options;
  options.hangUpAfter = 2;
  DemoBoard board(options, 200, time.clock());
  board.open(3, {});
  EXPECT_EQ(command(board, "SENSORMODE 0"), kOk);
  EXPECT_FALSE(board.lost());
  EXPECT_EQ(command(board, "SENSORMODE 1"), "");
  EXPECT_TRUE(board.lost());
  board.write("SENSORMODE 1\r\n");
  time.ms += 1000;
  EXPECT_EQ(board.poll(), 0u);
}

TEST(DemoBoard, TheTranscriptIsSva7SimsWithTimesFromTheOpen) {
  FakeClock time;
  std::string transcript;
  DemoBoard board({}, 200, time.clock(), nullptr,
                  [&transcript](const std::string& lines) { transcript += lines; });
  time.ms += 777;  // before the open: not counted
  board.open(3, {});
  time.ms += 12;
  EXPECT_EQ(command(board, "SENSORMODE 0"), kOk);
  EXPECT_NE(transcript.find("   0.012 → SENSORMODE 0\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("   0.012 ← OK\n"), std::string::npos) << transcript;
}

TEST(DemoBoard, AClosedPortHearsNothingAndHoldsNothing) {
  FakeClock time;
  DemoBoard board({}, 200, time.clock());
  startUp(board);
  board.write("PLAY annai.mp3\r\n");
  board.close();
  EXPECT_EQ(board.poll(), 0u);
  board.write("PLAY annai.mp3\r\n");
  EXPECT_EQ(board.commands().size(), 3u);
  board.open(3, {});
  EXPECT_EQ(board.poll(), 0u);
}

}  // namespace
