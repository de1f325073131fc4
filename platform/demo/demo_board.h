#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/transcript.h"
#include "tools/board/board_model.h"

namespace platform::demo {

// What plays the board's sound files aloud for the demo board. Called on the
// window thread only, from DemoBoard's calls; none of them may block.
class DemoSounds {
 public:
  // The file's playing time, or why it cannot be played (the board then
  // plays its msPerFile of silence instead, as sva7-sim does).
  virtual sim::FileSound soundOf(std::string_view file) = 0;
  // The files of `list` (comma-separated) begin to play, one after another.
  virtual void start(std::string_view list) = 0;
  // Whether the list last started has been heard to its end. Polled.
  virtual bool finished() = 0;
  // One line for the transcript: where the sounds come from and where they go.
  virtual std::string describe() const = 0;

  virtual ~DemoSounds() = default;
};

// The SVA7 board in the program's own process, for trying the program
// without one: sva7-sim's board model on a real clock, behind the port. It
// has the face of a port driver: open, poll, read, write, close; the serial
// control above it raises the notifications as for any port. Toolkit- and
// OS-free; the clock and the sounds come from outside.
class DemoBoard {
 public:
  using Clock = std::function<std::uint64_t()>;  // milliseconds, never going back
  using TranscriptOut = std::function<void(const std::string& lines)>;

  // `sounds` may be null: the board plays each file for options.msPerFile of
  // silence. A key press holds its sensor for keyHoldMs. The transcript, when
  // given, gets sva7-sim's transcript of the line, times from open().
  DemoBoard(sim::BoardOptions options, std::uint32_t keyHoldMs, Clock clock,
            DemoSounds* sounds = nullptr, TranscriptOut transcript = {});

  // The port is opened: the board is there from now on, with nothing waiting.
  void open();
  void close();
  bool isOpen() const { return open_; }

  // Brings the board up to the clock: what it has sent by now waits to be
  // read. Returns how many bytes wait.
  std::size_t poll();
  // The board has dropped the line (a hang-up fault); nothing more comes.
  bool lost() const { return lost_; }
  // Takes up to `most` waiting bytes (0: all of them).
  std::string read(std::size_t most = 0);
  // The program's bytes reach the board now, however many lines they hold.
  void write(std::string_view bytes);

  // Key 1 or 2: the sensor is pressed now and held for keyHoldMs.
  void pressKey(int sensor);

  // Every command line the board received, without its line end.
  const std::vector<std::string>& commands() const { return board_.commands(); }
  // Milliseconds since open(), on the board's clock.
  std::uint64_t now() const;
  // When the board next has something to do, in ms since open(); nullopt when
  // only the program or the audio can move it on.
  std::optional<std::uint64_t> nextDueMs() const { return board_.nextDueMs(); }

 private:
  static sim::BoardOptions withSounds(sim::BoardOptions options, DemoSounds* sounds);
  void log(const std::string& lines);
  // Takes the model's output due by now into the waiting bytes.
  void deliverDue();

  Clock clock_;
  DemoSounds* sounds_;
  TranscriptOut transcriptOut_;
  std::uint32_t keyHoldMs_;
  sim::BoardOptions options_;
  sim::BoardModel board_;
  Transcript transcript_;
  std::uint64_t startMs_ = 0;
  bool open_ = false;
  bool opened_ = false;
  bool lost_ = false;
  bool playing_ = false;
  std::string waiting_;
};

}  // namespace platform::demo
