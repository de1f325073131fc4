#include "platform/drivers/win32/demo_sounds.h"

// After windows.h, mmreg.h and mmsystem.h, which it needs.
#include <msacm.h>

#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "platform/drivers/demo/sound_format.h"
#include "platform/os/windows/wide_text.h"

namespace platform::win32 {
namespace {

// Larger files are refused rather than read whole (the board's files are a few seconds).
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{64} << 20;
// MP3 decoders put this many samples of their own before the first frame's
// audio; a LAME tag's delay counts only the encoder's.
constexpr std::uint32_t kMp3DecoderDelay = 529;
// What one call to the codec is given.
constexpr DWORD kSourceChunkBytes = 4 * 1024;
// The most PCM an MP3 byte can make: a 576-sample stereo frame of MPEG 2 at
// 8 kbit/s and 24000 Hz is 24 bytes for 2304 bytes of 16-bit PCM.
constexpr DWORD kMostPcmBytesPerMp3Byte = 2304 / 24;

DecodedSound cannot(std::string problem) {
  DecodedSound sound;
  sound.problem = std::move(problem);
  return sound;
}

std::uint32_t le16(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const unsigned char* p) {
  return le16(p) | (le16(p + 2) << 16);
}

// The file's bytes, or why not.
bool readWholeFile(const std::wstring& path, std::string& bytes, std::string& why) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    why = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
              ? "no such file"
              : "cannot be opened (error " + std::to_string(error) + ")";
    return false;
  }
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) != 0;
  if (ok && static_cast<std::uint64_t>(size.QuadPart) > kMaxFileBytes) {
    why = "larger than " + std::to_string(kMaxFileBytes >> 20) + " MB";
    ok = false;
  }
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    ok = bytes.empty() ||
         (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) != 0 &&
          got == bytes.size());
    if (!ok) {
      why = "cannot be read (error " + std::to_string(GetLastError()) + ")";
    }
  }
  CloseHandle(file);
  return ok;
}

// A RIFF/WAVE file of 16-bit PCM; false with `why` when it is another kind.
bool readWav(const std::string& bytes, DecodedSound& sound, std::string& why) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string_view id(bytes.data() + at, 4);
    const std::uint64_t size = le32(p + at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
      if (le16(p + body) != WAVE_FORMAT_PCM || le16(p + body + 14) != 16) {
        why = "a WAV file that is not 16-bit PCM";
        return false;
      }
      channels = le16(p + body + 2);
      rate = le32(p + body + 4);
    } else if (id == "data" && channels > 0 && rate > 0) {
      const std::size_t end =
          static_cast<std::size_t>(std::min<std::uint64_t>(body + size, bytes.size()));
      std::vector<std::int16_t> samples((end - body) / 2);
      std::memcpy(samples.data(), p + body, samples.size() * 2);
      sound.decodedFrames = samples.size() / channels;
      sound.samples = demo::toPlayFormat(samples, rate, channels);
      return true;
    }
    at = body + static_cast<std::size_t>(size) + (size & 1);
  }
  why = "a WAV file without its fmt and data chunks";
  return false;
}

// The MP3's audio frames through the ACM codec, as 16-bit PCM at its own rate.
bool decodeMp3(const std::string& bytes, const demo::Mp3Stream& stream,
               std::vector<std::int16_t>& pcm, std::string& why) {
  MPEGLAYER3WAVEFORMAT source{};
  source.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  source.wfx.nChannels = static_cast<WORD>(stream.channels);
  source.wfx.nSamplesPerSec = stream.rate;
  source.wfx.nAvgBytesPerSec = stream.bitrate / 8;
  source.wfx.nBlockAlign = 1;
  source.wfx.wBitsPerSample = 0;
  source.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
  source.wID = MPEGLAYER3_ID_MPEG;
  source.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
  source.nBlockSize = static_cast<WORD>(stream.frameBytes);
  source.nFramesPerBlock = 1;
  source.nCodecDelay = 0;
  WAVEFORMATEX target{};
  target.wFormatTag = WAVE_FORMAT_PCM;
  target.nChannels = static_cast<WORD>(stream.channels);
  target.nSamplesPerSec = stream.rate;
  target.wBitsPerSample = 16;
  target.nBlockAlign = static_cast<WORD>(2 * stream.channels);
  target.nAvgBytesPerSec = stream.rate * target.nBlockAlign;

  HACMSTREAM codec = nullptr;
  if (const MMRESULT result = acmStreamOpen(&codec, nullptr, &source.wfx, &target, nullptr, 0, 0,
                                            ACM_STREAMOPENF_NONREALTIME);
      result != MMSYSERR_NOERROR) {
    why = "no MPEG Layer-3 decoder in this Windows (acmStreamOpen " + std::to_string(result) + ")";
    return false;
  }
  std::string out;
  std::vector<unsigned char> chunk(kSourceChunkBytes);
  std::vector<unsigned char> decoded;
  std::size_t at = stream.audioStart;
  std::size_t carried = 0;  // bytes the codec left of the last chunk, at chunk's start
  bool first = true;
  bool ok = true;
  for (;;) {
    const std::size_t fresh = std::min<std::size_t>(chunk.size() - carried, bytes.size() - at);
    std::memcpy(chunk.data() + carried, bytes.data() + at, fresh);
    at += fresh;
    const DWORD have = static_cast<DWORD>(carried + fresh);
    const bool last = at == bytes.size();
    // The codec's own estimate goes by the first frame's bit rate, which in a
    // VBR file may be far above the rest: room for the densest frames instead,
    // since what does not fit is lost, not kept for the next call.
    DWORD room = 0;
    if (have == 0 || acmStreamSize(codec, have, &room, ACM_STREAMSIZEF_SOURCE) != 0) {
      room = 0;
    }
    room = std::max<DWORD>(room, have * kMostPcmBytesPerMp3Byte);
    decoded.resize(room);
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = chunk.data();
    header.cbSrcLength = have;
    header.pbDst = decoded.data();
    header.cbDstLength = room;
    if (acmStreamPrepareHeader(codec, &header, 0) != MMSYSERR_NOERROR) {
      why = "the MP3 decoder refused its buffers";
      ok = false;
      break;
    }
    DWORD flags = ACM_STREAMCONVERTF_BLOCKALIGN;
    flags |= first ? ACM_STREAMCONVERTF_START : 0;
    flags |= last ? ACM_STREAMCONVERTF_END : 0;
    const MMRESULT result = acmStreamConvert(codec, &header, flags);
    const DWORD used = header.cbSrcLengthUsed;
    out.append(reinterpret_cast<const char*>(decoded.data()), header.cbDstLengthUsed);
    acmStreamUnprepareHeader(codec, &header, 0);
    first = false;
    if (result != MMSYSERR_NOERROR) {
      why = "the MP3 decoder failed (acmStreamConvert " + std::to_string(result) + ")";
      ok = false;
      break;
    }
    carried = have - std::min(used, have);
    if (last && (carried == 0 || header.cbDstLengthUsed == 0)) {
      break;
    }
    if (used == 0 && header.cbDstLengthUsed == 0 && fresh == 0) {
      break;  // the codec takes no more: the rest is no whole frame
    }
    std::memmove(chunk.data(), chunk.data() + (have - carried), carried);
  }
  acmStreamClose(codec, 0);
  if (!ok) {
    return false;
  }
  pcm.resize(out.size() / 2);
  std::memcpy(pcm.data(), out.data(), pcm.size() * 2);
  return true;
}

}  // namespace

DecodedSound decodeSoundFile(const std::wstring& path) {
  std::string bytes;
  std::string why;
  if (!readWholeFile(path, bytes, why)) {
    return cannot(why);
  }
  DecodedSound sound;
  if (bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WAVE") == 0) {
    return readWav(bytes, sound, why) ? sound : cannot(why);
  }
  const auto stream = demo::readMp3Stream(bytes, why);
  if (!stream) {
    return cannot("not MP3 or WAV audio (" + why + ")");
  }
  std::vector<std::int16_t> pcm;
  if (!decodeMp3(bytes, *stream, pcm, why)) {
    return cannot(why);
  }
  const std::uint64_t frames = pcm.size() / stream->channels;
  sound.decodedFrames = frames;
  if (frames == 0) {
    return cannot("no audio in it");
  }
  // With the encoder's figures the file plays for exactly its own length:
  // the delays go at the front, the padding at the end.
  std::uint64_t skip = 0;
  std::uint64_t keep = frames;
  if (stream->frames > 0 && (stream->encoderDelay > 0 || stream->encoderPadding > 0)) {
    const std::uint64_t coded = std::uint64_t{stream->frames} * stream->samplesPerFrame;
    const std::uint64_t own =
        coded - std::min<std::uint64_t>(coded, stream->encoderDelay + stream->encoderPadding);
    if (frames > own) {
      skip = std::min<std::uint64_t>(stream->encoderDelay + kMp3DecoderDelay, frames - own);
      keep = std::min(own, frames - skip);
    }
  }
  const std::vector<std::int16_t> trimmed(
      pcm.begin() + static_cast<std::ptrdiff_t>(skip * stream->channels),
      pcm.begin() + static_cast<std::ptrdiff_t>((skip + keep) * stream->channels));
  sound.samples = demo::toPlayFormat(trimmed, stream->rate, stream->channels);
  return sound;
}

WaveOutSounds::WaveOutSounds(std::wstring folder, std::uint32_t silenceMs,
                             std::function<std::uint64_t()> clockMs)
    : folder_(std::move(folder)), silenceMs_(silenceMs), clockMs_(std::move(clockMs)) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = demo::kPlayChannels;
  format.nSamplesPerSec = demo::kPlayRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(2 * demo::kPlayChannels);
  format.nAvgBytesPerSec = demo::kPlayRate * format.nBlockAlign;
  // Polled from the window thread's pumps: no callback and no thread.
  if (const MMRESULT result = waveOutOpen(&device_, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
      result != MMSYSERR_NOERROR) {
    device_ = nullptr;
    deviceProblem_ = "no audio device (waveOutOpen " + std::to_string(result) +
                     "): the sounds play silently, each for its own length";
  }
}

WaveOutSounds::~WaveOutSounds() {
  if (device_ != nullptr) {
    waveOutReset(device_);
    if ((header_.dwFlags & WHDR_PREPARED) != 0) {
      waveOutUnprepareHeader(device_, &header_, sizeof header_);
    }
    waveOutClose(device_);
  }
}

const DecodedSound& WaveOutSounds::sound(std::string_view file) {
  auto found = sounds_.find(file);
  if (found == sounds_.end()) {
    // Only a plain file name: a list that names a path gets nothing outside the folder.
    const bool plain = !file.empty() && file.find_first_of("/\\:") == std::string_view::npos &&
                       file != "." && file != "..";
    DecodedSound decoded = plain ? decodeSoundFile(folder_ + L"\\" + toWide(file))
                                 : cannot("not a file name of the folder");
    found = sounds_.emplace(std::string(file), std::move(decoded)).first;
  }
  return found->second;
}

sim::FileSound WaveOutSounds::soundOf(std::string_view file) {
  const DecodedSound& decoded = sound(file);
  if (decoded.samples.empty()) {
    return {.ms = std::nullopt, .why = decoded.problem};
  }
  return {.ms = demo::msOfPlayFrames(decoded.samples.size() / demo::kPlayChannels), .why = {}};
}

std::string WaveOutSounds::start(std::string_view list) {
  finishPlay();
  buffer_.clear();
  std::string remark = device_ != nullptr ? "to waveOut:" : "silently:";
  for (const std::string_view file : sim::splitList(list)) {
    const DecodedSound& decoded = sound(file);
    const std::size_t before = buffer_.size();
    if (decoded.samples.empty()) {
      buffer_.resize(before + demo::playFramesIn(silenceMs_) * demo::kPlayChannels, 0);
    } else {
      buffer_.insert(buffer_.end(), decoded.samples.begin(), decoded.samples.end());
    }
    const std::uint64_t frames = (buffer_.size() - before) / demo::kPlayChannels;
    submitted_.push_back({std::string(file), frames});
    remark += (remark.back() == ':' ? " " : ", ") + std::string(file) + " " +
              std::to_string(frames) + (decoded.samples.empty() ? " frames of silence" : " frames");
  }
  playing_ = true;
  const std::uint64_t frames = buffer_.size() / demo::kPlayChannels;
  endMs_ = clockMs_() + demo::msOfPlayFrames(frames);
  if (device_ == nullptr || buffer_.empty()) {
    return remark;
  }
  header_ = WAVEHDR{};
  header_.lpData = reinterpret_cast<LPSTR>(buffer_.data());
  header_.dwBufferLength = static_cast<DWORD>(buffer_.size() * sizeof(std::int16_t));
  if (waveOutPrepareHeader(device_, &header_, sizeof header_) != MMSYSERR_NOERROR ||
      waveOutWrite(device_, &header_, sizeof header_) != MMSYSERR_NOERROR) {
    // The device has gone: this play and the rest are silent, on the clock.
    waveOutReset(device_);
    if ((header_.dwFlags & WHDR_PREPARED) != 0) {
      waveOutUnprepareHeader(device_, &header_, sizeof header_);
    }
    waveOutClose(device_);
    device_ = nullptr;
    deviceProblem_ = "the audio device stopped taking sound: the rest plays silently";
    remark += "; " + deviceProblem_;
  }
  return remark;
}

bool WaveOutSounds::finished() {
  if (!playing_) {
    return true;
  }
  // Never before the files' own length: an audio clock that runs a little
  // fast (a sound server's) must not make the board end a play early.
  const bool deviceDone = device_ == nullptr || (header_.dwFlags & WHDR_PREPARED) == 0 ||
                          (header_.dwFlags & WHDR_DONE) != 0;
  const bool done = deviceDone && clockMs_() >= endMs_;
  if (done) {
    finishPlay();
  }
  return done;
}

void WaveOutSounds::finishPlay() {
  if (device_ != nullptr && (header_.dwFlags & WHDR_PREPARED) != 0) {
    if ((header_.dwFlags & WHDR_DONE) == 0) {
      waveOutReset(device_);
    }
    waveOutUnprepareHeader(device_, &header_, sizeof header_);
  }
  header_ = WAVEHDR{};
  playing_ = false;
}

std::string WaveOutSounds::describe() const {
  std::string where = "sounds from " + text::quotedPath(toUtf8(folder_));
  return where + (device_ != nullptr ? ", heard through waveOut" : ", " + deviceProblem_);
}

}  // namespace platform::win32
