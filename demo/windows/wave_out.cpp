#include "demo/windows/wave_out.h"

// After windows.h, mmreg.h and mmsystem.h, which it needs.
#include <msacm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "i18n/catalog.h"
#include "platform/os/windows/wide_text.h"
#include "sva7/sound/sound_format.h"

namespace demo::windows {
namespace {

// Larger files are refused rather than read whole (the board's files are a few seconds).
constexpr std::uint64_t kMaxFileBytes = sim::kMaxSoundFileBytes;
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
    why = "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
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

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// A WAV file as sva7-sim reads it.
DecodedSound readWav(const std::wstring& path, std::uint64_t bytes) {
  const std::unique_ptr<std::FILE, FileCloser> file(_wfopen(path.c_str(), L"rb"));
  if (!file) {
    return cannot("cannot be opened");
  }
  sim::LoadedSound loaded = sim::readWav(file.get(), bytes, platform::win32::toUtf8(path), true);
  if (!loaded.sound) {
    return cannot(loaded.problem.english());
  }
  DecodedSound sound;
  sound.samples = std::move(loaded.sound->samples);
  return sound;
}

// The MP3's audio frames through the ACM codec, as 16-bit PCM at its own rate.
bool decodeMp3(const std::string& bytes, const sim::Mp3Stream& stream,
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
  if (sim::isWav(bytes)) {
    return readWav(path, bytes.size());
  }
  const auto stream = sim::readMp3Stream(bytes, why);
  if (!stream) {
    return cannot("not MP3 or WAV audio (" + why + ")");
  }
  std::vector<std::int16_t> pcm;
  if (!decodeMp3(bytes, *stream, pcm, why)) {
    return cannot(why);
  }
  const std::uint64_t frames = pcm.size() / stream->channels;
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
  DecodedSound sound;
  sound.samples = sim::toOutputFormat(trimmed, stream->rate, stream->channels);
  return sound;
}

WaveOutDevice::WaveOutDevice(HWAVEOUT device) : device_(device) {}

std::unique_ptr<WaveOutDevice> WaveOutDevice::open(NoDevice& problem) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = sim::kOutputChannels;
  format.nSamplesPerSec = sim::kOutputRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(2 * sim::kOutputChannels);
  format.nAvgBytesPerSec = sim::kOutputRate * format.nBlockAlign;
  // Polled from the window thread's pumps: no callback and no thread.
  HWAVEOUT device = nullptr;
  if (const MMRESULT result = waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
      result != MMSYSERR_NOERROR) {
    // TRANSLATORS: waveOutOpen's error number.
    constexpr const char* kNoDevice = i18n::markText(
        "no audio device (waveOutOpen %s): the sounds play silently, each for its own length");
    const std::string code = std::to_string(result);
    problem = {.english = i18n::format(kNoDevice, {code}),
               .shown = i18n::trFormat(kNoDevice, {code})};
    return nullptr;
  }
  return std::unique_ptr<WaveOutDevice>(new WaveOutDevice(device));
}

WaveOutDevice::~WaveOutDevice() {
  stop();
  waveOutClose(device_);
}

bool WaveOutDevice::play(const std::vector<std::int16_t>& samples) {
  stop();
  header_ = WAVEHDR{};
  header_.lpData = reinterpret_cast<LPSTR>(const_cast<std::int16_t*>(samples.data()));
  header_.dwBufferLength = static_cast<DWORD>(samples.size() * sizeof(std::int16_t));
  return waveOutPrepareHeader(device_, &header_, sizeof header_) == MMSYSERR_NOERROR &&
         waveOutWrite(device_, &header_, sizeof header_) == MMSYSERR_NOERROR;
}

bool WaveOutDevice::done() {
  return (header_.dwFlags & WHDR_PREPARED) == 0 || (header_.dwFlags & WHDR_DONE) != 0;
}

void WaveOutDevice::stop() {
  if ((header_.dwFlags & WHDR_PREPARED) != 0) {
    if ((header_.dwFlags & WHDR_DONE) == 0) {
      waveOutReset(device_);
    }
    waveOutUnprepareHeader(device_, &header_, sizeof header_);
  }
  header_ = WAVEHDR{};
}

}  // namespace demo::windows
