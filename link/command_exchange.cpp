// The command side of the board link: start-up handshake and play commands.
// Every wait pumps events (so the receive path runs), sleeps 10 ms, then tests.
#include "link/board_link.h"

namespace boardlink {
namespace {

constexpr int kExitBoardFailure = 1;

}  // namespace

std::uint32_t BoardLink::elapsedSince(std::uint32_t startTick) {
  // Unsigned subtraction is modulo 2^32, so the counter may wrap during a wait.
  return window_.timeGetTime() - startTick;
}

bool BoardLink::responseReady() {
  // A receive event takes one line, so a chunk that brought two leaves the
  // second in RxBuffer until bytes arrive again; the board may send nothing
  // more until it is told to, and the wait would never end. Take it now.
  if (!state_.ResponseReady) {
    takeLine();
  }
  return state_.ResponseReady;
}

bool BoardLink::Wait_response(std::int32_t limitMs) {
  const std::uint32_t start = window_.timeGetTime();
  while (static_cast<std::int64_t>(elapsedSince(start)) < limitMs) {
    window_.doEvents();
    window_.sleep(kPollMs);
    if (responseReady()) {
      window_.doEvents();
      return true;
    }
  }
  return false;
}

std::int16_t BoardLink::Wait_ack() {
  const std::uint32_t start = window_.timeGetTime();
  for (;;) {
    if (elapsedSince(start) >= kAckLimitMs) {
      return 0;
    }
    window_.doEvents();
    window_.sleep(kPollMs);
    if (!responseReady()) {
      continue;
    }
    const std::optional<std::int16_t> result = wire::ackResult(state_.ResponseLine);
    state_.ResponseReady = false;
    if (result) {
      return *result;
    }
    // A line of no interest; the same 500 ms go on.
  }
}

void BoardLink::Play_list(std::string_view list) {
  const std::string command = wire::playCommand(list);
  int failures = 0;
  for (;;) {
    state_.ResponseReady = false;
    MSComm1_.output(command);
    if (Wait_ack() == 1) {
      break;
    }
    if (++failures > kMaxPlayFailures) {
      window_.messageBox(kPlayRefusedPrompt);
      window_.endProgram(kExitBoardFailure);
    }
    window_.doEvents();
  }
  // Accepted: the board's next line means playback has ended. It may take as
  // long as the files play, so there is no limit here.
  state_.ResponseReady = false;
  do {
    window_.doEvents();
    window_.sleep(kPollMs);
  } while (!responseReady());
  state_.ResponseReady = false;
}

void BoardLink::failStartup(std::string_view prompt) {
  window_.messageBox(prompt, kStartupFailureTitle);
  window_.endProgram(kExitBoardFailure);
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

  MSComm1_.output(wire::sensorModeCommand(0));
  state_.AcceptLines = true;
  if (!Wait_response(kStartupAnswerLimitMs)) {
    failStartup(kNoAnswerPrompt);
  }

  state_.ResponseReady = false;
  MSComm1_.output(wire::sensorModeCommand(1));
  if (!Wait_response(kStartupAnswerLimitMs)) {
    failStartup(kNoSensorAnswerPrompt);
  }
}

}  // namespace boardlink
