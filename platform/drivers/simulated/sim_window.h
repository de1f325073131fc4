#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/drivers/simulated/virtual_time.h"
#include "platform/host/native_window.h"

namespace platform::sim {

// Thrown by exit and caught by SimPlatform::run, so a test sees the exit
// status and no handler of the ended program runs afterwards.
struct ProgramEnded {
  int status;
};

// Thrown when the virtual clock passes the time limit: a program that waits
// forever fails its test instead of hanging it.
struct TimeLimitReached {
  std::uint64_t atMs;
};

// A NativeWindow on the virtual clock: its captions and visibility are
// recorded, closes and stalls of the process come from a script, and an open
// box's loop moves the clock from one scripted event to the next.
class SimWindow final : public NativeWindow {
 public:
  SimWindow(VirtualClock& clock, std::uint32_t startTick) : clock_(clock), startTick_(startTick) {}

  // --- The script. ---
  void closeWindowAt(std::uint64_t atMs) { requests_.push(atMs, 0); }
  // The process is asked to stop with signal (SIGTERM and the like) at atMs:
  // told at the next pump, or taken by the core before it (takeStopRequest).
  void stopRequestAt(std::uint64_t atMs, int signal) { requests_.push(atMs, signal); }
  void stallAt(std::uint64_t atMs, std::uint64_t forMs) { stalls_.push(atMs, forMs); }
  void boxesStayOpenUntil(std::uint64_t atMs) { boxesOpenUntilMs_ = atMs; }
  void setTimeLimit(std::uint64_t ms) { timeLimitMs_ = ms; }
  // What an open box's loop asks the line at each of its steps: when its
  // next event falls due, and to tell of what has.
  void watchLine(std::function<std::optional<std::uint64_t>()> nextAt,
                 std::function<void()> announce) {
    lineNextAt_ = std::move(nextAt);
    announceLine_ = std::move(announce);
  }

  // --- Observations. ---
  const std::string& caption(Label label) const { return captions_[index(label)]; }
  const FormLayout& layout() const { return layout_; }
  bool visible() const { return visible_; }
  int mostBoxesOpen() const { return mostBoxesOpen_; }

  // NativeWindow
  Problem create(const FormLayout& layout, Events& events) override;
  void setLabel(Label label, std::string_view text) override { captions_[index(label)] = text; }
  void show() override { visible_ = true; }
  void hide() override { visible_ = false; }
  void pumpPending() override;
  bool boxesSeen() const override { return true; }
  void runBox(std::string_view title, std::string_view prompt) override;
  void dismissBoxes() override { dismissing_ = boxesOpen_ > 0; }
  std::optional<int> takeStopRequest() override;
  void postWake() override { wake_ = true; }
  void setTimer(std::uint32_t ms) override { timerAtMs_ = clock_.nowMs + ms; }
  void cancelTimer() override { timerAtMs_.reset(); }
  std::uint64_t clockMs() override { return clock_.nowMs; }
  std::uint32_t tickCount() override {
    return static_cast<std::uint32_t>(startTick_ + clock_.nowMs);
  }
  void sleep(std::uint32_t ms) override;
  void runLoop() override {}
  [[noreturn]] void exit(int status) override { throw ProgramEnded{status}; }

 private:
  static int index(Label label) { return label == Label::Label1 ? 0 : 1; }
  bool timerDueBefore(std::optional<std::uint64_t> other) const;
  void advanceTo(std::uint64_t atMs);
  // Tells the close or stop request that is due next.
  void tellRequest();

  VirtualClock& clock_;
  std::uint32_t startTick_;
  Events* events_ = nullptr;
  FormLayout layout_;
  std::string captions_[2];
  bool visible_ = false;
  // Closes (0) and stop requests (their signal).
  Script<int> requests_;
  Script<std::uint64_t> stalls_;
  std::optional<std::uint64_t> timerAtMs_;
  bool wake_ = false;
  std::uint64_t boxesOpenUntilMs_ = 0;
  std::uint64_t timeLimitMs_ = 24ull * 60 * 60 * 1000;
  int boxesOpen_ = 0;
  int mostBoxesOpen_ = 0;
  bool dismissing_ = false;
  std::function<std::optional<std::uint64_t>()> lineNextAt_;
  std::function<void()> announceLine_;
};

}  // namespace platform::sim
