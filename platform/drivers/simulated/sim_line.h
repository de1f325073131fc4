#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drivers/simulated/virtual_time.h"
#include "platform/host/port_driver.h"

namespace platform::sim {

struct OutputRecord {
  std::uint64_t atMs;
  std::string bytes;
  // How many pumps had begun before it.
  std::size_t pumpsBefore = 0;
};

// A PortDriver whose far end is a script on the virtual clock: what it
// writes, the line errors it causes, a failing open. It records what is
// written to it. It is lost only where the script says.
class SimLine final : public PortDriver {
 public:
  explicit SimLine(const VirtualClock& clock) : clock_(clock) {}

  // --- The script. ---
  void deliverAt(std::uint64_t atMs, std::string bytes);
  void lineErrorAt(std::uint64_t atMs, int code);
  // The far end hangs up: the first look from atMs on finds the line lost.
  void loseAt(std::uint64_t atMs);
  void onOutput(std::function<void(std::string_view)> responder) {
    responder_ = std::move(responder);
  }
  void staleAtOpen(std::string bytes) { staleAtOpen_ = std::move(bytes); }
  void failOpen(std::string report) { openFailure_ = std::move(report); }
  // When the script's next event falls due, if any.
  std::optional<std::uint64_t> nextEventAt() const;
  // Tells the listener, as a driver's signal would, when an event has fallen due.
  void announceDue();

  // --- Observations. ---
  const std::vector<OutputRecord>& outputs() const { return outputs_; }
  int openCount() const { return openCount_; }
  int closeCount() const { return closeCount_; }

  // PortDriver
  Problem open(int commPort, const LineSettings& settings) override;
  void close() override;
  bool isOpen() const override { return open_; }
  Device device() const override { return Device{"COM" + std::to_string(commPort_), {}}; }
  Look look() override;
  std::string read(std::size_t most) override;
  void write(std::string_view bytes) override;
  bool tellActivity(std::function<void()> listener) override;

 private:
  struct Event {
    std::string bytes;
    bool lineError = false;
    int code = 0;
    bool lost = false;
  };
  // What fell due while the port was closed never reaches it.
  void dropDue();

  const VirtualClock& clock_;
  Script<Event> script_;
  std::function<void()> listener_;
  std::function<void(std::string_view)> responder_;
  std::optional<std::string> openFailure_;
  std::string staleAtOpen_;
  std::string buffer_;
  std::vector<OutputRecord> outputs_;
  bool open_ = false;
  int commPort_ = 1;
  int openCount_ = 0;
  int closeCount_ = 0;
};

}  // namespace platform::sim
