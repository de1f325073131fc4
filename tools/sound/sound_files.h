#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "sva7/sound/sound_format.h"

// The board's sound files read from a folder: MP3 through libmpg123, WAV as
// sva7/sound reads it. Everything is turned into one output format so that the
// files of a play can go out one after another on one stream.
namespace sim {

// What one file's headers say of it, without decoding it: a WAV's fmt and
// data chunks, an MP3's first frame and its Xing/Info tag (else its size over
// the first frame's bit rate). MP3 or WAV whatever its name says (a RIFF/WAVE
// header makes it WAV). Only regular files are opened.
LoadedSound probeFile(const std::string& path);
// The whole file decoded into `samples`. A file that needs more memory than
// there is comes back as a problem, not as an exception.
LoadedSound decodeFile(const std::string& path);

// The files of one folder by the names the board is asked for. "x.mp3" is
// DIR/x.mp3, or DIR/x.wav when there is no DIR/x.mp3. get() only probes the
// file (no samples) and is cheap to repeat: a file is probed again when its
// size or modification time has changed since the last look.
class SoundFolder {
 public:
  explicit SoundFolder(std::string dir) : dir_(std::move(dir)) {}
  const std::string& dir() const { return dir_; }
  const LoadedSound& get(std::string_view name);

 private:
  struct Entry {
    LoadedSound loaded;
    std::int64_t size = -1;
    std::int64_t mtimeNs = -1;
  };
  std::string dir_;
  std::map<std::string, Entry, std::less<>> files_;
};

}  // namespace sim
