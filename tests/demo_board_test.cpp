#include "platform/drivers/demo/demo_board.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/drivers/demo/sound_format.h"

namespace {

using platform::demo::DemoBoard;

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
class ToldSounds final : public platform::demo::DemoSounds {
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

sim::BoardOptions passenger() {
  sim::BoardOptions options;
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

namespace {

using platform::demo::readMp3Stream;
using platform::demo::toPlayFormat;

// An MPEG 1 layer III mono frame at 128 kbit/s and 44100 Hz: 417 bytes.
constexpr std::size_t kFrameBytes = 417;
std::string mp3Frame(std::string body = {}) {
  std::string frame = "\xFF\xFB\x90\xC0";
  frame += body;
  frame.resize(kFrameBytes, '\0');
  return frame;
}

// The Info frame LAME writes first: 10 audio frames, 576 samples of delay, 1000 of padding.
std::string infoFrame() {
  std::string tag(17, '\0');  // the side information of a mono MPEG 1 frame
  tag += "Info";
  tag += std::string("\x00\x00\x00\x0F", 4);  // frames, bytes, seek table, quality
  tag += std::string("\x00\x00\x00\x0A", 4);
  tag += std::string(4 + 100 + 4, '\0');
  tag += "LAME3.100";
  tag += std::string(21 - 9, '\0');
  tag += "\x24\x03\xE8";  // 0x240 = 576, 0x3E8 = 1000
  return mp3Frame(tag);
}

TEST(SoundFormat, AnMp3sHeadersAfterItsId3TagAndItsLameTag) {
  const std::string id3 = std::string("ID3\x04\x00\x00\x00\x00\x00\x0A", 10) + std::string(10, 'x');
  std::string why;
  const auto stream = readMp3Stream(id3 + infoFrame() + mp3Frame() + mp3Frame(), why);
  ASSERT_TRUE(stream) << why;
  EXPECT_EQ(stream->rate, 44100u);
  EXPECT_EQ(stream->channels, 1u);
  EXPECT_EQ(stream->bitrate, 128000u);
  EXPECT_EQ(stream->frameBytes, kFrameBytes);
  EXPECT_EQ(stream->samplesPerFrame, 1152u);
  EXPECT_EQ(stream->audioStart, id3.size() + kFrameBytes) << "the Info frame is no audio";
  EXPECT_EQ(stream->frames, 10u);
  EXPECT_EQ(stream->encoderDelay, 576u);
  EXPECT_EQ(stream->encoderPadding, 1000u);

  const auto plain = readMp3Stream(mp3Frame() + mp3Frame(), why);
  ASSERT_TRUE(plain) << why;
  EXPECT_EQ(plain->audioStart, 0u);
  EXPECT_EQ(plain->frames, 0u);
  EXPECT_EQ(plain->encoderDelay, 0u);
}

TEST(SoundFormat, WhatIsNoMp3IsSaidSo) {
  const std::string layer2 = "\xFF\xFD\x90\xC0";  // layer II
  for (const std::string& bytes : {std::string("this is no sound file\n"), std::string(),
                                   std::string("ID3\x04\x00\x00\x00\x00\x7F\x7F", 10),
                                   layer2 + std::string(500, '\0'), infoFrame()}) {
    std::string why;
    EXPECT_FALSE(readMp3Stream(bytes, why)) << bytes.size();
    EXPECT_FALSE(why.empty());
  }
}

TEST(SoundFormat, PlayedAsStereoAt44100) {
  // Mono at 22050: twice the frames, each channel the same, halfway samples between.
  const std::vector<std::int16_t> mono = {0, 1000, -1000, 2000};
  const std::vector<std::int16_t> played = toPlayFormat(mono, 22050, 1);
  ASSERT_EQ(played.size(), 8u * 2);
  EXPECT_EQ(played[0], 0);
  EXPECT_EQ(played[1], 0);
  EXPECT_EQ(played[2], 500);
  EXPECT_EQ(played[3], 500);
  EXPECT_EQ(played[4], 1000);
  EXPECT_EQ(played[8], -1000);
  // Stereo at 44100 stays as it is; more channels keep their first two.
  const std::vector<std::int16_t> stereo = {1, 2, 3, 4};
  EXPECT_EQ(toPlayFormat(stereo, 44100, 2), stereo);
  EXPECT_EQ(toPlayFormat({1, 2, 9, 3, 4, 9}, 44100, 3), stereo);
  EXPECT_TRUE(toPlayFormat({}, 44100, 2).empty());
}

}  // namespace
