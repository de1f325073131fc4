#include <cstdio>
#include <string>
#include <string_view>

#include "app/form1.h"
#include "link/wire_protocol.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/serial_device.h"
#include "version.h"

namespace {

constexpr int kExitUsage = 2;

void printUsage(std::FILE* out) {
  const std::string device = platform::serialDeviceForPort(boardlink::wire::kCommPort);
  std::fprintf(out,
               "usage: route-announcer [--help | --version]\n"
               "\n"
               "Announces a bus route on an SVA7 board on serial port 3 (38400 baud, 8N1).\n"
               "Port 3 is the device named by the environment variable COM3_DEVICE when it\n"
               "is set, else /dev/ttyS2 (COM3 on Windows).\n"
               "Port 3 is now: %s\n"
               "ROUTE_ANNOUNCER_TRACE=FILE writes a trace of the line to FILE.\n"
               "\n"
               "Exit status: 0 route done or window closed, 1 the board failed, 2 the port\n"
               "could not be opened (or no display, or a usage error), 3 the line was lost.\n",
               device.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // A stop request may come in the first milliseconds, while the toolkit
  // loads and connects to the display.
  platform::qt::QtPlatform::catchStopSignals();
  if (argc > 1) {
    const std::string_view first = argv[1];
    const bool help = first == "--help" || first == "-h";
    const bool version = first == "--version";
    if (argc == 2 && help) {
      printUsage(stdout);
      return 0;
    }
    if (argc == 2 && version) {
      std::printf("route-announcer %s\n", project::kVersion);
      return 0;
    }
    // Name the first argument that has no place: with --help or --version, the one after it.
    const char* unexpected = help || version ? argv[2] : argv[1];
    std::fprintf(stderr, "route-announcer: unexpected argument \"%s\"\n", unexpected);
    printUsage(stderr);
    return kExitUsage;
  }
  if (const std::string problem = platform::qt::QtPlatform::cannotStart(); !problem.empty()) {
    std::fprintf(stderr, "route-announcer: %s\n", problem.c_str());
    return platform::qt::QtPlatform::kExitCannotStart;
  }
  platform::qt::QtPlatform platform(argc, argv);
  app::Form1 form(platform.window(), platform.serial());
  return platform.run(form, app::Form1::layout());
}
