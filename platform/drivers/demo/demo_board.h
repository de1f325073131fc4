#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sva7/transcript.h"
#include "tools/board/board_model.h"

namespace platform::demo {

// How a program runs the demo board, as its command line asked.
struct DemoSetup {
  sim::BoardOptions board;
  std::uint32_t keyHoldMs = 200;
  // UTF-8. The board's sound files. Empty: the sample voices, a folder named
  // kSampleVoicesFolder beside the program, when sampleVoices and it is
  // there; else none, and every play is silent and lasts the board's
  // msPerFile a file.
  std::string soundsDir;
  bool sampleVoices = true;
  // UTF-8. Where sva7-sim's transcript of the line goes; empty: nowhere.
  std::string transcriptPath;
};

inline constexpr std::string_view kSampleVoicesFolder = "sample-voices";

// What the window's caption gets, so that nobody takes the demo for a board.
inline constexpr std::string_view kCaptionMark = " (demo: no board, the PC plays it)";

// What plays the board's sound files aloud for the demo board. Called on the
// window thread only, from DemoBoard's calls; none of them may block.
class DemoSounds {
 public:
  // The file's playing time, or why it cannot be played (the board then
  // plays its msPerFile of silence instead, as sva7-sim does).
  virtual sim::FileSound soundOf(std::string_view file) = 0;
  // The files of `list` (comma-separated) begin to play, one after another.
  // Returns a remark for the transcript (what went to the audio), or nothing.
  virtual std::string start(std::string_view list) = 0;
  // Whether the list last started has been heard to its end. Polled.
  virtual bool finished() = 0;
  // One line for the transcript: where the sounds come from and where they go.
  virtual std::string describe() const = 0;

  virtual ~DemoSounds() = default;
};

// A board reached without a comm port, as the serial control drives it: the
// face of a port driver. Every call is made on the window thread and returns at once.
class BoardPort {
 public:
  // The port is opened: the board is there from now on, with nothing waiting.
  virtual void open() = 0;
  virtual void close() = 0;
  // Brings the board up to now: what it has sent by now waits to be read.
  // Returns how many bytes wait.
  virtual std::size_t poll() = 0;
  // The board has dropped the line; nothing more comes.
  virtual bool lost() const = 0;
  // Takes up to `most` waiting bytes (0: all of them).
  virtual std::string read(std::size_t most) = 0;
  // The program's bytes reach the board now, however many lines they hold.
  virtual void write(std::string_view bytes) = 0;

 protected:
  ~BoardPort() = default;
};

// The SVA7 board in the program's own process, for trying the program
// without one: sva7-sim's board model on a real clock, behind the port. It
// has the face of a port driver: open, poll, read, write, close; the serial
// control above it raises the notifications as for any port. Toolkit- and
// OS-free; the clock and the sounds come from outside.
class DemoBoard final : public BoardPort {
 public:
  using Clock = std::function<std::uint64_t()>;  // milliseconds, never going back
  using TranscriptOut = std::function<void(const std::string& lines)>;

  // `sounds` may be null: the board plays each file for options.msPerFile of
  // silence. A key press holds its sensor for keyHoldMs. The transcript, when
  // given, gets sva7-sim's transcript of the line, times from open().
  DemoBoard(sim::BoardOptions options, std::uint32_t keyHoldMs, Clock clock,
            DemoSounds* sounds = nullptr, TranscriptOut transcript = {});

  // BoardPort. The board stays powered while the port is closed: it goes on
  // playing, and what it sends meanwhile is lost. A hang-up fault loses the line.
  void open() override;
  void close() override;
  std::size_t poll() override;
  bool lost() const override { return lost_; }
  std::string read(std::size_t most = 0) override;
  void write(std::string_view bytes) override;
  bool isOpen() const { return open_; }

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
