#pragma once

#include <string_view>

#include "link/board_link.h"
#include "link/form1_state.h"
#include "platform/api/serial_control.h"
#include "platform/api/window_services.h"

namespace app {

inline constexpr int kTwipsPerPixel = 15;
inline constexpr int kTimer1IntervalMs = 50;

// The program's one window. Its Load handler runs the whole route: board
// start-up, the guidance, then each stop (app/play_lists.h), announced and
// followed by a wait for sensor 1 (or sensor 2, which first plays its file).
class Form1 final : public platform::FormEvents {
 public:
  Form1(platform::WindowServices& window, platform::SerialControl& MSComm1);

  // Caption, size and labels of the window as it is created.
  static platform::FormLayout layout();

  // Does not return: ends the program with status 0 after the last stop, or
  // with status 1 inside the board link when the board fails.
  void Form_Load() override;
  // Closes the port and ends the program with status 0.
  void Form_Unload() override;
  // Copies bits 0 and 1 of SensorValue into Sensor1 and Sensor2, a sample
  // that may now move the route on.
  void Timer1_Timer() override;
  void MSComm1_OnComm() override { link_.MSComm1_OnComm(); }

 private:
  // Play_list, after which only a sample of Timer1's taken since the board
  // accepted the command may move the route on. The passenger display is told
  // what plays (as `phase` of `stop`) and then that the route waits for a sensor.
  void announce(int stop, platform::RoutePhase phase, std::string_view list);
  // Waits until a sample taken since the last announcement was accepted has
  // sensor 1 on.
  void Wait_sensor1();
  void pumpAndSleep();
  // What the route does now, for the platform's passenger display.
  void showProgress(int stop, platform::RoutePhase phase, std::string_view playList = {});

  boardlink::Form1State state_;
  platform::WindowServices& window_;
  platform::SerialControl& MSComm1_;
  boardlink::BoardLink link_;
  // Timer1 has sampled the sensors since the last announcement was accepted.
  bool sampledSinceAccepted_ = false;
};

}  // namespace app
