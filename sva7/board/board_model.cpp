#include "sva7/board/board_model.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "common/text.h"
#include "sva7/sensor_report.h"

namespace sim {
namespace {

constexpr std::string_view kSensorModeWord = "SENSORMODE ";
constexpr std::string_view kPlayWord = "PLAY ";
constexpr std::string_view kAnswer = "OK\r\n";
constexpr std::string_view kAccepted = "+\r\n";
constexpr std::string_view kPlayEnded = "OK\r\n";
constexpr std::size_t kMaxNameLength = 64;

// A junk line goes out this long before the acceptance, far enough apart that
// the two arrive in separate reads, well inside the program's 500 ms wait.
constexpr std::uint64_t kJunkLineLeadMs = 100;
constexpr std::uint64_t kSplitStepMs = 2;
constexpr std::uint32_t kRandomPieceBytes = 8;
constexpr std::uint32_t kRandomStepMs = 3;
// Noise follows a line or sensor report within this time, never holding a line feed.
constexpr std::uint32_t kNoiseChance = 2;  // 1 in this many
constexpr std::uint32_t kNoiseMaxBytes = 24;
constexpr std::uint32_t kNoiseSpreadMs = 40;
constexpr std::uint32_t kDefaultSeed = 20240607;

bool validFileName(std::string_view name) {
  constexpr std::string_view kExtension = ".mp3";
  if (name.size() <= kExtension.size() || name.size() > kMaxNameLength) {
    return false;
  }
  const std::string_view stem = name.substr(0, name.size() - kExtension.size());
  const std::string extension = platform::text::asciiLower(name.substr(stem.size()));
  const bool stemOk = std::all_of(stem.begin(), stem.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
  return stemOk && extension == kExtension;
}

// Whether `list` is the route's list `known`, which may not be known (empty).
bool isList(std::string_view list, std::string_view known) {
  return !known.empty() && list == known;
}

std::string errorLine(int number) {
  return "ERROR " + std::to_string(number) + "\r\n";
}

std::string seconds(std::uint64_t ms) {
  return platform::text::secondsWithMillis(ms) + " s";
}

}  // namespace

std::vector<std::string_view> splitList(std::string_view list) {
  std::vector<std::string_view> files;
  for (;;) {
    const std::size_t comma = list.find(',');
    files.push_back(list.substr(0, comma));
    if (comma == std::string_view::npos) {
      return files;
    }
    list.remove_prefix(comma + 1);
  }
}

BoardModel::BoardModel(BoardOptions options)
    : options_(options), random_(options.seed.value_or(kDefaultSeed)) {}

void BoardModel::receive(std::uint64_t nowMs, std::string_view bytes) {
  // Only the new bytes are searched for a line feed, so the work is linear in
  // what arrives, however long a line runs without one.
  while (!hungUp_ && !bytes.empty()) {
    const std::size_t lineFeed = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lineFeed);
    partial_ += piece;
    if (partial_.size() > kMaxCommandBytes) {
      // Only the last kMaxCommandBytes can survive: keep no more than that.
      droppedBytes_ += partial_.size() - kMaxCommandBytes;
      partial_.erase(0, partial_.size() - kMaxCommandBytes);
    }
    if (lineFeed == std::string_view::npos) {
      return;
    }
    bytes.remove_prefix(lineFeed + 1);
    std::string line = std::exchange(partial_, {});
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (droppedBytes_ > 0) {
      schedule(nowMs,
               {.action = Action::Note,
                .bytes = "host line of more than " + std::to_string(kMaxCommandBytes) +
                         " bytes: the first " + std::to_string(droppedBytes_) + " left out"});
      droppedBytes_ = 0;
    }
    command(nowMs, std::move(line));
  }
}

void BoardModel::press(int sensor, std::uint64_t nowMs, std::uint32_t holdMs) {
  schedule(nowMs, {.action = Action::Press, .sensor = sensor, .holdMs = holdMs});
}

void BoardModel::pressUntilNextCommand(int sensor, std::uint64_t nowMs) {
  schedule(nowMs, {.action = Action::Press, .sensor = sensor});
}

std::optional<std::uint64_t> BoardModel::nextDueMs() const {
  if (pending_.empty()) {
    return std::nullopt;
  }
  return std::get<0>(pending_.begin()->first);
}

std::vector<Chunk> BoardModel::takeDue(std::uint64_t nowMs) {
  std::vector<Chunk> out;
  // Handling one item may schedule more at the same time, so look again each round.
  while (!pending_.empty() && std::get<0>(pending_.begin()->first) <= nowMs) {
    const auto node = pending_.extract(pending_.begin());
    const std::uint64_t atMs = std::get<0>(node.key());
    const Pending& item = node.mapped();
    switch (item.action) {
      case Action::Send:
        emit(out, atMs, Chunk::Kind::Bytes, item.bytes);
        break;
      case Action::Note:
        emit(out, atMs, Chunk::Kind::Note, item.bytes);
        break;
      case Action::Press:
        if (!item.unlessCommandsPast || *item.unlessCommandsPast == commands_.size()) {
          pressNow(out, atMs, item);
        }
        break;
      case Action::Release: {
        Hold& hold = holds_[item.sensor - 1];
        if (item.generation == hold.generation) {
          setSensor(out, atMs, item.sensor, false);
          if (std::exchange(hold.passenger, false) && commands_.size() == hold.commandsAtPress &&
              !hungUp_) {
            passengerPress(item.sensor, atMs + passengerDelay(), true);
          }
        }
        break;
      }
      case Action::PlayStart:
        emit(out, atMs, Chunk::Kind::Play, item.bytes);
        break;
      case Action::PlayEnd: {
        playEnd_.reset();
        const std::string list = std::exchange(playingList_, {});
        if (!options_.endWithAccept) {
          answer(atMs, std::string(kPlayEnded));
        }
        enter(Moment::Waiting, atMs);
        const bool flood = options_.floodBytes > 0 || options_.floodLinesMs > 0;
        if (isList(list, options_.guidanceList) && flood && !flooded_) {
          flooded_ = true;
          flooding_ = true;
          out.push_back({.atMs = atMs,
                         .kind = Chunk::Kind::Flood,
                         .bytes = {},
                         .floodLinesMs = options_.floodLinesMs,
                         .floodBytes = options_.floodBytes});
        }
        afterPlayback(atMs, list);
        if (++playbacksEnded_ == options_.hangUpAfterPlaybacks) {
          schedule(atMs + kHangUpLagMs, {.action = Action::HangUp});
        }
        break;
      }
      case Action::Accepted:
        enter(Moment::Playing, atMs);
        break;
      case Action::Chatter:
        chatter(out, atMs, item);
        break;
      case Action::HangUp:
        hungUp_ = true;
        emit(out, atMs, Chunk::Kind::HangUp, {});
        pending_.clear();
        break;
    }
  }
  return out;
}

BoardModel::Key BoardModel::schedule(std::uint64_t atMs, Pending pending) {
  const Key key{atMs, seq_++};
  pending_.emplace(key, std::move(pending));
  return key;
}

void BoardModel::command(std::uint64_t nowMs, std::string line) {
  if (line.empty()) {
    return;
  }
  commands_.push_back(line);
  enter(Moment::Quiet, nowMs);
  // A passenger holding a sensor lets go once the program has acted on it.
  for (int sensor = 1; sensor <= 2; ++sensor) {
    Hold& hold = holds_[sensor - 1];
    if (hold.on && !hold.releaseAtMs) {
      hold.releaseAtMs = nowMs;
      schedule(nowMs,
               {.action = Action::Release, .sensor = sensor, .generation = ++hold.generation});
    }
  }
  if (options_.silent || silentNow_) {
    return;
  }
  silentNow_ = options_.answerFirstOnly;

  const std::string_view text = line;
  if (text.starts_with(kSensorModeWord)) {
    const std::string_view mode = text.substr(kSensorModeWord.size());
    if (mode == "0" || mode == "1") {
      reporting_ = mode == "1";
      reported_ = sensors_;
      answer(nowMs, std::string(kAnswer));
    } else {
      answer(nowMs, errorLine(kErrorBadArgument));
    }
  } else if (text.starts_with(kPlayWord)) {
    play(nowMs, text.substr(kPlayWord.size()));
  } else if (text == "PLAY") {
    answer(nowMs, errorLine(kErrorBadArgument));
  } else {
    answer(nowMs, errorLine(kErrorUnknownCommand));
  }

  if (options_.hangUpAfter > 0 && ++answered_ == options_.hangUpAfter) {
    hungUp_ = true;
    schedule(nowMs, {.action = Action::HangUp});
  }
}

// Garbage goes only where the program passes over it: as a text prefix of a
// line whose meaning survives it (any line ends a start-up wait or playback,
// "+" is found anywhere in a line), and as a whole junk line during the wait
// for a play's acceptance, where a line with neither "+" nor "ERROR " is
// skipped. Refusals get no prefix: their number is read at a fixed offset.
// Junk never holds LF, a sensor report byte, "+" or a blank (so no
// "ERROR "), and no CR either, to keep the transcript readable.
void BoardModel::answer(std::uint64_t nowMs, std::string text) {
  const bool refusal = text.starts_with("ERROR ");
  std::string prefix = options_.garbage && !refusal ? junk(3 + roll(10)) : std::string();
  if (!options_.split && !options_.randomChunks) {
    if (!prefix.empty()) {
      schedule(nowMs, {.action = Action::Send, .bytes = std::move(prefix)});
    }
    schedule(nowMs, {.action = Action::Send, .bytes = std::move(text)});
    maybeNoise(nowMs);
    return;
  }
  text.insert(0, prefix);
  if (options_.randomChunks) {
    sendPieces(nowMs, text, kRandomPieceBytes, kRandomStepMs);
  } else if (options_.split) {
    sendPieces(nowMs, text, 3, kSplitStepMs);
  }
}

// Fixed steps (maxStepMs 2 for split) keep the old timing; random ones roll
// 0 to maxStepMs.
void BoardModel::sendPieces(std::uint64_t nowMs, const std::string& text, std::uint32_t maxSize,
                            std::uint32_t maxStepMs) {
  std::uint64_t atMs = nowMs;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t size = 1 + roll(maxSize);
    schedule(atMs, {.action = Action::Send, .bytes = text.substr(at, size)});
    at += size;
    atMs += options_.randomChunks ? roll(maxStepMs + 1) : maxStepMs;
  }
  maybeNoise(atMs);
}

// Noise has no line feed, so it only ever lengthens the line that follows it,
// and none of "+", blank or sensor bytes, so it changes no line's meaning (see
// junk). Landing inside a refusal at worst makes it unreadable: still a refusal.
void BoardModel::maybeNoise(std::uint64_t afterMs) {
  if (options_.noise && roll(kNoiseChance) == 0) {
    const std::uint32_t length = 1 + roll(kNoiseMaxBytes);
    schedule(afterMs + roll(kNoiseSpreadMs), {.action = Action::Send, .bytes = junk(length)});
  }
}

void BoardModel::floodDone(std::uint64_t nowMs) {
  flooding_ = false;
  if (const std::optional<int> sensor = std::exchange(pressAfterFlood_, std::nullopt)) {
    passengerPress(*sensor, nowMs + passengerDelay());
  }
}

const std::string& BoardModel::floodLineBlock() {
  static const std::string block = [] {
    std::string lines;
    for (std::uint32_t i = 1; lines.size() + 4 <= kFloodWriteBytes; ++i) {
      lines += i % kStrayPlusEvery == 0 ? kAccepted : kAnswer;
    }
    return lines;
  }();
  return block;
}

const std::string& BoardModel::floodTextBlock() {
  if (floodText_.empty()) {
    floodText_ = junk(kFloodWriteBytes);
  }
  return floodText_;
}

void BoardModel::enter(Moment moment, std::uint64_t nowMs) {
  moment_ = moment;
  ++momentGeneration_;
  momentStartMs_ = nowMs;
  chatterLines_ = 0;
  const Chatter& c = options_.chatter;
  const bool chatty = (moment == Moment::Waiting && c.waiting) ||
                      (moment == Moment::Acking && c.acking) ||
                      (moment == Moment::Playing && c.playing);
  if (chatty && c.linesPerSecond > 0) {
    schedule(nowMs, {.action = Action::Chatter, .generation = momentGeneration_});
  }
}

// One unsolicited line, and the next one at the chosen rate while the moment
// lasts. While acking a stray "+" would be an acceptance, so none goes then; nor
// while waiting once a sensor is on, since the program's next command may then
// be on its way and a "+" that crosses it is its acceptance on any line.
void BoardModel::chatter(std::vector<Chunk>& out, std::uint64_t atMs, const Pending& item) {
  if (item.generation != momentGeneration_ || options_.silent || silentNow_ || hungUp_) {
    return;
  }
  ++chatterLines_;
  const bool mayCross = moment_ == Moment::Acking || (moment_ == Moment::Waiting && sensors_ != 0);
  const bool stray = !mayCross && chatterLines_ % kStrayPlusEvery == 0;
  emit(out, atMs, Chunk::Kind::Bytes, std::string(stray ? kAccepted : kAnswer));
  const std::uint64_t next =
      momentStartMs_ + chatterLines_ * 1000 / options_.chatter.linesPerSecond;
  schedule(std::max(next, atMs), {.action = Action::Chatter, .generation = momentGeneration_});
}

// How long a playback lasts: the files' own time unless a fixed one is chosen.
std::uint64_t BoardModel::playMs(std::uint64_t filesMs) {
  if (options_.endWithAccept) {
    return 0;
  }
  if (options_.playMsMin) {
    const std::uint32_t low = *options_.playMsMin;
    const std::uint32_t high = std::max(low, options_.playMsMax);
    return low + roll(high - low + 1);
  }
  return filesMs;
}

void BoardModel::play(std::uint64_t nowMs, std::string_view list) {
  if (options_.refuseCount > 0) {
    --options_.refuseCount;
    schedule(nowMs, {.action = Action::Note,
                     .bytes = "refused on purpose, " + std::to_string(options_.refuseCount) +
                              " more to refuse"});
    answer(nowMs, errorLine(options_.refuseError));
    return;
  }
  const std::vector<std::string_view> files = splitList(list);
  if (std::any_of(files.begin(), files.end(), [](std::string_view f) { return f.empty(); })) {
    answer(nowMs, errorLine(kErrorBadArgument));
    return;
  }
  if (!std::all_of(files.begin(), files.end(), validFileName)) {
    answer(nowMs, errorLine(kErrorCannotPlay));
    return;
  }
  std::uint64_t playMs = std::uint64_t{options_.msPerFile} * files.size();
  if (options_.soundOf) {
    const auto ms = soundTime(nowMs, files);
    if (!ms) {
      return;
    }
    playMs = *ms;
  }
  if (playEnd_ || awaitingEnd_) {
    if (playEnd_) {
      pending_.erase(*playEnd_);
    }
    playEnd_.reset();
    awaitingEnd_ = false;
    schedule(nowMs,
             {.action = Action::Note, .bytes = "playback of " + playingList_ + " cut short"});
  }

  std::uint64_t acceptAt = nowMs;
  if (options_.garbage) {
    schedule(nowMs, {.action = Action::Send, .bytes = junk(16) + "\r\n"});
    acceptAt += kJunkLineLeadMs;
  }
  if (options_.chatter.acking) {
    enter(Moment::Acking, nowMs);
    acceptAt += kAckingChatterMs;
  }
  if (options_.endWithAccept && !options_.neverEnd) {
    schedule(acceptAt,
             {.action = Action::Send, .bytes = std::string(kAccepted) + std::string(kPlayEnded)});
  } else {
    answer(acceptAt, std::string(kAccepted));
  }
  schedule(acceptAt, {.action = Action::Accepted});
  playMs = this->playMs(playMs);
  if (options_.soundOf) {
    schedule(acceptAt, {.action = Action::PlayStart, .bytes = std::string(list)});
  }
  if (options_.neverEnd) {
    schedule(acceptAt, {.action = Action::Note, .bytes = "playback will never end"});
    return;
  }
  schedule(acceptAt, {.action = Action::Note,
                      .bytes = "playing " + std::to_string(files.size()) +
                               (files.size() == 1 ? " file, " : " files, ") + seconds(playMs)});
  playingList_ = list;
  if (options_.playbackEndsWhenTold) {
    awaitingEnd_ = true;
  } else {
    playEnd_ = schedule(acceptAt + playMs, {.action = Action::PlayEnd});
  }
  if (options_.autoPress && options_.pressWhilePlaying) {
    passengerPress(passengerSensor(list), acceptAt + passengerDelay());
  }
}

// Each file plays for its own time; what cannot be played is said in the
// transcript and plays as silence or refuses the whole play.
std::optional<std::uint64_t> BoardModel::soundTime(std::uint64_t nowMs,
                                                   const std::vector<std::string_view>& files) {
  std::uint64_t playMs = 0;
  std::string parts;
  std::vector<std::string> problems;
  for (const std::string_view file : files) {
    const FileSound sound = options_.soundOf(file);
    const std::uint32_t ms = sound.ms.value_or(options_.msPerFile);
    playMs += ms;
    parts += (parts.empty() ? "" : ", ") + std::string(file) + " " + seconds(ms);
    std::string problem = std::string(file) + " cannot be played: " + sound.why;
    if (!sound.ms && std::find(problems.begin(), problems.end(), problem) == problems.end()) {
      problems.push_back(std::move(problem));
    }
  }
  if (!problems.empty() && options_.missingRefuseError) {
    for (const std::string& problem : problems) {
      schedule(nowMs, {.action = Action::Note, .bytes = problem + ", so the play is refused"});
    }
    answer(nowMs, errorLine(*options_.missingRefuseError));
    return std::nullopt;
  }
  for (const std::string& problem : problems) {
    schedule(nowMs,
             {.action = Action::Note,
              .bytes = problem + ", " + seconds(options_.msPerFile) + " of silence instead"});
  }
  if (files.size() > 1) {
    schedule(nowMs, {.action = Action::Note, .bytes = "one after another: " + parts});
  }
  return playMs;
}

void BoardModel::endPlayback(std::uint64_t nowMs) {
  if (awaitingEnd_) {
    awaitingEnd_ = false;
    playEnd_ = schedule(nowMs, {.action = Action::PlayEnd});
  }
}

void BoardModel::afterPlayback(std::uint64_t nowMs, const std::string& list) {
  if (!options_.autoPress || options_.pressWhilePlaying) {
    return;
  }
  const int sensor = passengerSensor(list);
  if (flooding_) {
    // A press during the flood could only be read after it: wait until it is out.
    pressAfterFlood_ = sensor;
    return;
  }
  // Merged output puts the press in the same write as the end-of-playback line.
  passengerPress(sensor, nowMs + (options_.merge ? 0 : passengerDelay()));
}

void BoardModel::passengerPress(int sensor, std::uint64_t atMs, bool again) {
  Pending press{.action = Action::Press,
                .sensor = sensor,
                .holdMs = options_.autoHoldMs,
                .passenger = options_.autoHoldMs.has_value()};
  if (again) {
    press.unlessCommandsPast = commands_.size();
  }
  schedule(atMs, std::move(press));
}

int BoardModel::passengerSensor(std::string_view list) {
  if (isList(list, options_.guidanceList) || isList(list, options_.stopRequestList)) {
    return 1;
  }
  ++stopsPlayed_;
  const int every = options_.requestEvery;
  const bool request = every > 0 && (options_.seed ? roll(static_cast<std::uint32_t>(every)) == 0
                                                   : stopsPlayed_ % every == 0);
  return request ? 2 : 1;
}

std::uint32_t BoardModel::passengerDelay() {
  return options_.autoDelayMs + (options_.autoJitterMs > 0 ? roll(options_.autoJitterMs + 1) : 0);
}

void BoardModel::pressNow(std::vector<Chunk>& out, std::uint64_t atMs, const Pending& press) {
  Hold& hold = holds_[press.sensor - 1];
  const bool wasOn = hold.on;
  const bool wasUntilCommand = wasOn && !hold.releaseAtMs;
  const std::uint64_t generation = ++hold.generation;
  hold.passenger = press.passenger;
  hold.commandsAtPress = commands_.size();
  if (!wasOn) {
    setSensor(out, atMs, press.sensor, true);
  }
  if (!press.holdMs || wasUntilCommand) {
    hold.releaseAtMs.reset();
    return;
  }
  std::uint64_t releaseAt = atMs + *press.holdMs;
  if (wasOn) {
    releaseAt = std::max(releaseAt, *hold.releaseAtMs);
  }
  hold.releaseAtMs = releaseAt;
  schedule(releaseAt,
           {.action = Action::Release, .sensor = press.sensor, .generation = generation});
}

void BoardModel::setSensor(std::vector<Chunk>& out, std::uint64_t atMs, int sensor, bool on) {
  holds_[sensor - 1].on = on;
  const auto bit = static_cast<std::uint8_t>(1u << (sensor - 1));
  sensors_ = static_cast<std::uint8_t>(on ? sensors_ | bit : sensors_ & ~bit);
  const bool talking = !options_.silent && !silentNow_ && !hungUp_;
  if (reporting_ && talking) {
    if (sensors_ != reported_) {
      reported_ = sensors_;
      emit(out, atMs, Chunk::Kind::Bytes,
           std::string(1, static_cast<char>(platform::sensor_report::sensorReportByte(sensors_))));
      maybeNoise(atMs);
    }
  } else {
    emit(out, atMs, Chunk::Kind::Note,
         "sensor " + std::to_string(sensor) + (on ? " on" : " off") + ", not reported");
  }
}

void BoardModel::emit(std::vector<Chunk>& out, std::uint64_t atMs, Chunk::Kind kind,
                      std::string bytes) {
  if (kind == Chunk::Kind::Bytes && options_.merge) {
    // Join the last write of the same moment, lines and sensor reports alike.
    for (auto it = out.rbegin(); it != out.rend() && it->atMs == atMs; ++it) {
      if (it->kind == Chunk::Kind::Bytes) {
        it->bytes += bytes;
        return;
      }
    }
  }
  out.push_back({.atMs = atMs, .kind = kind, .bytes = std::move(bytes)});
}

std::string BoardModel::junk(std::size_t length) {
  // Printable ASCII without blank and "+", and bytes above 0x7F outside 0xC0-0xCF.
  static constexpr std::string_view kAscii =
      "!\"#$%&'()*,-./"
      "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    if (roll(4) == 0) {
      // 0x80 to 0xEF less the sensor range.
      namespace sensor = platform::sensor_report;
      constexpr std::uint32_t kSensorBytes = sensor::kLastByte - sensor::kFirstByte + 1;
      const std::uint32_t high = 0x80 + roll(0x70 - kSensorBytes);
      text += static_cast<char>(high >= sensor::kFirstByte ? high + kSensorBytes : high);
    } else {
      text += kAscii[roll(static_cast<std::uint32_t>(kAscii.size()))];
    }
  }
  return text;
}

std::uint32_t BoardModel::roll(std::uint32_t n) {
  return static_cast<std::uint32_t>(random_() % n);
}

}  // namespace sim
