#include "app/form1.h"

#include "app/play_lists.h"
#include "platform/exit_status.h"

namespace app {
namespace {

constexpr int pixels(int twips) {
  return twips / kTwipsPerPixel;
}

}  // namespace

Form1::Form1(platform::WindowServices& window, platform::SerialControl& MSComm1)
    : window_(window), MSComm1_(MSComm1), link_(state_, window, MSComm1) {}

platform::FormLayout Form1::layout() {
  platform::FormLayout layout;
  layout.caption = "Form1 of Tavrel";
  layout.clientWidth = pixels(6240);
  layout.clientHeight = pixels(2010);
  layout.label1 = {pixels(360), pixels(240), pixels(1695), pixels(495)};
  layout.label2 = {pixels(240), pixels(960), pixels(4335), pixels(375)};
  layout.label1Caption = "Label1";
  layout.label2Caption = "Label2";
  layout.timer1IntervalMs = kTimer1IntervalMs;
  return layout;
}

void Form1::pumpAndSleep() {
  window_.doEvents();
  window_.sleep(boardlink::kPollMs);
}

void Form1::showProgress(int stop, platform::RoutePhase phase, std::string_view playList) {
  window_.showProgress({stop, kStopCount, phase, std::string(playList)});
}

void Form1::Form_Load() {
  using platform::RoutePhase;
  window_.show();
  link_.Inizialize_sva7();
  window_.setTimer1Enabled(true);
  showProgress(0, RoutePhase::Guidance, kGuidanceList);
  link_.Play_list(kGuidanceList);
  showProgress(0, RoutePhase::WaitingForSensor1);
  Wait_sensor1();
  for (int stop = 1; stop <= kStopCount; ++stop) {
    showProgress(stop, RoutePhase::Announcing, stopPlayList(stop));
    link_.Play_list(stopPlayList(stop));
    showProgress(stop, RoutePhase::WaitingForSensor1);
    // Sensor 1 goes on to the next stop; sensor 2 asks for a stop first.
    for (;;) {
      pumpAndSleep();
      if (state_.Sensor1) {
        window_.doEvents();
        break;
      }
      if (state_.Sensor2) {
        showProgress(stop, RoutePhase::StopRequested, kStopRequestList);
        link_.Play_list(kStopRequestList);
        showProgress(stop, RoutePhase::WaitingForSensor1);
        window_.doEvents();
        Wait_sensor1();
        break;
      }
    }
  }
  showProgress(kStopCount, RoutePhase::RouteDone);
  window_.endProgram(platform::exit_status::kDone);
}

void Form1::Wait_sensor1() {
  do {
    pumpAndSleep();
  } while (!state_.Sensor1);
  window_.doEvents();
}

void Form1::Timer1_Timer() {
  state_.Sensor1 = (state_.SensorValue & 0x01) != 0;
  state_.Sensor2 = (state_.SensorValue & 0x02) != 0;
}

void Form1::Form_Unload() {
  if (MSComm1_.portOpen()) {
    MSComm1_.setPortOpen(false);
  }
  window_.endProgram(platform::exit_status::kDone);
}

}  // namespace app
