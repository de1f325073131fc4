#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/port_driver.h"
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

// The SVA7 board in the program's own process, for trying the program
// without one: sva7-sim's board model on a real clock, as one more port
// driver under the host core, which raises its notifications as for any
// port. Toolkit- and OS-free; the clock and the sounds come from outside.
class DemoBoard final : public PortDriver {
 public:
  using Clock = std::function<std::uint64_t()>;  // milliseconds, never going back
  using TranscriptOut = std::function<void(const std::string& lines)>;

  // `sounds` may be null: the board plays each file for options.msPerFile of
  // silence. A key press holds its sensor for keyHoldMs. The transcript, when
  // given, gets sva7-sim's transcript of the line, times from open().
  DemoBoard(sim::BoardOptions options, std::uint32_t keyHoldMs, Clock clock,
            DemoSounds* sounds = nullptr, TranscriptOut transcript = {});

  // PortDriver. Opening cannot fail: the board is there from then on, with
  // nothing waiting. It stays powered while the port is closed: it goes on
  // playing, and what it sends meanwhile is lost. A hang-up fault loses the
  // line for good. It cannot tell of news itself: the core looks at every pump.
  Problem open(int commPort, const LineSettings& settings) override;
  void close() override;
  bool isOpen() const override { return open_; }
  Device device() const override { return {.path = "demo board", .notASerialPort = {}}; }
  Look look() override;
  // Up to `most` of the waiting bytes.
  std::string read(std::size_t most) override;
  void write(std::string_view bytes) override;
  bool tellActivity(std::function<void()>) override { return false; }

  // The board's time is brought up to the clock: what it has sent by now
  // waits to be read. Returns how many bytes wait (look() does this too).
  std::size_t poll();
  bool lost() const { return lost_; }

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
