#pragma once

// A board for the simulated platform: answers commands the way the SVA7 does,
// unless a test scripts something else for the next commands.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/wire_protocol.h"
#include "platform/drivers/simulated/sim_platform.h"

namespace test {

enum class Reply {
  Answer,      // SENSORMODE: "OK"; PLAY: "+", then "OK" when playback ends
  Silent,      // nothing at all
  Refuse,      // PLAY: "ERROR <refusalNumber>"
  AcceptOnly,  // PLAY: "+" and playback never ends
};

class ScriptedBoard {
 public:
  explicit ScriptedBoard(platform::sim::SimPlatform& sim) : sim_(sim) {
    sim_.onOutput([this](std::string_view bytes) { answer(std::string(bytes)); });
  }

  // Replies to the next commands, in order; afterwards every command gets Answer.
  std::deque<Reply> script;
  std::uint32_t answerDelayMs = 5;
  std::uint32_t playMs = 300;
  int refusalNumber = 3;
  // Told of every command (without CR LF) after it has been answered, with the
  // time its playback ends when it is a PLAY that will end.
  std::function<void(const std::string& command, std::optional<std::uint64_t> endMs)> onCommand;

  // Sensor state `state` from atMs for holdMs, then all sensors off.
  void press(std::uint64_t atMs, std::uint8_t state, std::uint32_t holdMs) {
    sim_.deliverAt(atMs,
                   std::string(1, static_cast<char>(boardlink::wire::sensorReportByte(state))));
    sim_.deliverAt(atMs + holdMs,
                   std::string(1, static_cast<char>(boardlink::wire::sensorReportByte(0))));
  }

  // Every command the program wrote, without its CR LF.
  std::vector<std::string> commands() const {
    std::vector<std::string> all;
    for (const auto& record : sim_.outputs()) {
      all.push_back(record.bytes.substr(0, record.bytes.find("\r\n")));
    }
    return all;
  }

 private:
  void answer(const std::string& bytes) {
    const std::string command = bytes.substr(0, bytes.find("\r\n"));
    const std::optional<std::uint64_t> endMs = replyTo(command);
    if (onCommand) {
      onCommand(command, endMs);
    }
  }

  std::optional<std::uint64_t> replyTo(const std::string& command) {
    Reply reply = Reply::Answer;
    if (!script.empty()) {
      reply = script.front();
      script.pop_front();
    }
    const std::uint64_t at = sim_.now() + answerDelayMs;
    const bool play = command.rfind("PLAY ", 0) == 0;
    switch (reply) {
      case Reply::Silent:
        return std::nullopt;
      case Reply::Refuse:
        sim_.deliverAt(at, "ERROR " + std::to_string(refusalNumber) + "\r\n");
        return std::nullopt;
      case Reply::AcceptOnly:
        sim_.deliverAt(at, "+\r\n");
        return std::nullopt;
      case Reply::Answer:
        if (!play) {
          sim_.deliverAt(at, "OK\r\n");
          return std::nullopt;
        }
        sim_.deliverAt(at, "+\r\n");
        sim_.deliverAt(at + playMs, "OK\r\n");
        return at + playMs;
    }
    return std::nullopt;
  }

  platform::sim::SimPlatform& sim_;
};

// Runs f, which is expected to end the program; returns the exit status, or
// nullopt when f returned.
template <typename F>
std::optional<int> exitStatusOf(F&& f) {
  try {
    f();
  } catch (const platform::sim::ProgramEnded& ended) {
    return ended.status;
  }
  return std::nullopt;
}

}  // namespace test
