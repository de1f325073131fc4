#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sva7/transcript.h"
#include "sva7/board/board_model.h"
#include "tools/sound/sound_playback.h"
#include "tools/sva7-sim/device_link.h"
#include "tools/sva7-sim/keyboard.h"
#include "tools/sva7-sim/line_out.h"
#include "tools/sva7-sim/options.h"
#include "tools/sva7-sim/pty.h"
#include "tools/sva7-sim/sink.h"

namespace sim {

// The board on a pseudo-terminal: moves bytes between the board model, the
// pty, the keyboard, the sound output and the transcript. The board's
// behaviour lives in BoardModel.
class Simulator {
 public:
  // `out` takes the COM3_DEVICE= line; `transcript` may be the same sink.
  Simulator(const SimOptions& options, Sink& out, Sink& transcript,
            std::unique_ptr<SoundPlayback> sounds);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Makes the pty and the link and says where the board is. Throws Fatal.
  void open();
  // Until the program closes the line, q, a stop signal or the board hangs
  // up; the exit status. Throws Fatal, or Stopped when a stop signal came
  // while the transcript's reader was waited for.
  int run(const Keyboard& keyboard);

 private:
  std::uint64_t now() const;
  std::uint64_t nowUs() const;
  int timeoutMs() const;
  void log(const std::string& lines) { transcriptOut_.write(lines); }
  // False once the program's side is closed.
  bool readLine();
  void nameRoutePlays(std::uint64_t at, std::string_view bytes);
  // False when the board has hung up.
  bool deliverDue();
  void feedFlood();
  // False on q.
  bool handleKeys();

  const SimOptions& options_;
  std::unique_ptr<SoundPlayback> sounds_;  // outlives board_, which calls into it
  BoardModel board_;
  platform::Transcript transcript_;
  Sink& out_;
  Sink& transcriptOut_;
  std::chrono::steady_clock::time_point start_{};
  std::optional<Pty> pty_;
  Link link_;
  std::optional<LineOut> line_;
  int signals_ = -1;
  bool lineOpen_ = false;
  bool heardFromProgram_ = false;
  std::string command_;  // the program's bytes since its last line feed
};

}  // namespace sim
