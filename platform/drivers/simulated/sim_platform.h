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
#include "platform/drivers/simulated/sim_line.h"
#include "platform/drivers/simulated/sim_window.h"
#include "platform/drivers/simulated/virtual_time.h"
#include "platform/host/form_host.h"
#include "platform/host/ms_comm.h"

namespace platform::sim {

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

// A deterministic platform for tests: the host core (FormHost, MSComm) that
// ships, over a simulated line and window on a virtual millisecond clock that
// only sleep() and open boxes advance. The far end of the line is scripted,
// and the window's captions, timer, message boxes and progress records are
// recorded. Handlers run only inside doEvents() and boxes that stay open,
// which raise serial notifications as WindowServices says.
class SimPlatform final : public SerialControl, public WindowServices {
 public:
  // startTick is what timeGetTime() reads at virtual time 0, so a test can put
  // the counter's wrap-around wherever it likes.
  explicit SimPlatform(std::uint32_t startTick = 0);

  // Creates the window and raises Form_Load. Returns the exit status once the
  // program has ended, or nullopt when Form_Load returned without ending it.
  std::optional<int> run(FormEvents& form, const FormLayout& layout);
  // For tests that drive handlers without a Form_Load.
  void attach(FormEvents& form);

  // --- The script. Times are virtual milliseconds since the start. ---
  // The far end writes bytes. The next pump hands them over together with
  // everything else that has arrived by then, in one receive notification.
  void deliverAt(std::uint64_t atMs, std::string bytes) { line_.deliverAt(atMs, std::move(bytes)); }
  void lineErrorAt(std::uint64_t atMs, int code) { line_.lineErrorAt(atMs, code); }
  // The far end hangs up: the next pump reports the lost line (status 3).
  void loseLineAt(std::uint64_t atMs) { line_.loseAt(atMs); }
  // The user closes the window. While boxes are open they are dismissed
  // first, and the close follows.
  void closeWindowAt(std::uint64_t atMs) { window_.closeWindowAt(atMs); }
  // Called on every Output() to an open port, after it has been recorded; it may schedule replies.
  // Each box as its copy on standard error reads (the title, the text, what it means).
  void copyBoxesTo(std::function<void(std::string_view)> copy) {
    host_.copyBoxesTo(std::move(copy));
  }
  void onOutput(std::function<void(std::string_view bytes)> responder) {
    line_.onOutput(std::move(responder));
  }
  // Bytes the driver already holds when the port is next opened.
  void staleAtOpen(std::string bytes) { line_.staleAtOpen(std::move(bytes)); }
  // The next open fails: the report is shown and the program ends with status 2.
  void failOpen(std::string report) { line_.failOpen(std::move(report)); }
  void setTimeLimit(std::uint64_t ms) { window_.setTimeLimit(ms); }
  // The process is stopped for forMs when the clock reaches atMs (suspend, swap,
  // a closed lid): the sleep that reaches atMs returns that much later. The far
  // end goes on meanwhile.
  void stallAt(std::uint64_t atMs, std::uint64_t forMs) { window_.stallAt(atMs, forMs); }
  // A box opened before atMs stays open until the clock reaches atMs, as if
  // left on the screen: the far end goes on, and notifications and Timer1 are
  // raised as they come meanwhile. Nested boxes close together, the innermost
  // first. By default every box is dismissed at once.
  void boxesStayOpenUntil(std::uint64_t atMs) { window_.boxesStayOpenUntil(atMs); }
  // The process is asked to stop (SIGTERM and the like) now.
  void stopRequest(int signal) { host_.unloadForSignal(signal); }
  // The process is asked to stop at atMs: the next pump tells it, after the
  // line's notifications, unless a line lost meanwhile is waiting, which the
  // stop then wins over.
  void stopRequestAt(std::uint64_t atMs, int signal) { window_.stopRequestAt(atMs, signal); }

  // --- Observations. ---
  std::uint64_t now() const { return clock_.nowMs; }
  const std::vector<OutputRecord>& outputs() const { return line_.outputs(); }
  std::string written() const;
  const std::vector<MessageBoxRecord>& messageBoxes() const { return boxes_; }
  int mostBoxesOpen() const { return window_.mostBoxesOpen(); }
  const std::vector<CountedErrors>& countedErrors() const { return countedErrors_; }
  // Every record showProgress was given, equal ones too.
  const std::vector<ProgressRecord>& progress() const { return progress_; }
  const std::string& caption(Label label) const { return window_.caption(label); }
  const FormLayout& layout() const { return window_.layout(); }
  bool visible() const { return window_.visible(); }
  bool timer1Enabled() const { return host_.timer1Enabled(); }
  int commPort() const { return comm_.commPort(); }
  const std::string& settings() const { return comm_.settingsGiven(); }
  int inputMode() const { return comm_.inputMode(); }
  int openCount() const { return line_.openCount(); }
  int closeCount() const { return line_.closeCount(); }
  int notificationsQueued() const { return comm_.notificationsQueued(); }

  // SerialControl, by the host core.
  void setCommPort(int port) override { comm_.setCommPort(port); }
  void setSettings(std::string_view settings) override { comm_.setSettings(settings); }
  void setInputMode(int mode) override { comm_.setInputMode(mode); }
  void setInputLen(int len) override { comm_.setInputLen(len); }
  bool portOpen() const override { return comm_.portOpen(); }
  void setPortOpen(bool open) override { comm_.setPortOpen(open); }
  int inBufferCount() override { return comm_.inBufferCount(); }
  std::string input() override { return comm_.input(); }
  void output(std::string_view bytes) override { comm_.output(bytes); }
  int commEvent() const override { return comm_.commEvent(); }

  // WindowServices, by the host core; boxes and progress are recorded first.
  void show() override { host_.show(); }
  void setCaption(Label label, std::string_view text) override { host_.setCaption(label, text); }
  void setTimer1Enabled(bool enabled) override { host_.setTimer1Enabled(enabled); }
  void showProgress(const RouteProgress& progress) override;
  void messageBox(std::string_view prompt, std::string_view title = {}) override;
  void doEvents() override {
    ++clock_.pumps;
    host_.doEvents();
  }
  [[noreturn]] void endProgram(int status) override { host_.endProgram(status); }
  void sleep(std::uint32_t ms) override { host_.sleep(ms); }
  std::uint32_t timeGetTime() override { return host_.timeGetTime(); }

 private:
  VirtualClock clock_;
  SimLine line_{clock_};
  SimWindow window_;
  MSComm comm_{line_};
  FormHost host_{window_, comm_};
  std::vector<MessageBoxRecord> boxes_;
  std::vector<CountedErrors> countedErrors_;
  std::vector<ProgressRecord> progress_;
};

}  // namespace platform::sim
