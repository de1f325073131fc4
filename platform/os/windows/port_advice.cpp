#include "platform/os/windows/port_advice.h"

#include "i18n/catalog.h"
#include "platform/host/serial_device.h"
#include "platform/os/windows/serial_ports.h"
#include "platform/os/windows/wide_text.h"

namespace platform::win32 {

PortProblem portProblemOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
    case ERROR_DEV_NOT_EXIST:
      return PortProblem::Missing;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return PortProblem::InUse;
    case ERROR_NOT_READY:
    case ERROR_GEN_FAILURE:
    // SetCommState on a device that is no comm port.
    case ERROR_INVALID_FUNCTION:
      return PortProblem::NotASerialPort;
    // Codes not listed land here; their text and number still reach the record through
    // systemMessage.
    default:
      return PortProblem::Other;
  }
}

OpenFailure describeOpenFailure(int commPort, const std::wstring& name, DWORD error) {
  OpenFailure failure;
  failure.commPort = commPort;
  failure.device = toUtf8(name);
  failure.portSays = portProblemOf(error);
  failure.systemMessage = systemMessage(error);
  failure.meant = deviceMeant(failure.device);
  failure.defaultDevice = serialDeviceIsDefault(commPort);
  for (const std::wstring& port : existingSerialPorts()) {
    failure.existingPorts.push_back(toUtf8(port));
  }
  return failure;
}

}  // namespace platform::win32

namespace platform {

namespace {

// Windows' own way first: it lasts, and every program then finds the board where it looks. A
// variable set with set or $env: reaches only programs started from that one console, never the
// Start menu's, so setx is the way to name the port.
std::string portNumberAdvice(const OpenFailure& f, const std::string& port,
                             const std::string& variable) {
  std::string example = f.meant;
  if (example.empty()) {
    example = f.existingPorts.empty() ? std::string("COM4") : f.existingPorts.front();
  }
  // TRANSLATORS: the port (COM3), the Device Manager's own names in quotes and after the
  // arrows, the port again, the variable (COM3_DEVICE) and an example port (COM4). Windows
  // shows Device Manager's names in the user's language: the Japanese ones are
  // 「ポート (COM と LPT)」, プロパティ → ポートの設定 → 詳細設定 → COM ポート番号.
  return i18n::trFormat(
      "To make the board's adapter %s: in Device Manager, under \"Ports (COM & LPT)\", open the "
      "adapter's Properties → Port Settings → Advanced → COM Port Number, choose %s and start "
      "again.\nOr leave the adapter on its port and name it for programs started from now on: "
      "setx %s %s in cmd, then start route-announcer again from the Start menu or a new "
      "console.",
      {port, port, variable, example});
}

}  // namespace

std::string portRemedy(Remedy remedy, const OpenFailure& f) {
  const std::string port = "COM" + std::to_string(f.commPort);
  const std::string variable = port + "_DEVICE";
  switch (remedy) {
    case Remedy::AnotherDevice:
      if (!f.meant.empty()) {
        // A slip in a variable set in this console: its right name for this console, and the
        // ways that last.
        // TRANSLATORS: the variable (COM3_DEVICE) and the port's right name (COM7).
        return i18n::trFormat(
                   "A port's name is COM and its number, with nothing before or after them: set "
                   "%s=%s.\n",
                   {variable, f.meant}) +
               portNumberAdvice(f, port, variable);
      }
      // TRANSLATORS: "Route Announcer demo (no board)" is the Start menu's entry as the
      // installer names it; demo.bat is a file's name.
      return portNumberAdvice(f, port, variable) +
             i18n::tr(
                 "\nNo board yet? Start menu → \"Route Announcer demo (no board)\" (demo.bat "
                 "in the zip's folder) runs the route against a simulated board, heard "
                 "through the PC.");
    case Remedy::Permission:
      return i18n::tr("Your user may not open it for reading and writing.");
    case Remedy::Holder:
      return i18n::tr(
          "Close the program that holds it and start again. On Windows one program at a time "
          "has a serial port: a terminal, another copy of this program, or a modem or sync tool "
          "may hold it.");
    case Remedy::Other:
      return portNumberAdvice(f, port, variable);
  }
  return {};
}

}  // namespace platform

namespace platform::win32 {

std::string systemMessage(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  // TRANSLATORS: %s is Windows' error number.
  const std::string code = i18n::trFormat("error %s", {std::to_string(error)});
  return text.empty() ? code : toUtf8(text) + " (" + code + ")";
}

}  // namespace platform::win32
