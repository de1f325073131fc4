#include "app/form1.h"

#include "app/play_lists.h"
#include "platform/api/exit_status.h"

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

// A playback can end within a few milliseconds of its command (a short or
// missing file, a board that sends any line after the "+"). The last sample
// may then still hold the press that started this announcement, let go at
// the command: it must not start the next one. Nor may a sample taken before
// the board's report of that release could have come: the command takes
// milliseconds on the line and the board its time to act on it, and it
// reports the release before or with its "+". So only a sample taken once the
// play was accepted counts. Play_list writes before it pumps, so no sample
// falls between clearing the flag and the command.
void Form1::announce(int stop, platform::RoutePhase phase, std::string_view list) {
  showProgress(stop, phase, list);
  sampledSinceAccepted_ = false;
  link_.Play_list(list);
  showProgress(stop, platform::RoutePhase::WaitingForSensor1);
}

void Form1::Form_Load() {
  using platform::RoutePhase;
  window_.show();
  link_.Inizialize_sva7();
  window_.setTimer1Enabled(true);
  announce(0, RoutePhase::Guidance, kGuidanceList);
  Wait_sensor1();
  for (int stop = 1; stop <= kStopCount; ++stop) {
    announce(stop, RoutePhase::Announcing, stopPlayList(stop));
    // Sensor 1 goes on to the next stop; sensor 2 asks for a stop first.
    for (;;) {
      pumpAndSleep();
      if (!sampledSinceAccepted_) {
        continue;
      }
      if (state_.Sensor1) {
        window_.doEvents();
        break;
      }
      if (state_.Sensor2) {
        announce(stop, RoutePhase::StopRequested, kStopRequestList);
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
  } while (!(sampledSinceAccepted_ && state_.Sensor1));
  window_.doEvents();
}

void Form1::Timer1_Timer() {
  state_.Sensor1 = (state_.SensorValue & 0x01) != 0;
  state_.Sensor2 = (state_.SensorValue & 0x02) != 0;
  if (link_.playAccepted()) {
    sampledSinceAccepted_ = true;
  }
}

void Form1::Form_Unload() {
  if (MSComm1_.portOpen()) {
    MSComm1_.setPortOpen(false);
  }
  window_.endProgram(platform::exit_status::kDone);
}

}  // namespace app
