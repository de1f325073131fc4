// Runs the start-up handshake and one play command against a real SVA7 board.
// The device comes from SVA7_BOARD_DEVICE; without it the check is skipped.
// It needs no display: its window is offscreen unless QT_QPA_PLATFORM says
// otherwise, and so are the boxes of a failure, which go to standard error.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/text.h"
#include "link/board_link.h"
#include "platform/drivers/qt/qt_platform.h"
#include "platform/host/serial_device.h"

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

// Why the device cannot be the board, in words that name SVA7_BOARD_DEVICE (the program's own
// report would tell the user to set COM3_DEVICE, which the check sets itself); empty when it
// can be tried.
std::string deviceProblem(const std::string& device) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(device, error);
  const std::string named = "SVA7_BOARD_DEVICE names " + platform::text::quotedPath(device);
  const std::string advice =
      "Set SVA7_BOARD_DEVICE to the board's serial device: ls -l /dev/serial/by-id/ lists the "
      "USB serial adapters.";
  if (!std::filesystem::exists(status)) {
    const std::string meant = platform::deviceMeant(device);
    return named + ", which does not exist" +
           (meant.empty() ? "." : "; did you mean " + platform::text::quotedPath(meant) + "?") +
           "\n" + advice;
  }
  if (!std::filesystem::is_character_file(status)) {
    return named + ", which is not a serial port (not a character device).\n" + advice;
  }
  return {};
}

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
  if (const std::string problem = deviceProblem(device); !problem.empty()) {
    std::fprintf(stderr, "hardware check: %s\n", problem.c_str());
    return 1;
  }
  ::setenv("COM3_DEVICE", device, 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
  platform::qt::QtPlatform platform(argc, argv);
  Handshake handshake(platform.window(), platform.serial());
  platform::FormLayout layout;
  layout.caption = "SVA7 board check";
  layout.clientWidth = 320;
  layout.clientHeight = 80;
  return platform.run(handshake, layout);
}
