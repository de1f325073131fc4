#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sva7/board/board_model.h"
#include "tools/sound/audio_out.h"
#include "tools/sound/sound_files.h"

namespace sim {

// The board's sound files played aloud: connects a sound folder and an audio
// output to the board model's hooks.
class SoundPlayback {
 public:
  // `output` is "default" (the sound server, or silence with one line on
  // stderr when there is none), "null" or "wav:FILE". nullptr with `error`
  // when the output cannot be made.
  static std::unique_ptr<SoundPlayback> open(std::string dir, std::string_view output,
                                             std::string& error);

  // Gives the board its files' times, and when the output can tell the end of
  // a play, lets the audio end it.
  void attach(BoardOptions& board);
  // The board's Play chunk: the list's audio starts now. Its files are
  // decoded only when the output needs their audio, never here.
  void start(std::uint64_t nowMs, std::string_view list);
  // Waits for the output to take every play started so far (see AudioOut::drain).
  void drain() { out_->drain(); }
  // Files decoded for plays so far (on any thread).
  std::uint64_t filesDecoded() const { return decoded_->load(); }
  // Readable when the output has something to say to finished(); -1 never.
  int readyFd() const { return out_->readyFd(); }
  // A transcript note when the play now going on has been heard to its end.
  std::optional<std::string> finished(std::uint64_t nowMs);
  // For the transcript, in English: the folder, the output, and why it is silent instead.
  std::string describe() const;
  // For the user, in their language, when "default" found no sound server and plays
  // silently instead; empty otherwise.
  std::string fallback() const;

 private:
  SoundPlayback(std::string dir, std::unique_ptr<AudioOut> out)
      : folder_(std::move(dir)), out_(std::move(out)) {}

  SoundFolder folder_;
  std::unique_ptr<AudioOut> out_;
  std::string noServer_;  // why there is no sound server; empty when there is one
  std::uint32_t silenceMs_ = 0;
  std::uint64_t playId_ = 0;
  std::uint64_t startMs_ = 0;
  std::uint64_t soundMs_ = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> decoded_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace sim
