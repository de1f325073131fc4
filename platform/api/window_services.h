#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Handlers of the one window, raised by the platform on the window thread.
// Apart from Form_Load, they run only while events are pumped or a message box
// is open, and they may nest inside each other.
class FormEvents {
 public:
  // Raised once at start, before the window is visible.
  virtual void Form_Load() = 0;
  // Raised when the user closes the window (or the process is asked to stop).
  virtual void Form_Unload() = 0;
  virtual void Timer1_Timer() = 0;
  virtual void MSComm1_OnComm() = 0;

  virtual ~FormEvents() = default;
};

struct PixelRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// What the window looks like when it is created. Texts are UTF-8.
struct FormLayout {
  std::string caption;
  int clientWidth = 0;
  int clientHeight = 0;
  PixelRect label1;
  PixelRect label2;
  std::string label1Caption;
  std::string label2Caption;
  int timer1IntervalMs = 0;
};

enum class Label { Label1, Label2 };

// What the route is doing, for the passenger display.
enum class RoutePhase {
  StartingUp,         // before the first record: the board is being started
  Guidance,           // the guidance plays
  Announcing,         // a stop's list plays
  WaitingForSensor1,  // playback has ended; waiting for a sensor
  StopRequested,      // sensor 2 came: "tomari.mp3" plays
  RouteDone,          // the last stop is done; the program ends
};

// One step of the route, as plain data. Texts are UTF-8.
struct RouteProgress {
  int stop = 0;       // 0 during the guidance, else 1 to stopCount
  int stopCount = 0;  // stops on the route
  RoutePhase phase = RoutePhase::StartingUp;
  std::string playList;  // the list being played, as the PLAY names it; empty when none plays
  friend bool operator==(const RouteProgress&, const RouteProgress&) = default;
};

// Window, timer and event services. Texts are UTF-8.
class WindowServices {
 public:
  // Makes the window visible; returns at once.
  virtual void show() = 0;
  virtual void setCaption(Label label, std::string_view text) = 0;
  // While enabled, Timer1_Timer is raised every interval from when it was
  // enabled, by the first pump at or after each point (see timer_grid.h).
  virtual void setTimer1Enabled(bool enabled) = 0;
  // Tells the passenger display what the route is doing. Never pumps events
  // and never waits: it returns at once, and the display is drawn at the next
  // pump. Does nothing when there is no display.
  virtual void showProgress(const RouteProgress& progress) = 0;
  // Modal box with the critical icon and one OK button; an empty title means the
  // application's title. Returns when dismissed; events keep being dispatched
  // meanwhile, so handlers can run inside it.
  virtual void messageBox(std::string_view prompt, std::string_view title = {}) = 0;
  // Pumps events: dispatches what is pending to its handler, then returns.
  // Serial notifications follow one rule on every backend:
  //  - A pump raises them at its start, for what has arrived by then: each line
  //    error code once, in the order noticed, then at most one receive
  //    notification, whose Input() returns every byte received so far, however
  //    many writes of the far end they came in.
  //  - What arrives after that, while this pump's handlers and window events
  //    run, is raised by the next pump, which may be one nested in a handler.
  //  - Then the window's events and Timer1 are dispatched.
  // A message box raises notifications as they come, while it is open, but
  // never the line error whose own box it is: more of that kind are counted,
  // not shown, until it is closed (platform/host/notification_queue.h).
  virtual void doEvents() = 0;
  // Ends the program at once: no further handler runs, the serial port is released.
  [[noreturn]] virtual void endProgram(int status) = 0;
  virtual void sleep(std::uint32_t ms) = 0;
  // Millisecond tick counter that wraps to 0 after 2^32 - 1.
  virtual std::uint32_t timeGetTime() = 0;

  virtual ~WindowServices() = default;
};

}  // namespace platform
