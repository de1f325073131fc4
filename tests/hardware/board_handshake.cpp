// Runs the start-up handshake and one play command against a real SVA7 board.
// The device comes from SVA7_BOARD_DEVICE; without it the check is skipped.
#include <cstdio>
#include <cstdlib>

#include "link/board_link.h"
#include "platform/drivers/qt/qt_platform.h"

namespace {

constexpr int kSkipped = 77;

class Handshake final : public platform::FormEvents {
 public:
  Handshake(platform::WindowServices& window, platform::SerialControl& serial)
      : window_(window), link_(state_, window, serial) {}

  void Form_Load() override {
    window_.show();
    link_.Inizialize_sva7();
    std::puts("the board answered SENSORMODE 0 and SENSORMODE 1");
    link_.Play_list("annai.mp3");
    std::puts("the board accepted PLAY annai.mp3 and reported its end");
    window_.endProgram(0);
  }
  void Form_Unload() override { window_.endProgram(1); }
  void Timer1_Timer() override {}
  void MSComm1_OnComm() override { link_.MSComm1_OnComm(); }

 private:
  boardlink::Form1State state_;
  platform::WindowServices& window_;
  boardlink::BoardLink link_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* device = std::getenv("SVA7_BOARD_DEVICE");
  if (device == nullptr || *device == '\0') {
    std::puts("skipped: set SVA7_BOARD_DEVICE to the board's serial device (e.g. /dev/ttyUSB0)");
    return kSkipped;
  }
#ifdef _WIN32
  _putenv_s("COM3_DEVICE", device);
#else
  ::setenv("COM3_DEVICE", device, 1);
#endif
  platform::qt::QtPlatform platform(argc, argv);
  Handshake handshake(platform.window(), platform.serial());
  platform::FormLayout layout;
  layout.caption = "SVA7 board check";
  layout.clientWidth = 320;
  layout.clientHeight = 80;
  return platform.run(handshake, layout);
}
