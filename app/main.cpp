#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/form1.h"
#include "link/wire_protocol.h"
#include "version.h"

#ifdef ROUTE_ANNOUNCER_WIN32
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_platform.h"
#else
#include "platform/qt/qt_platform.h"
#include "platform/qt/serial_device.h"
#endif

namespace {

constexpr int kExitUsage = 2;
// What handleArguments returns when the route is to run.
constexpr int kRunRoute = -1;

std::string portDevice() {
#ifdef ROUTE_ANNOUNCER_WIN32
  return platform::win32::Win32Platform::portName(boardlink::wire::kCommPort);
#else
  return platform::serialDeviceForPort(boardlink::wire::kCommPort);
#endif
}

void printUsage(std::FILE* out) {
  const std::string device = portDevice();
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

// --help, --version or a usage error; kRunRoute when there are no arguments.
// args[0] is the program.
int handleArguments(const std::vector<std::string>& args) {
  if (args.size() <= 1) {
    return kRunRoute;
  }
  const std::string_view first = args[1];
  const bool help = first == "--help" || first == "-h";
  const bool version = first == "--version";
  if (args.size() == 2 && help) {
    printUsage(stdout);
    return 0;
  }
  if (args.size() == 2 && version) {
    std::printf("route-announcer %s\n", project::kVersion);
    return 0;
  }
  // Name the first argument that has no place: with --help or --version, the one after it.
  const std::string& unexpected = help || version ? args[2] : args[1];
  std::fprintf(stderr, "route-announcer: unexpected argument \"%s\"\n", unexpected.c_str());
  printUsage(stderr);
  return kExitUsage;
}

}  // namespace

#ifdef ROUTE_ANNOUNCER_WIN32

// The arguments come as UTF-16 and are handled as UTF-8, as everything after them is.
int wmain(int argc, wchar_t** argv) {
  platform::win32::Win32Platform::attachStandardStreams();
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    args.push_back(platform::win32::toUtf8(argv[i]));
  }
  if (const int status = handleArguments(args); status != kRunRoute) {
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
  }
  platform::win32::Win32Platform platform;
  app::Form1 form(platform.window(), platform.serial());
  return platform.run(form, app::Form1::layout());
}

#else

int main(int argc, char** argv) {
  if (const int status = handleArguments(std::vector<std::string>(argv, argv + argc));
      status != kRunRoute) {
    return status;
  }
  if (const std::string problem = platform::qt::QtPlatform::cannotStart(); !problem.empty()) {
    std::fprintf(stderr, "route-announcer: %s\n", problem.c_str());
    return platform::qt::QtPlatform::kExitCannotStart;
  }
  platform::qt::QtPlatform platform(argc, argv);
  app::Form1 form(platform.window(), platform.serial());
  return platform.run(form, app::Form1::layout());
}

#endif
