#include <cstdio>
#include <cstring>
#include <string>

#include "app/form1.h"
#include "link/wire_protocol.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/serial_device.h"

namespace {

constexpr int kExitUsage = 2;

void printUsage(std::FILE* out) {
  const std::string device = platform::serialDeviceForPort(boardlink::wire::kCommPort);
  std::fprintf(out,
               "usage: route-announcer\n"
               "\n"
               "Announces a bus route on an SVA7 board on serial port 3 (38400 baud, 8N1).\n"
               "Takes no arguments. Port 3 is the device named by the environment variable\n"
               "COM3_DEVICE when it is set, else /dev/ttyS2 (COM3 on Windows).\n"
               "Port 3 is now: %s\n",
               device.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    printUsage(help ? stdout : stderr);
    return help ? 0 : kExitUsage;
  }
  platform::qt::QtPlatform platform(argc, argv);
  app::Form1 form(platform.window(), platform.serial());
  return platform.run(form, app::Form1::layout());
}
