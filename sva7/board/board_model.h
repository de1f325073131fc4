#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// The SVA7 board as the program sees it over its serial line, without I/O:
// host bytes go in with the time they arrived, timed output comes out.
// Times are milliseconds on any clock that does not go backwards.
namespace sim {

// Error numbers of the board's "ERROR <n>" refusals.
inline constexpr int kErrorUnknownCommand = 1;
inline constexpr int kErrorBadArgument = 2;  // SENSORMODE other than 0/1, empty file list
inline constexpr int kErrorCannotPlay = 3;   // file name not playable, or a refusal fault

// How long after the last playback a hangUpAfterPlaybacks board drops the line.
inline constexpr std::uint64_t kHangUpLagMs = 100;
// A flood goes out in writes of this size, as fast as the line takes them.
inline constexpr std::size_t kFloodWriteBytes = 4096;
// With chatter while acking, the board takes this long to accept a play.
inline constexpr std::uint64_t kAckingChatterMs = 250;
// Every this many chatter lines one is a stray "+" (not while acking).
inline constexpr std::uint32_t kStrayPlusEvery = 100;
// Lines a second a 38400 baud line carries when each is "OK" CR LF.
inline constexpr std::uint32_t kLineRateOkLines = 960;
// Of a host line longer than this only its last kMaxCommandBytes are held,
// as the program bounds the lines it reads.
inline constexpr std::size_t kMaxCommandBytes = 1024;
// Bytes a second the line carries at 38400 baud, 8N1.
inline constexpr std::uint32_t kLineBytesPerSecond = 3840;
// How long a passenger's hand stays on a sensor.
inline constexpr std::uint32_t kPassengerHoldMs = 150;

// Moments at which a chattering board sends lines nobody asked for.
struct Chatter {
  bool waiting = false;  // from the end of a playback to the next command
  bool acking = false;   // between a play and its "+", which then comes kAckingChatterMs late
  bool playing = false;  // from the "+" to the end of playback
  std::uint32_t linesPerSecond = kLineRateOkLines;
  bool any() const { return waiting || acking || playing; }
};

// The file names of a play list, split at its commas ("a.mp3,b.mp3" -> "a.mp3", "b.mp3").
std::vector<std::string_view> splitList(std::string_view list);

// One of the board's sound files, for a board loaded with real ones.
struct FileSound {
  std::optional<std::uint32_t> ms;  // its playing time; nullopt: it cannot be played
  std::string why;                  // why not, for the transcript
};

struct BoardOptions {
  // Playing time of one file.
  std::uint32_t msPerFile = 1000;
  // Set: every playback lasts from playMsMin to playMsMax ms, whatever it plays.
  std::optional<std::uint32_t> playMsMin{};
  std::uint32_t playMsMax = 0;
  // The end of playback goes out in the same write as the "+".
  bool endWithAccept = false;
  Chatter chatter{};

  // Set: each file plays for its own time. One that cannot be played plays as
  // msPerFile of silence, or, with missingRefuseError set, the play is refused.
  std::function<FileSound(std::string_view file)> soundOf{};
  std::optional<int> missingRefuseError{};
  // The end of playback waits for endPlayback() instead of the playing time.
  bool playbackEndsWhenTold = false;

  // Faults.
  bool silent = false;                 // never sends anything
  int refuseCount = 0;                 // refuse this many PLAY commands from now on ...
  int refuseError = kErrorCannotPlay;  // ... with this error number
  bool neverEnd = false;               // accepts PLAY but never reports the end of playback
  bool garbage = false;                // junk text the program must pass over (see board_model.cpp)
  bool split = false;                  // lines go out in pieces of 1 to 3 bytes, 2 ms apart
  bool randomChunks = false;           // lines go out in pieces of 1 to 8 bytes, 0 to 3 ms apart
  bool merge = false;  // what goes out at the same moment (lines, sensor reports) is one write
  bool answerFirstOnly = false;  // answers the first command, then stays silent
  int hangUpAfter = 0;           // > 0: hangs up once that many commands were answered
  int hangUpAfterPlaybacks = 0;  // > 0: hangs up kHangUpLagMs after that many playbacks ended
  bool noise = false;            // bursts of junk text without a line feed between lines
  // After the guidance has played: short lines for floodLinesMs as fast as the
  // line takes them, then floodBytes of text without a line feed.
  std::uint32_t floodLinesMs = 0;
  std::uint64_t floodBytes = 0;

  // The two lists of the route that are no stop: after the guidance comes the
  // flood, and the passenger presses sensor 1 after either; every other list
  // is a stop. Empty: that list is not known, and is taken for a stop.
  std::string guidanceList{};
  std::string stopRequestList{};

  // A passenger that presses sensor 1 after each playback, sensor 2 now and then.
  bool autoPress = false;
  std::uint32_t autoDelayMs = 300;      // from the end of playback to the press
  std::uint32_t autoJitterMs = 0;       // up to this much more delay, at random
  bool pressWhilePlaying = false;       // the delay runs from the acceptance instead
  int requestEvery = 3;                 // sensor 2 after every n-th stop; 0 never
  std::optional<std::uint32_t> seed{};  // set: sensor 2 with chance 1/requestEvery instead
  // How long each automatic press holds its sensor, whatever the program does
  // meanwhile; a press let go before the program sent anything is made again
  // autoDelayMs later, as a passenger whose press went unanswered would.
  // nullopt: held until the program's next command, so one press is one command.
  std::optional<std::uint32_t> autoHoldMs = kPassengerHoldMs;
};

struct Chunk {
  enum class Kind {
    Bytes,   // write `bytes` to the host, as one write
    Note,    // `bytes` is a remark for the transcript; nothing goes on the line
    HangUp,  // the board drops the line
    Play,    // the audio of the file list in `bytes` starts now (only with soundOf)
    // A flood starts: the simulator streams floodLinesMs of floodLineBlock(),
    // then floodBytes of floodTextBlock(), as fast as the line takes them,
    // and calls floodDone() when it is all out.
    Flood,
  };
  std::uint64_t atMs = 0;
  Kind kind = Kind::Bytes;
  std::string bytes;
  std::uint32_t floodLinesMs = 0;
  std::uint64_t floodBytes = 0;
  friend bool operator==(const Chunk&, const Chunk&) = default;
};

class BoardModel {
 public:
  explicit BoardModel(BoardOptions options = {});

  // Host bytes as they arrived; they need not hold whole lines. Commands end in
  // LF, a CR before it is dropped. Of a longer line only its last
  // kMaxCommandBytes are kept (a note says how many were left out).
  void receive(std::uint64_t nowMs, std::string_view bytes);
  // Host bytes held while waiting for a line feed.
  std::size_t heldBytes() const { return partial_.size(); }

  // Output due at or before nowMs, in order. Sensor presses take effect here.
  std::vector<Chunk> takeDue(std::uint64_t nowMs);
  // When the next output (or sensor change) falls due; nullopt when nothing is pending.
  std::optional<std::uint64_t> nextDueMs() const;

  // Sensor 1 or 2 goes on at nowMs and off holdMs later. Pressing a sensor
  // that is on keeps it on until the later of the two releases.
  void press(int sensor, std::uint64_t nowMs, std::uint32_t holdMs);
  // As press, but held until the next command arrives, so the program has
  // certainly seen it before it goes off.
  void pressUntilNextCommand(int sensor, std::uint64_t nowMs);

  // The flood has gone out; the passenger's press after the guidance follows.
  void floodDone(std::uint64_t nowMs);
  // What a flood repeats: short lines ("OK", now and then a stray "+"), and
  // text without a line feed, "+", blank or sensor bytes.
  static const std::string& floodLineBlock();
  const std::string& floodTextBlock();

  // Bit 0 sensor 1, bit 1 sensor 2, as of the last takeDue.
  std::uint8_t sensorState() const { return sensors_; }
  bool reportingSensors() const { return reporting_; }
  bool playing() const { return playEnd_.has_value() || awaitingEnd_; }
  bool hungUp() const { return hungUp_; }
  // With playbackEndsWhenTold: the audio has played, so the end line falls due now.
  void endPlayback(std::uint64_t nowMs);
  // Every command line received, without its line end.
  const std::vector<std::string>& commands() const { return commands_; }

 private:
  enum class Action { Send, Note, Press, Release, PlayStart, PlayEnd, HangUp, Accepted, Chatter };
  enum class Moment { Quiet, Waiting, Acking, Playing };
  struct Pending {
    Action action = Action::Send;
    std::string bytes{};
    int sensor = 0;
    std::uint64_t generation = 0;
    std::optional<std::uint32_t> holdMs{};  // Press: nullopt holds until the next command
    bool passenger = false;                 // Press: the automatic passenger's
    // Press: made again for an unanswered one, so void once a command has come since.
    std::optional<std::size_t> unlessCommandsPast{};
  };
  // Ordered by due time, then by the order they were scheduled in.
  using Key = std::tuple<std::uint64_t, std::uint64_t>;

  Key schedule(std::uint64_t atMs, Pending pending);
  void command(std::uint64_t nowMs, std::string line);
  void answer(std::uint64_t nowMs, std::string text);
  void play(std::uint64_t nowMs, std::string_view list);
  // The playing time of `files` from their sounds; nullopt: refused, already answered.
  std::optional<std::uint64_t> soundTime(std::uint64_t nowMs,
                                         const std::vector<std::string_view>& files);
  void afterPlayback(std::uint64_t nowMs, const std::string& list);
  // Which sensor the automatic passenger presses after `list`, and when.
  int passengerSensor(std::string_view list);
  std::uint32_t passengerDelay();
  // The automatic passenger presses `sensor` at atMs, for autoHoldMs; `again`:
  // only if no command has come by then.
  void passengerPress(int sensor, std::uint64_t atMs, bool again = false);
  void sendPieces(std::uint64_t nowMs, const std::string& text, std::uint32_t maxSize,
                  std::uint32_t maxStepMs);
  void maybeNoise(std::uint64_t afterMs);
  void pressNow(std::vector<Chunk>& out, std::uint64_t atMs, const Pending& press);
  void setSensor(std::vector<Chunk>& out, std::uint64_t atMs, int sensor, bool on);
  void emit(std::vector<Chunk>& out, std::uint64_t atMs, Chunk::Kind kind, std::string bytes);
  std::string junk(std::size_t length);
  void enter(Moment moment, std::uint64_t nowMs);
  void chatter(std::vector<Chunk>& out, std::uint64_t atMs, const Pending& item);
  std::uint64_t playMs(std::uint64_t filesMs);
  // 0 to n - 1 from the board's own generator.
  std::uint32_t roll(std::uint32_t n);

  BoardOptions options_;
  std::map<Key, Pending> pending_;
  std::uint64_t seq_ = 0;
  std::string partial_;
  std::uint64_t droppedBytes_ = 0;
  std::vector<std::string> commands_;
  int answered_ = 0;
  bool silentNow_ = false;
  bool hungUp_ = false;
  bool reporting_ = false;
  std::uint8_t sensors_ = 0;
  std::uint8_t reported_ = 0;
  struct Hold {
    std::uint64_t generation = 0;
    std::optional<std::uint64_t> releaseAtMs;  // nullopt: until the next command
    bool on = false;
    // The automatic passenger's timed press, and how many commands had come by then.
    bool passenger = false;
    std::size_t commandsAtPress = 0;
  };
  Hold holds_[2];
  std::optional<Key> playEnd_;
  bool awaitingEnd_ = false;  // playing until endPlayback()
  std::string playingList_;
  int stopsPlayed_ = 0;
  int playbacksEnded_ = 0;
  bool flooded_ = false;
  bool flooding_ = false;
  std::optional<int> pressAfterFlood_;
  std::string floodText_;
  Moment moment_ = Moment::Quiet;
  std::uint64_t momentGeneration_ = 0;
  std::uint64_t momentStartMs_ = 0;
  std::uint64_t chatterLines_ = 0;
  std::minstd_rand random_;
};

}  // namespace sim
