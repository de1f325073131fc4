#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/form1.h"
#include "common/text.h"
#include "i18n/catalog.h"
#include "link/wire_protocol.h"
#include "platform/api/exit_status.h"
#include "platform/host/serial_device.h"
#include "version.h"

#ifdef ROUTE_ANNOUNCER_WIN32
#include "platform/drivers/win32/win32_platform.h"
#include "platform/os/windows/wide_text.h"
#else
#include "platform/drivers/qt/qt_platform.h"
#endif

namespace {

constexpr std::string_view kDisplayOption = "--passenger-display";

// The screen that --passenger-display[=SCREEN] names, empty for none; nullopt
// when the argument is not that option.
std::optional<std::string_view> passengerDisplayScreen(std::string_view argument) {
  if (argument == kDisplayOption) {
    return std::string_view{};
  }
  if (argument.size() > kDisplayOption.size() + 1 && argument.starts_with(kDisplayOption) &&
      argument[kDisplayOption.size()] == '=') {
    return argument.substr(kDisplayOption.size() + 1);
  }
  return std::nullopt;
}

// What SCREEN may be and which device port 3 is by default.
#ifdef ROUTE_ANNOUNCER_WIN32
// Windows numbers its monitors; the names it gives them (\\.\DISPLAY1) are no help to a user.
constexpr const char* kScreenAndPortHelp = i18n::markText(
    // TRANSLATORS: the option, the variable and SCREEN stay as they are.
    "--passenger-display opens a second window beside the first that shows the\n"
    "audience the stop and what is being announced; with =SCREEN (a screen's\n"
    "number, from 1) it is full screen there. F11 switches full screen.\n"
    "Port 3 is the device named by the environment variable COM3_DEVICE when it\n"
    "is set (a port name: COM7, \\\\.\\COM12), else COM3.\n");
#else
constexpr const char* kScreenAndPortHelp = i18n::markText(
    // TRANSLATORS: the option, the variable and SCREEN stay as they are.
    "--passenger-display opens a second window beside the first that shows the\n"
    "audience the stop and what is being announced; with =SCREEN (a number from\n"
    "1, or a screen's name) it is full screen there. F11 switches full screen.\n"
    "Port 3 is the device named by the environment variable COM3_DEVICE when it\n"
    "is set, else /dev/ttyS2 (COM3 on Windows).\n");
#endif

std::string usageText() {
  const int port = boardlink::wire::kCommPort;
  const std::string device = platform::text::quotedPath(platform::serialDevicePathForPort(port));
  const std::string meant = platform::deviceMeant(platform::serialDeviceForPort(port));
  std::string text = i18n::tr(
      // TRANSLATORS: the options and SCREEN stay as they are.
      "usage: route-announcer [--help | --version | --passenger-display[=SCREEN]]\n");
  text += "\n";
  text += i18n::tr("Announces a bus route on an SVA7 board on serial port 3 (38400 baud, 8N1).\n");
  text += i18n::tr(kScreenAndPortHelp);
  text += meant.empty() ? i18n::trFormat("Port 3 is now: %s\n", {device})
                        // TRANSLATORS: the second device is the one in /dev by the first's name.
                        : i18n::trFormat("Port 3 is now: %s (did you mean %s?)\n",
                                         {device, platform::text::quotedPath(meant)});
  text += i18n::tr(
      // TRANSLATORS: ROUTE_ANNOUNCER_TRACE=FILE stays as it is.
      "ROUTE_ANNOUNCER_TRACE=FILE writes a trace of the line to FILE.\n");
  text += "\n";
  text += i18n::tr(
      "Exit status: 0 route done or window closed, 1 the board failed, 2 the port\n"
      "could not be opened (or no display, or a usage error), 3 the line was lost.\n");
  return text;
}

// Shows text to the user: standard output, or standard error for a usage
// error. On Windows, where no console may be there to show it, see
// Win32Platform::tell.
void tell(const std::string& text, bool error) {
#ifdef ROUTE_ANNOUNCER_WIN32
  platform::win32::Win32Platform::tell(text, error);
#else
  std::fputs(text.c_str(), error ? stderr : stdout);
#endif
}

// What the command line asks for. args[0] is the program.
struct Arguments {
  // The status to end with at once (--help, --version, a usage error);
  // nullopt when the route is to run.
  std::optional<int> endWith;
  // --passenger-display's screen (empty: the display on no screen of its own).
  std::optional<std::string> displayScreen;
};

Arguments handleArguments(const std::vector<std::string>& args) {
  Arguments arguments;
  if (args.size() == 2) {
    if (const auto screen = passengerDisplayScreen(args[1])) {
      arguments.displayScreen = std::string(*screen);
      return arguments;
    }
  }
  if (args.size() <= 1) {
    return arguments;
  }
  const std::string_view first = args[1];
#ifdef ROUTE_ANNOUNCER_WIN32
  // What every Windows command takes for its help.
  const bool help = first == "--help" || first == "-h" || first == "/?";
#else
  const bool help = first == "--help" || first == "-h";
#endif
  const bool version = first == "--version";
  if (args.size() == 2 && help) {
    tell(usageText(), false);
    arguments.endWith = platform::exit_status::kDone;
    return arguments;
  }
  if (args.size() == 2 && version) {
    tell(std::string("route-announcer ") + project::kVersion + "\n", false);
    arguments.endWith = platform::exit_status::kDone;
    return arguments;
  }
  // Name the first argument that has no place: after an option, the one after it.
  const bool option = help || version || passengerDisplayScreen(first);
  const std::string& unexpected = option ? args[2] : args[1];
  tell(i18n::trFormat("route-announcer: unexpected argument \"%s\"\n", {unexpected}) + usageText(),
       true);
  arguments.endWith = platform::exit_status::kPortOrArguments;
  return arguments;
}

// Opens the passenger display where it was asked for, then runs the route on
// the backend's window and port until the program ends.
template <typename Backend>
int runRoute(Backend& backend, const Arguments& arguments) {
  if (arguments.displayScreen) {
    if (const std::string problem = backend.addPassengerDisplay(*arguments.displayScreen);
        !problem.empty()) {
      tell("route-announcer: " + problem + "\n", true);
      return platform::exit_status::kPortOrArguments;
    }
  }
  app::Form1 form(backend.window(), backend.serial());
  return backend.run(form, app::Form1::layout());
}

}  // namespace

#ifdef ROUTE_ANNOUNCER_WIN32

// The arguments come as UTF-16 and are handled as UTF-8, as everything after them is.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    args.push_back(platform::win32::toUtf8(argv[i]));
  }
  const Arguments arguments = handleArguments(args);
  if (arguments.endWith) {
    return *arguments.endWith;
  }
  platform::win32::Win32Platform platform;
  return runRoute(platform, arguments);
}

#else

int main(int argc, char** argv) {
  // A stop request may come in the first milliseconds, while the toolkit
  // loads and connects to the display.
  platform::qt::QtPlatform::catchStopSignals();
  const Arguments arguments = handleArguments(std::vector<std::string>(argv, argv + argc));
  if (arguments.endWith) {
    return *arguments.endWith;
  }
  if (const std::string problem = platform::qt::QtPlatform::cannotStart(); !problem.empty()) {
    std::fprintf(stderr, "route-announcer: %s\n", problem.c_str());
    return platform::exit_status::kPortOrArguments;
  }
  platform::qt::QtPlatform platform(argc, argv);
  return runRoute(platform, arguments);
}

#endif
