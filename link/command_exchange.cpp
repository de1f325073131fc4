// The command side of the board link: start-up handshake and play commands.
// Every wait pumps events (so the receive path runs), sleeps 10 ms, then tests.
#include <utility>

#include "link/board_link.h"
#include "platform/api/exit_status.h"

namespace boardlink {
std::uint32_t BoardLink::elapsedSince(std::uint32_t startTick) {
  // Unsigned subtraction is modulo 2^32, so the counter may wrap during a wait.
  return window_.timeGetTime() - startTick;
}

bool BoardLink::responseReady() {
  if (!state_.ResponseReady && !state_.WaitingLines.empty()) {
    state_.ResponseLine = std::move(state_.WaitingLines.front());
    state_.WaitingLines.pop_front();
    state_.ResponseReady = true;
  }
  return state_.ResponseReady;
}

void BoardLink::writeCommand(std::string_view command) {
  // What came before the command cannot answer it. Text after the last line
  // feed stays: it may be the start of the answer's line.
  state_.ResponseReady = false;
  playAccepted_ = false;
  dropped_.staleLines += state_.WaitingLines.size();
  state_.WaitingLines.clear();
  MSComm1_.output(command);
}

// A time check that finds the limit reached after a pass far longer than one
// pump and sleep gets one more pump and test: the process was stopped, and an
// answer that came in time may be waiting in the driver.
bool BoardLink::Wait_response(std::int32_t limitMs) {
  const std::uint32_t start = window_.timeGetTime();
  std::uint32_t lastCheck = 0;
  for (;;) {
    const std::uint32_t elapsed = elapsedSince(start);
    if (static_cast<std::int64_t>(elapsed) >= limitMs) {
      if (static_cast<std::int64_t>(elapsed - lastCheck) <= kLatePassMs) {
        return false;
      }
      window_.doEvents();
      if (!responseReady()) {
        return false;
      }
      window_.doEvents();
      return true;
    }
    lastCheck = elapsed;
    window_.doEvents();
    window_.sleep(kPollMs);
    if (responseReady()) {
      window_.doEvents();
      return true;
    }
  }
}

std::optional<std::int16_t> BoardLink::takeAck() {
  // Every line that is ready is tested now, so lines that come faster than one
  // a pass do not fall behind.
  while (responseReady()) {
    const std::optional<std::int16_t> result = wire::ackResult(state_.ResponseLine);
    state_.ResponseReady = false;
    if (result) {
      return result;
    }
    // A line of no interest; the same 500 ms go on.
  }
  return std::nullopt;
}

std::int16_t BoardLink::Wait_ack() {
  const std::uint32_t start = window_.timeGetTime();
  std::uint32_t lastCheck = 0;
  for (;;) {
    const std::uint32_t elapsed = elapsedSince(start);
    if (static_cast<std::int64_t>(elapsed) >= kAckLimitMs) {
      if (static_cast<std::int64_t>(elapsed - lastCheck) <= kLatePassMs) {
        return 0;
      }
      window_.doEvents();
      return takeAck().value_or(0);
    }
    lastCheck = elapsed;
    window_.doEvents();
    window_.sleep(kPollMs);
    if (const std::optional<std::int16_t> result = takeAck()) {
      return *result;
    }
  }
}

void BoardLink::Play_list(std::string_view list) {
  const std::string command = wire::playCommand(list);
  for (int attempt = 1;; ++attempt) {
    writeCommand(command);
    if (Wait_ack() == 1) {
      playAccepted_ = true;
      break;
    }
    if (attempt == kPlayAttempts) {
      window_.messageBox(kPlayRefusedPrompt);
      window_.endProgram(platform::exit_status::kBoardFailure);
    }
    window_.doEvents();
  }
  // Accepted: the board's next line means playback has ended. It may take as
  // long as the files play, so there is no limit here. It may also have come
  // with the acceptance, and then waits already.
  state_.ResponseReady = false;
  do {
    window_.doEvents();
    window_.sleep(kPollMs);
  } while (!responseReady());
  state_.ResponseReady = false;
}

void BoardLink::failStartup(std::string_view prompt) {
  window_.messageBox(prompt, kStartupFailureTitle);
  window_.endProgram(platform::exit_status::kBoardFailure);
}

void BoardLink::Inizialize_sva7() {
  state_.ResponseReady = false;
  state_.AcceptLines = false;
  state_.SensorValue = 0;

  MSComm1_.setCommPort(wire::kCommPort);
  MSComm1_.setInputMode(0);
  MSComm1_.setInputLen(0);
  MSComm1_.setSettings(wire::kSettings);
  if (MSComm1_.portOpen()) {
    MSComm1_.setPortOpen(false);
  }
  MSComm1_.setPortOpen(true);

  // Whatever the board sent before we listened is not an answer.
  while (MSComm1_.inBufferCount() != 0) {
    MSComm1_.input();
  }

  writeCommand(wire::sensorModeCommand(0));
  state_.AcceptLines = true;
  if (!Wait_response(kStartupAnswerLimitMs)) {
    failStartup(kNoAnswerPrompt);
  }

  writeCommand(wire::sensorModeCommand(1));
  if (!Wait_response(kStartupAnswerLimitMs)) {
    failStartup(kNoSensorAnswerPrompt);
  }
}

}  // namespace boardlink
