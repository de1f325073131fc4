// Reading the board's sound files: WAV in its common forms, files that cannot
// be played, the folder's lookup and the route check. MP3 decoding is checked
// against sox in tests/e2e/sounds.py, with files that lame made.
#include "tools/sound/sound_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/play_lists.h"
#include "common/text.h"
#include "i18n/catalog.h"
#include "sva7/board/board_model.h"
#include "tests/support/stop_play_lists.h"
#include "tools/sound/sound_check.h"
#include "tools/sound/sound_playback.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "sound-files.XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

struct WavLayout {
  std::uint32_t format = 1;  // 1 PCM, 3 float, 0xFFFE extensible
  std::uint32_t subFormat = 1;
  std::uint32_t channels = 1;
  std::uint32_t rate = kOutputRate;
  std::uint32_t bits = 16;
  bool listChunkFirst = false;              // an odd-sized chunk before "fmt "
  std::optional<std::uint32_t> dataSize{};  // as written in the header; default the real size
};

// A WAV file whose every sample is `value` (full scale 1.0), `frames` long.
std::string wav(const WavLayout& layout, std::uint64_t frames, double value) {
  const std::uint32_t bytesPer = layout.bits / 8;
  std::string data;
  for (std::uint64_t i = 0; i < frames * layout.channels; ++i) {
    if (layout.format == 3 || layout.subFormat == 3) {
      if (layout.bits == 32) {
        const auto f = static_cast<float>(value);
        std::uint32_t raw = 0;
        std::memcpy(&raw, &f, 4);
        put(data, raw, 4);
      } else {
        std::uint64_t raw = 0;
        std::memcpy(&raw, &value, 8);
        put(data, raw, 8);
      }
    } else if (layout.bits == 8) {
      put(data, static_cast<std::uint64_t>(128 + std::lround(value * 128)), 1);
    } else {
      const auto full = static_cast<std::int64_t>(
          std::llround(value * std::ldexp(1.0, static_cast<int>(layout.bits) - 1)));
      put(data, static_cast<std::uint64_t>(full), static_cast<int>(bytesPer));
    }
  }
  std::string fmt;
  put(fmt, layout.format, 2);
  put(fmt, layout.channels, 2);
  put(fmt, layout.rate, 4);
  put(fmt, std::uint64_t{layout.rate} * layout.channels * bytesPer, 4);
  put(fmt, layout.channels * bytesPer, 2);
  put(fmt, layout.bits, 2);
  if (layout.format == 0xFFFE) {
    put(fmt, 22, 2);
    put(fmt, layout.bits, 2);
    put(fmt, 0, 4);
    put(fmt, layout.subFormat, 2);
    fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  std::string body = "WAVE";
  if (layout.listChunkFirst) {
    body += "LIST";
    put(body, 3, 4);
    body += "abc";
    body += '\0';  // pad byte of an odd chunk
  }
  body += "fmt ";
  put(body, fmt.size(), 4);
  body += fmt;
  body += "data";
  put(body, layout.dataSize.value_or(static_cast<std::uint32_t>(data.size())), 4);
  body += data;
  std::string file = "RIFF";
  put(file, body.size(), 4);
  return file + body;
}

void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct WavCase {
  const char* name;
  WavLayout layout;
  std::uint64_t frames;
  double value;
  std::int16_t expect;  // every output sample
  std::uint64_t outFrames;
};

class WavFormats : public testing::TestWithParam<WavCase> {};

TEST_P(WavFormats, DecodeToTheOutputFormat) {
  const WavCase& c = GetParam();
  TempDir dir;
  write(dir.file("a.wav"), wav(c.layout, c.frames, c.value));
  const LoadedSound loaded = decodeFile(dir.file("a.wav"));
  ASSERT_TRUE(loaded.sound) << loaded.problem.english();
  const Sound& sound = *loaded.sound;
  EXPECT_EQ(sound.format, "WAV");
  EXPECT_EQ(sound.frames, c.frames);
  EXPECT_EQ(sound.rate, c.layout.rate);
  EXPECT_EQ(sound.channels, c.layout.channels);
  ASSERT_EQ(sound.samples.size(), c.outFrames * kOutputChannels);
  const auto wrong = std::find_if(sound.samples.begin(), sound.samples.end(),
                                  [&](std::int16_t s) { return std::abs(s - c.expect) > 1; });
  EXPECT_EQ(wrong, sound.samples.end())
      << "sample " << (wrong - sound.samples.begin()) << " is " << *wrong;

  // The headers alone tell the same, without the samples.
  const LoadedSound probed = probeFile(dir.file("a.wav"));
  ASSERT_TRUE(probed.sound) << probed.problem.english();
  EXPECT_EQ(probed.sound->frames, c.frames);
  EXPECT_EQ(probed.sound->rate, c.layout.rate);
  EXPECT_EQ(probed.sound->channels, c.layout.channels);
  EXPECT_TRUE(probed.sound->samples.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WavFormats,
    testing::Values(
        WavCase{"pcm16_mono", {}, 4410, 0.25, 8192, 4410},
        WavCase{"pcm16_stereo", {.channels = 2}, 441, -0.5, -16384, 441},
        WavCase{"pcm8", {.bits = 8}, 100, 0.5, 16384, 100},
        WavCase{"pcm24", {.bits = 24}, 100, 0.25, 8192, 100},
        WavCase{"pcm32", {.bits = 32}, 100, -0.25, -8192, 100},
        WavCase{"float32", {.format = 3, .bits = 32}, 100, 0.125, 4096, 100},
        WavCase{"float64", {.format = 3, .bits = 64}, 100, 0.125, 4096, 100},
        WavCase{"float_clipped", {.format = 3, .bits = 32}, 100, 3.0, 32767, 100},
        WavCase{"extensible_pcm", {.format = 0xFFFE, .channels = 2}, 100, 0.25, 8192, 100},
        WavCase{"extensible_float",
                {.format = 0xFFFE, .subFormat = 3, .bits = 32},
                100,
                0.25,
                8192,
                100},
        WavCase{"six_channels", {.channels = 6}, 100, 0.25, 8192, 100},
        WavCase{"odd_chunk_first", {.listChunkFirst = true}, 100, 0.25, 8192, 100},
        // Lengths at other rates: each second is kOutputRate frames.
        WavCase{"rate_22050", {.rate = 22050}, 22050, 0.25, 8192, 44100},
        WavCase{"rate_48000", {.rate = 48000}, 4800, 0.25, 8192, 4410},
        WavCase{"rate_8000", {.rate = 8000}, 3, 0.25, 8192, 17},
        // A recording that never closed its header: the data runs to the end of the file.
        WavCase{"open_ended", {.dataSize = 0xFFFFFFFF}, 300, 0.25, 8192, 300}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SoundFiles, MillisecondsAreRounded) {
  EXPECT_EQ((Sound{.format = "WAV", .rate = 22050, .channels = 1, .frames = 33998}).ms(), 1542u);
  EXPECT_EQ((Sound{.format = "WAV", .rate = 44100, .channels = 1, .frames = 22}).ms(), 0u);
  EXPECT_EQ((Sound{.format = "WAV", .rate = 44100, .channels = 1, .frames = 23}).ms(), 1u);
  EXPECT_EQ(silence(250).size(), std::size_t{250} * kOutputRate / 1000 * kOutputChannels);
}

struct BadCase {
  const char* name;
  std::string bytes;
  std::string problem;  // the start of the reason given
};

class BadFiles : public testing::TestWithParam<BadCase> {};

TEST_P(BadFiles, SayWhyTheyCannotBePlayed) {
  TempDir dir;
  write(dir.file("x.mp3"), GetParam().bytes);
  const LoadedSound loaded = decodeFile(dir.file("x.mp3"));
  EXPECT_FALSE(loaded.sound);
  EXPECT_TRUE(loaded.problem.english().starts_with(GetParam().problem)) << loaded.problem.english();
  const LoadedSound probed = probeFile(dir.file("x.mp3"));
  EXPECT_FALSE(probed.sound);
  EXPECT_TRUE(probed.problem.english().starts_with(GetParam().problem)) << probed.problem.english();
}

std::string cutAfter(std::string bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFiles,
    testing::Values(
        BadCase{"empty", "", "not MP3 or WAV audio"},
        BadCase{"text", std::string(2000, 'x'), "not MP3 or WAV audio"},
        BadCase{"wav_header_only", cutAfter(wav({}, 10, 0.1), 12), "WAV without a fmt chunk"},
        BadCase{"wav_without_data", cutAfter(wav({}, 10, 0.1), 36), "WAV without a data chunk"},
        BadCase{"wav_no_samples", wav({}, 0, 0.1), "no audio in it"},
        BadCase{"wav_12_bit", wav({.bits = 12}, 10, 0.1), "WAV of format 1 with 12-bit samples"},
        BadCase{"wav_alaw", wav({.format = 6, .bits = 8}, 10, 0.1), "WAV of format 6"},
        BadCase{"wav_no_channels", wav({.channels = 0}, 10, 0.1), "WAV with 0 channels"},
        BadCase{"wav_too_long", wav({.rate = 1000, .bits = 8}, 601000, 0.1), "longer than 600 s"},
        BadCase{"wav_nine_channels", wav({.channels = 9}, 10, 0.1),
                "WAV with 9 channels at 44100 Hz, which is not read"},
        BadCase{"wav_384_khz", wav({.channels = 2, .rate = 384000}, 10, 0.1),
                "WAV with 2 channels at 384000 Hz, which is not read"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SoundFiles, MissingAndUnreadableFiles) {
  TempDir dir;
  EXPECT_EQ(decodeFile(dir.file("none.mp3")).problem.english(), "no such file");
  EXPECT_EQ(decodeFile(dir.path().string()).problem.english(), "not a file");
  write(dir.file("locked.mp3"), wav({}, 10, 0.1));
  fs::permissions(dir.file("locked.mp3"), fs::perms::none);
  if (geteuid() != 0) {  // root reads it anyway
    EXPECT_EQ(decodeFile(dir.file("locked.mp3")).problem.english(), "Permission denied");
  }
}

// A header may claim what the file cannot hold: the claim is bounded before
// anything is read, and special files are refused without waiting on them.
TEST(SoundFiles, LargeAndSpecialFilesAreRefusedUnread) {
  TempDir dir;
  write(dir.file("huge.wav"), wav({.channels = 2, .dataSize = 0xFFFFFF00}, 10, 0.1));
  fs::resize_file(dir.file("huge.wav"), std::uint64_t{4} << 30);  // sparse: 4 GiB claimed and there
  EXPECT_EQ(probeFile(dir.file("huge.wav")).problem.english(), "larger than 256 MiB");
  EXPECT_EQ(decodeFile(dir.file("huge.wav")).problem.english(), "larger than 256 MiB");

  ASSERT_EQ(mkfifo(dir.file("fifo.mp3").c_str(), 0600), 0);
  EXPECT_EQ(probeFile(dir.file("fifo.mp3")).problem.english(), "not a file");
  EXPECT_EQ(decodeFile(dir.file("fifo.mp3")).problem.english(), "not a file");
  SoundFolder folder(dir.path().string());
  EXPECT_EQ(folder.get("fifo.mp3").problem.english(), "not a file");
}

// A WAV whose audio follows `emptyChunks` chunks of no bytes (id "\0\0\0\0",
// as a file of zeros reads), written sparse.
std::string wavAfterEmptyChunks(const std::string& path, std::uint64_t emptyChunks) {
  const std::string good = wav({}, 100, 0.25);
  const std::uint64_t padding = emptyChunks * 8;
  std::string head = "RIFF";
  put(head, (good.size() - 8 + padding) & 0xFFFFFFFF, 4);
  head += "WAVE";
  {
    std::ofstream out(path, std::ios::binary);
    out << head;
  }
  fs::resize_file(path, 12 + padding);  // the zeros are holes, not written
  std::ofstream(path, std::ios::binary | std::ios::app) << good.substr(12);
  return path;
}

// Each chunk before the audio costs a read, however empty: a file may hold
// millions of them. The walk stops after kMaxWavChunks and calls the file
// unusable, the same for a play's lookup, its decoding and the route check.
TEST(SoundFiles, WavHeaderWalkIsBounded) {
  struct Case {
    std::uint64_t emptyChunks;
    bool plays;
    std::uint32_t chunksRead;  // the empty ones, then "fmt " and "data"
  };
  const Case cases[] = {
      {0, true, 2},
      {kMaxWavChunks - 2, true, kMaxWavChunks},
      {kMaxWavChunks - 1, false, kMaxWavChunks + 1},
      // 31 million: about 250 MB of headers, all holes.
      {std::uint64_t{31} << 20, false, kMaxWavChunks + 1},
  };
  const std::string refusal = "WAV with more than " + std::to_string(kMaxWavChunks) +
                              " chunks before its audio, which is not read";
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = wavAfterEmptyChunks(dir.file("annai.wav"), c.emptyChunks);
    for (const LoadedSound& loaded : {probeFile(path), decodeFile(path)}) {
      EXPECT_EQ(loaded.sound.has_value(), c.plays)
          << c.emptyChunks << ": " << loaded.problem.english();
      EXPECT_EQ(loaded.problem.english(), c.plays ? "" : refusal) << c.emptyChunks;
      EXPECT_EQ(loaded.wavChunks, c.chunksRead) << c.emptyChunks;
    }
    SoundFolder folder(dir.path().string());
    EXPECT_EQ(folder.get("annai.mp3").problem.english(), c.plays ? "" : refusal) << c.emptyChunks;
    const SoundCheck check = checkSounds(folder);
    EXPECT_EQ(check.report.find("annai.mp3     unusable  " + refusal) != std::string::npos,
              !c.plays)
        << check.report;
  }
}

// The board answers a play from what the files' headers say: nothing is
// decoded before its "+" has gone out, and then only for the output.
TEST(SoundPlayback, AnswersBeforeAnyFileIsDecoded) {
  TempDir dir;
  write(dir.file("annai.mp3"), wav({}, kOutputRate, 0.25));
  std::string error;
  const auto playback =
      SoundPlayback::open(dir.path().string(), "wav:" + dir.file("out.wav"), error);
  ASSERT_TRUE(playback) << error;
  BoardOptions options;
  playback->attach(options);
  BoardModel board(options);
  board.receive(0, "PLAY annai.mp3\r\n");
  const std::vector<Chunk> due = board.takeDue(0);
  EXPECT_EQ(playback->filesDecoded(), 0u);
  const auto plus = std::find_if(due.begin(), due.end(), [](const Chunk& c) {
    return c.kind == Chunk::Kind::Bytes && c.bytes == "+\r\n";
  });
  const auto play = std::find_if(due.begin(), due.end(),
                                 [](const Chunk& c) { return c.kind == Chunk::Kind::Play; });
  ASSERT_NE(plus, due.end());
  ASSERT_NE(play, due.end());
  EXPECT_LT(plus, play);
  EXPECT_EQ(board.nextDueMs(), 1000u);  // the end, from the header's length

  playback->start(0, play->bytes);
  playback->drain();
  EXPECT_EQ(playback->filesDecoded(), 1u);
  EXPECT_EQ(fs::file_size(dir.file("out.wav")), 44u + std::uint64_t{kOutputRate} * 4);
}

TEST(SoundPlayback, WritesWavOnlyToARegularFile) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("out.wav").c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(SoundPlayback::open(dir.path().string(), "wav:" + dir.file("out.wav"), error));
  EXPECT_EQ(error, "--audio-out: " + dir.file("out.wav") + " is not a regular file");
}

TEST(SoundFolder, TakesTheWavOfTheSameNameAndRereadsChangedFiles) {
  TempDir dir;
  SoundFolder folder(dir.path().string());
  EXPECT_EQ(folder.get("desu.mp3").problem.english(), "no such file");

  write(dir.file("desu.wav"), wav({}, 441, 0.25));
  const LoadedSound& fromWav = folder.get("desu.mp3");
  ASSERT_TRUE(fromWav.sound) << fromWav.problem.english();
  EXPECT_EQ(fromWav.path, dir.file("desu.wav"));
  EXPECT_EQ(fromWav.sound->ms(), 10u);
  EXPECT_TRUE(fromWav.sound->samples.empty());  // only probed

  // The named file wins over the WAV, and may itself hold WAV audio.
  write(dir.file("desu.mp3"), wav({}, 882, 0.25));
  const LoadedSound& named = folder.get("desu.mp3");
  ASSERT_TRUE(named.sound) << named.problem.english();
  EXPECT_EQ(named.path, dir.file("desu.mp3"));
  EXPECT_EQ(named.sound->ms(), 20u);

  // Replaced with something else of another size: read again.
  write(dir.file("desu.mp3"), "not audio at all");
  EXPECT_FALSE(folder.get("desu.mp3").sound);
}

// --check-sounds checks the route the program plays: the guidance, each stop, sensor 2's file.
TEST(SoundCheck, ChecksTheRouteTheProgramPlays) {
  std::vector<std::string> stops;
  std::vector<std::string> others;
  for (const RoutePlay& play : routePlays()) {
    (play.when.starts_with("stop ") ? stops : others).emplace_back(play.list);
  }
  EXPECT_EQ(stops, test_support::stopPlayLists());
  EXPECT_EQ(others, (std::vector<std::string>{"annai.mp3", "tomari.mp3"}));
}

TEST(SoundCheck, NamesEachPlayOfTheRouteInPlainWords) {
  const std::vector<std::string> stops = test_support::stopPlayLists();
  for (std::size_t n = 1; n <= stops.size(); ++n) {
    EXPECT_EQ(routePlayName(stops[n - 1]),
              "stop " + std::to_string(n) + " of " + std::to_string(stops.size()));
  }
  EXPECT_EQ(routePlayName("annai.mp3"), "guidance");
  EXPECT_EQ(routePlayName("tomari.mp3"), "stop requested (sensor 2)");
  // Lists the route never plays, near ones included, are not taken for a stop.
  for (const char* list : {"", "5ban.mp3", "nextis.mp3,5ban.mp3,desu.mp3",
                           "nextis.mp3,5ban.mp3,5ban.mp3,desu.mp3,", "ANNAI.MP3"}) {
    EXPECT_EQ(routePlayName(list), std::nullopt) << list;
  }
}

TEST(SoundCheck, ListsEveryFileOfTheRouteAndEachPlaysTime) {
  TempDir dir;
  // Every file 100 ms, except 5ban.mp3 at 250 ms.
  for (const RoutePlay& play : routePlays()) {
    for (const std::string_view name : splitList(play.list)) {
      write(dir.file(std::string(name)), wav({}, name == "5ban.mp3" ? 11025 : 4410, 0.1));
    }
  }
  // The route's length decides how many stops of the last kind and how many
  // numbered files there are: 15 files on a route of 10 stops.
  const std::string last = std::to_string(app::kStopCount);
  const std::string files = std::to_string(app::kStopCount + 5);
  const std::string lastList = "nextis.mp3," + last + "ban.mp3," + last + "ban.mp3,final.mp3";
  const std::string lastStop = "  " + ("stop " + last + "    ").substr(0, 10);
  SoundFolder folder(dir.path().string());
  SoundCheck check = checkSounds(folder);
  EXPECT_TRUE(check.complete) << check.report;
  EXPECT_NE(check.report.find("(the route names " + files + ")"), std::string::npos)
      << check.report;
  EXPECT_NE(check.report.find("  5ban.mp3      ok  0.250 s   WAV, 44100 Hz, mono, 11025 samples\n"),
            std::string::npos)
      << check.report;
  EXPECT_NE(check.report.find("  stop 5    0.700 s    nextis.mp3,5ban.mp3,5ban.mp3,desu.mp3\n"),
            std::string::npos)
      << check.report;
  EXPECT_NE(check.report.find(lastStop + "0.400 s    " + lastList + "\n"), std::string::npos)
      << check.report;
  // Guidance and stops 1 to 3 one file each (0.4), stop 4 three (0.3), stop 5 with 5ban.mp3
  // twice (0.7), the stops from 6 four files each (2.0 on a route of 10 stops: 3.4 in all).
  const std::string whole =
      secondsText(1400 + 400 * static_cast<std::uint64_t>(app::kStopCount - 5));
  EXPECT_NE(check.report.find("Whole route: " + whole + " for the guidance and the " + last +
                              " stops, plus 0.100 s each time sensor 2 is pressed.\n"),
            std::string::npos)
      << check.report;

  fs::remove(dir.file("7ban.mp3"));
  write(dir.file("final.mp3"), "junk");
  check = checkSounds(folder);
  EXPECT_FALSE(check.complete);
  EXPECT_NE(check.report.find("  7ban.mp3      missing   no such file\n"), std::string::npos)
      << check.report;
  EXPECT_NE(check.report.find("  final.mp3     unusable  not MP3 or WAV audio"), std::string::npos)
      << check.report;
  EXPECT_NE(check.report.find("  stop 7    -          nextis.mp3,7ban.mp3,7ban.mp3,desu.mp3  "
                              "(cannot play 7ban.mp3)\n"),
            std::string::npos)
      << check.report;
  EXPECT_NE(check.report.find(lastStop + "-          " + lastList + "  (cannot play final.mp3)\n"),
            std::string::npos)
      << check.report;
  EXPECT_NE(check.report.find("2 of " + files + " files are missing or unusable"),
            std::string::npos)
      << check.report;
}

// In Japanese the report's cells are the catalogue's whole texts, and its columns line up on
// screen, where each full-width character takes two columns: the files' lists all start in
// one column however wide the Japanese names of the plays before them are.
TEST(SoundCheck, AJapaneseReportLinesUpItsColumnsOnScreen) {
  TempDir dir;
  for (const RoutePlay& play : routePlays()) {
    for (const std::string_view name : splitList(play.list)) {
      write(dir.file(std::string(name)), wav({}, 4410, 0.1));
    }
  }
  fs::remove(dir.file("7ban.mp3"));
  write(dir.file("final.mp3"), "junk");
  write(dir.file("tomari.mp3"), wav({.channels = 9}, 4410, 0.1));
  struct InJapanese {
    InJapanese() { i18n::setLanguage(i18n::Language::kJapanese); }
    ~InJapanese() { i18n::setLanguage(i18n::Language::kEnglish); }
  };
  SoundFolder folder(dir.path().string());
  std::string report;
  {
    const InJapanese japanese;
    report = checkSounds(folder).report;
  }
  // Label, time and list in columns of 12 and 11 (センサー 2 and 0.400 秒 take 10 and 8).
  for (const std::string& line :
       {std::string("  案内        0.100 秒   annai.mp3\n"),
        std::string("  停留所 5    0.400 秒   nextis.mp3,5ban.mp3,5ban.mp3,desu.mp3\n"),
        std::string("  停留所 7    -          nextis.mp3,7ban.mp3,7ban.mp3,desu.mp3  "
                    "(7ban.mp3 を再生できません)\n"),
        std::string("  センサー 2  -          tomari.mp3  (tomari.mp3 を再生できません)\n"),
        std::string("  annai.mp3     正常  0.100 秒  WAV、44100 Hz、モノラル、4410 サンプル\n"),
        std::string("  7ban.mp3      なし      ファイルがありません\n"),
        std::string("  final.mp3     使用不可  MP3 や WAV の音声ではありません (mpg123: "),
        // A problem of a WAV's own, said in the reader's language too.
        std::string(
            "  tomari.mp3    使用不可  9 チャンネル、44100 Hz の WAV です。読み込みません\n"),
        std::string("路線全体: このままでは再生できません。15 個のファイルのうち 3 個が、ないか"
                    "使用できません。\n")}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  }
  // Whatever the labels: each play's list starts 25 columns in.
  for (const RoutePlay& play : routePlays()) {
    const std::size_t at = report.find("   " + std::string(play.list));
    ASSERT_NE(at, std::string::npos) << play.list;
    const std::size_t lineStart = report.rfind('\n', at) + 1;
    EXPECT_EQ(platform::text::displayWidth(report.substr(lineStart, at + 3 - lineStart)), 25u)
        << play.list << "\n"
        << report;
  }
}

}  // namespace
}  // namespace sim
