// A VBR MP3 plays for as long as it decodes to, whatever its Xing/Info frame
// says or whether it has one: the length sva7-sim times a play by (the
// probe) is the length --check-sounds reports (the whole file decoded).
// The files are made by sox and lame at test time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sva7/board/board_model.h"
#include "sva7/sound/sound_format.h"
#include "tools/sound/sound_files.h"
#include "tools/sound/sound_playback.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Where the Xing/Info frame's frame count is, or npos.
std::size_t xingFramesAt(const std::string& bytes) {
  for (const char* id : {"Xing", "Info"}) {
    if (const std::size_t at = bytes.find(id); at != std::string::npos && at < 200) {
      return (static_cast<unsigned char>(bytes[at + 7]) & 1) != 0 ? at + 8 : std::string::npos;
    }
  }
  return std::string::npos;
}

std::string withXingFrames(std::string bytes, std::uint32_t frames) {
  const std::size_t at = xingFramesAt(bytes);
  for (int i = 0; i < 4; ++i) {
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((frames >> (24 - 8 * i)) & 0xFF);
  }
  return bytes;
}

std::uint32_t xingFrames(const std::string& bytes) {
  const std::size_t at = xingFramesAt(bytes);
  std::uint32_t frames = 0;
  for (int i = 0; i < 4; ++i) {
    frames = (frames << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return frames;
}

class VbrLength : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vbr-length.XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    // 0.6 s of silence, then 1 s of noise: the first audio frames are the
    // smallest there are, the rest near the largest, so that the size over
    // the first frame's bit rate is many times the true length.
    const fs::path source = dir_ / "source.wav";
    if (!run("sox -n -r 44100 -c 1 -b 16 " + (dir_ / "quiet.wav").string() + " trim 0 0.6") ||
        !run("sox -n -r 44100 -c 1 -b 16 " + (dir_ / "loud.wav").string() +
             " synth 1.0 whitenoise") ||
        !run("sox " + (dir_ / "quiet.wav").string() + " " + (dir_ / "loud.wav").string() + " " +
             source.string()) ||
        !run("lame --quiet -V 0 " + source.string() + " " + (dir_ / "vbr.mp3").string()) ||
        !run("lame --quiet -t --cbr -b 64 " + source.string() + " " +
             (dir_ / "cbr-no-tag.mp3").string())) {
      GTEST_SKIP() << "needs sox and lame";
    }
    vbr_ = readAll(dir_ / "vbr.mp3");
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(dir_, error);
  }

  fs::path dir_;
  std::string vbr_;
};

TEST_F(VbrLength, ThePlayLastsWhatTheCheckSaysWhateverTheXingFrameTells) {
  std::string why;
  const auto stream = readMp3Stream(vbr_, why);
  ASSERT_TRUE(stream) << why;
  ASSERT_GT(stream->audioStart, 0u) << "lame wrote an Info frame";
  const std::uint32_t frames = xingFrames(vbr_);
  ASSERT_GT(frames, 0u);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"vbr.mp3", vbr_},
      {"no-xing.mp3", vbr_.substr(stream->audioStart)},
      {"xing-zero.mp3", withXingFrames(vbr_, 0)},
      {"xing-too-many.mp3", withXingFrames(vbr_, frames * 8)},
      {"xing-too-few.mp3", withXingFrames(vbr_, frames / 4)},
      {"cbr-no-tag.mp3", readAll(dir_ / "cbr-no-tag.mp3")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeAll(dir_ / c.name, c.bytes);
    const LoadedSound decoded = decodeFile((dir_ / c.name).string());
    ASSERT_TRUE(decoded.sound) << decoded.problem.english();
    // What --check-sounds reports: about the 1.6 s the file holds.
    EXPECT_NEAR(decoded.sound->ms(), 1600, 80);
    const LoadedSound probed = probeFile((dir_ / c.name).string());
    ASSERT_TRUE(probed.sound) << probed.problem.english();
    EXPECT_EQ(probed.sound->frames, decoded.sound->frames);
    // What the board is given for its play, with the sounds attached.
    std::string error;
    const auto playback = SoundPlayback::open(dir_.string(), "null", error);
    ASSERT_TRUE(playback) << error;
    BoardOptions board;
    playback->attach(board);
    EXPECT_EQ(board.soundOf(c.name).ms, decoded.sound->ms());
  }
}

}  // namespace
}  // namespace sim
