#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/api/serial_control.h"
#include "platform/api/window_services.h"
#include "platform/host/notification_queue.h"

namespace platform::sim {

// Thrown by endProgram and caught by SimPlatform::run, so a test sees the exit
// status and no handler of the ended program runs afterwards.
struct ProgramEnded {
  int status;
};

// Thrown when the virtual clock passes the time limit: a program that waits
// forever fails its test instead of hanging it.
struct TimeLimitReached {
  std::uint64_t atMs;
};

struct MessageBoxRecord {
  std::string prompt;
  std::string title;
  std::uint64_t atMs;
  // When it was dismissed: atMs unless boxes stay open.
  std::uint64_t closedAtMs = atMs;
};

// Notices of a line error that came while its box was open, and were not shown.
struct CountedErrors {
  int code;
  int count;
  // When its box was closed.
  std::uint64_t atMs;
  friend bool operator==(const CountedErrors&, const CountedErrors&) = default;
};

struct ProgressRecord {
  RouteProgress progress;
  std::uint64_t atMs;
  // How many writes to the line came before it, which places it among them.
  std::size_t outputsBefore;
  // How many pumps had begun before it: a display draws only inside one.
  std::size_t pumpsBefore = 0;
};

struct OutputRecord {
  std::uint64_t atMs;
  std::string bytes;
  // How many pumps had begun before it.
  std::size_t pumpsBefore = 0;
};

// A deterministic platform for tests: a virtual millisecond clock that only
// sleep() advances, a scripted far end of the serial line, and a window whose
// captions, timer, message boxes and progress records are recorded. Handlers run only inside
// doEvents() and boxes that stay open, which raise serial notifications as
// WindowServices says.
class SimPlatform final : public SerialControl,
                          public WindowServices,
                          private NotificationQueue::Backend {
 public:
  // startTick is what timeGetTime() reads at virtual time 0, so a test can put
  // the counter's wrap-around wherever it likes.
  explicit SimPlatform(std::uint32_t startTick = 0);

  // Creates the window and raises Form_Load. Returns the exit status once the
  // program has ended, or nullopt when Form_Load returned without ending it.
  std::optional<int> run(FormEvents& form, const FormLayout& layout);
  // For tests that drive handlers without a Form_Load.
  void attach(FormEvents& form) { form_ = &form; }

  // --- The script. Times are virtual milliseconds since the start. ---
  // The far end writes bytes. The next pump hands them over together with
  // everything else that has arrived by then, in one receive notification.
  void deliverAt(std::uint64_t atMs, std::string bytes);
  void lineErrorAt(std::uint64_t atMs, int code);
  void closeWindowAt(std::uint64_t atMs);
  // Called on every Output() to an open port, after it has been recorded; it may schedule replies.
  void onOutput(std::function<void(std::string_view bytes)> responder);
  // Bytes the driver already holds when the port is next opened.
  void staleAtOpen(std::string bytes) { staleAtOpen_ = std::move(bytes); }
  // The next open fails: the report is shown and the program ends with status 2.
  void failOpen(std::string report);
  void setTimeLimit(std::uint64_t ms) { timeLimitMs_ = ms; }
  // The process is stopped for forMs when the clock reaches atMs (suspend, swap,
  // a closed lid): the sleep that reaches atMs returns that much later. The far
  // end goes on meanwhile.
  void stallAt(std::uint64_t atMs, std::uint64_t forMs);
  // A box opened before atMs stays open until the clock reaches atMs, as if
  // left on the screen: the far end goes on, and notifications and Timer1 are
  // raised as they come meanwhile. Nested boxes close together, the innermost
  // first. By default every box is dismissed at once.
  void boxesStayOpenUntil(std::uint64_t atMs) { boxesOpenUntilMs_ = atMs; }

  // --- Observations. ---
  std::uint64_t now() const { return nowMs_; }
  const std::vector<OutputRecord>& outputs() const { return outputs_; }
  std::string written() const;
  const std::vector<MessageBoxRecord>& messageBoxes() const { return boxes_; }
  int mostBoxesOpen() const { return mostBoxesOpen_; }
  const std::vector<CountedErrors>& countedErrors() const { return countedErrors_; }
  // Every record showProgress was given, equal ones too.
  const std::vector<ProgressRecord>& progress() const { return progress_; }
  const std::string& caption(Label label) const;
  const FormLayout& layout() const { return layout_; }
  bool visible() const { return visible_; }
  bool timer1Enabled() const { return timerEnabled_; }
  int commPort() const { return commPort_; }
  const std::string& settings() const { return settings_; }
  int inputMode() const { return inputMode_; }
  int openCount() const { return openCount_; }
  int closeCount() const { return closeCount_; }

  // SerialControl
  void setCommPort(int port) override { commPort_ = port; }
  void setSettings(std::string_view settings) override { settings_ = settings; }
  void setInputMode(int mode) override { inputMode_ = mode; }
  void setInputLen(int len) override { inputLen_ = len; }
  bool portOpen() const override { return open_; }
  void setPortOpen(bool open) override;
  int inBufferCount() override { return static_cast<int>(inBuffer_.size()); }
  std::string input() override;
  void output(std::string_view bytes) override;
  int commEvent() const override { return commEvent_; }

  // WindowServices
  void show() override { visible_ = true; }
  void setCaption(Label label, std::string_view text) override;
  void setTimer1Enabled(bool enabled) override;
  void showProgress(const RouteProgress& progress) override;
  void messageBox(std::string_view prompt, std::string_view title = {}) override;
  void doEvents() override;
  [[noreturn]] void endProgram(int status) override;
  void sleep(std::uint32_t ms) override;
  std::uint32_t timeGetTime() override;

 private:
  enum class Kind { Bytes, LineError, CloseWindow, Stall };
  struct Event {
    std::uint64_t atMs;
    std::uint64_t seq;
    Kind kind;
    std::string bytes;
    int code = 0;
    bool operator>(const Event& other) const {
      return atMs != other.atMs ? atMs > other.atMs : seq > other.seq;
    }
  };

  // Events by the time they fall due, in the order scheduled among equals.
  // Taken out by move: a delivery's bytes are never copied on the way.
  class Queue {
   public:
    bool empty() const { return heap_.empty(); }
    const Event& top() const { return heap_.front(); }
    void push(Event event);
    Event pop();

   private:
    std::vector<Event> heap_;
  };

  void schedule(Queue& queue, std::uint64_t atMs, Kind kind, std::string bytes = {}, int code = 0);
  // What the far end has written by now goes to the driver and the queue.
  void takeArrivals();
  bool tickTimer1IfDue();
  // Runs the open box's loop on the virtual clock until untilMs.
  void keepBoxOpen(std::uint64_t untilMs);

  // NotificationQueue::Backend
  void raiseComm(int code) override;
  bool receivedBytesWaiting() override { return open_ && !inBuffer_.empty(); }
  // The simulated line is never lost.
  void raiseLineLost() override {}
  // Nothing runs between pumps here: boxes dispatch in their own loop.
  void wake() override {}
  void lineErrorsCounted(int code, int count) override;

  FormEvents* form_ = nullptr;
  FormLayout layout_;
  std::uint32_t startTick_;
  std::uint64_t nowMs_ = 0;
  std::uint64_t timeLimitMs_ = 24ull * 60 * 60 * 1000;
  std::uint64_t seq_ = 0;
  // Far-end writes and line errors; window closes; stalls of the process.
  Queue serialEvents_;
  Queue windowEvents_;
  Queue stalls_;

  bool visible_ = false;
  std::string captions_[2];
  bool timerEnabled_ = false;
  std::uint64_t timerDueMs_ = 0;
  std::vector<MessageBoxRecord> boxes_;
  std::uint64_t boxesOpenUntilMs_ = 0;
  int boxesOpen_ = 0;
  int mostBoxesOpen_ = 0;
  std::vector<CountedErrors> countedErrors_;
  std::vector<ProgressRecord> progress_;
  std::size_t pumps_ = 0;

  int commPort_ = 1;
  std::string settings_;
  int inputMode_ = 0;
  int inputLen_ = 0;
  bool open_ = false;
  int openCount_ = 0;
  int closeCount_ = 0;
  std::optional<std::string> openFailure_;
  std::string staleAtOpen_;
  std::string inBuffer_;
  int commEvent_ = 0;
  std::vector<OutputRecord> outputs_;
  std::function<void(std::string_view)> responder_;
  NotificationQueue notifications_{*this};
};

}  // namespace platform::sim
