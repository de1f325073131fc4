#include "sva7/sound/sound_format.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using sim::readMp3Stream;
using sim::toOutputFormat;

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
  const std::vector<std::int16_t> played = toOutputFormat(mono, 22050, 1);
  ASSERT_EQ(played.size(), 8u * 2);
  EXPECT_EQ(played[0], 0);
  EXPECT_EQ(played[1], 0);
  EXPECT_EQ(played[2], 500);
  EXPECT_EQ(played[3], 500);
  EXPECT_EQ(played[4], 1000);
  EXPECT_EQ(played[8], -1000);
  // Stereo at 44100 stays as it is; more channels keep their first two.
  const std::vector<std::int16_t> stereo = {1, 2, 3, 4};
  EXPECT_EQ(toOutputFormat(stereo, 44100, 2), stereo);
  EXPECT_EQ(toOutputFormat({1, 2, 9, 3, 4, 9}, 44100, 3), stereo);
  EXPECT_TRUE(toOutputFormat({}, 44100, 2).empty());
}

}  // namespace
