#include "demo/demo_sounds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sva7/sound/sound_format.h"

namespace {

using demo::AudioDevice;
using demo::DecodedSound;
using demo::FolderSounds;

// What the test sees of its device after the sounds have taken it.
struct DeviceState {
  bool takes = true;  // false: play() fails, as a device that has gone
  bool done = false;
  std::vector<std::size_t> played;  // samples of each play
  int stops = 0;
};

class FakeDevice final : public AudioDevice {
 public:
  explicit FakeDevice(DeviceState& state) : state_(state) {}
  bool play(const std::vector<std::int16_t>& samples) override {
    state_.played.push_back(samples.size());
    return state_.takes;
  }
  bool done() override { return state_.done; }
  void stop() override { ++state_.stops; }
  std::string name() const override { return "the fake device"; }

 private:
  DeviceState& state_;
};

// A second of audio for any name but "broken.mp3"; every name asked for is kept.
struct FakeFolder {
  std::vector<std::string> asked;
  FolderSounds::Decode decode() {
    return [this](std::string_view file) {
      asked.emplace_back(file);
      DecodedSound sound;
      if (file == "broken.mp3") {
        sound.problem = "not MP3 or WAV audio";
      } else {
        sound.samples.assign(sim::kOutputRate * sim::kOutputChannels, 1);
      }
      return sound;
    };
  }
};

constexpr std::uint32_t kSilenceMs = 300;

TEST(DemoSounds, ANameWithAPathInItIsRefusedAndNothingOfItIsRead) {
  const std::string refused[] = {"../annai.mp3",
                                 "..\\annai.mp3",
                                 "sub/annai.mp3",
                                 "sub\\annai.mp3",
                                 "/annai.mp3",
                                 "C:annai.mp3",
                                 "C:\\x.mp3",
                                 "..",
                                 ".",
                                 "",
                                 "annai.mp3/..",
                                 "...."};
  for (const std::string& name : refused) {
    FakeFolder folder;
    std::uint64_t now = 0;
    FolderSounds sounds("voices", folder.decode(), nullptr, "no device", kSilenceMs,
                        [&now] { return now; });
    const sim::FileSound sound = sounds.soundOf(name);
    EXPECT_FALSE(sound.ms) << name;
    EXPECT_EQ(sound.why, "not a file name of the folder") << name;
    sounds.start(name);
    EXPECT_TRUE(folder.asked.empty()) << name << " was read as " << folder.asked.front();
  }
  // A plain name is read once, by that name, however often it is played.
  FakeFolder folder;
  std::uint64_t now = 0;
  FolderSounds sounds("voices", folder.decode(), nullptr, "no device", kSilenceMs,
                      [&now] { return now; });
  EXPECT_EQ(sounds.soundOf("5ban.mp3").ms, 1000u);
  sounds.start("nextis.mp3,5ban.mp3,5ban.mp3");
  EXPECT_EQ(folder.asked, (std::vector<std::string>{"5ban.mp3", "nextis.mp3"}));
}

// When a play is finished, as its files' length on the clock and the device say.
TEST(DemoSounds, APlayEndsWhenTheDeviceIsDoneAndNeverBeforeItsOwnLength) {
  struct Case {
    const char* what;
    const char* list;
    bool device;       // a device to play on
    bool takes;        // it takes the play
    bool doneAtOnce;   // it says done before the play's length has passed
    std::uint64_t ms;  // the play's own length
    std::string remark;
  };
  const Case cases[] = {
      {"a device that says done at once", "a.mp3", true, true, true, 1000,
       "to the fake device: a.mp3 44100 frames"},
      {"a device that is done only late", "a.mp3,b.mp3", true, true, false, 2000,
       "to the fake device: a.mp3 44100 frames, b.mp3 44100 frames"},
      {"no device", "a.mp3", false, false, false, 1000, "silently: a.mp3 44100 frames"},
      {"a file that cannot be played", "broken.mp3,a.mp3", true, true, true, kSilenceMs + 1000,
       "to the fake device: broken.mp3 13230 frames of silence, a.mp3 44100 frames"},
      {"a device that has gone", "a.mp3", true, false, false, 1000,
       "to the fake device: a.mp3 44100 frames; the audio device stopped taking sound: the rest "
       "plays silently"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceState state;
    state.takes = c.takes;
    state.done = c.doneAtOnce;
    FakeFolder folder;
    std::uint64_t now = 7000;
    FolderSounds sounds("voices", folder.decode(),
                        c.device ? std::make_unique<FakeDevice>(state) : nullptr, "no device here",
                        kSilenceMs, [&now] { return now; });
    EXPECT_TRUE(sounds.finished()) << "nothing plays yet";
    EXPECT_EQ(sounds.start(c.list), c.remark);
    EXPECT_EQ(state.played.size(), c.device ? 1u : 0u);
    EXPECT_EQ(sounds.heard(), c.device && c.takes);
    now += c.ms - 1;
    EXPECT_FALSE(sounds.finished()) << "1 ms before its own length";
    now += 1;
    const bool waitsForDevice = c.device && c.takes && !c.doneAtOnce;
    EXPECT_EQ(sounds.finished(), !waitsForDevice);
    if (waitsForDevice) {
      now += 5000;
      EXPECT_FALSE(sounds.finished()) << "the device has not played it back";
      state.done = true;
      EXPECT_TRUE(sounds.finished());
    }
    EXPECT_TRUE(sounds.finished()) << "stays finished";
  }
}

TEST(DemoSounds, ItSaysWhereTheSoundsGoOrWhyTheyAreNotHeard) {
  DeviceState state;
  FakeFolder folder;
  const FolderSounds heard("C:\\voices", folder.decode(), std::make_unique<FakeDevice>(state), "",
                           kSilenceMs, [] { return std::uint64_t{0}; });
  EXPECT_EQ(heard.describe(), "sounds from \"C:\\voices\", heard through the fake device");
  const FolderSounds silent("C:\\voices", folder.decode(), nullptr, "no audio device (42)",
                            kSilenceMs, [] { return std::uint64_t{0}; });
  EXPECT_FALSE(silent.heard());
  EXPECT_EQ(silent.deviceProblem(), "no audio device (42)");
  EXPECT_EQ(silent.describe(), "sounds from \"C:\\voices\", no audio device (42)");
}

}  // namespace
