/*
 * Words the messages for a port that would not open and for a line that was lost. openProblem()
 * sorts the Windows error into a few cases, and openFailureReport() picks the advice by case.
 * Names and system messages arrive as wide text and leave as UTF-8.
 */
#include "platform/win32/port_report.h"

#include "platform/win32/wide_text.h"

namespace platform::win32 {

namespace {

std::string portName(int commPort) {
  return "COM" + std::to_string(commPort);
}

std::string whereToLook(const OpenFailure& f) {
  std::string text;
  if (f.existingPorts.empty()) {
    text += "No serial ports were found on this computer.\n";
  } else {
    text += "Serial ports on this computer:";
    for (std::size_t i = 0; i < f.existingPorts.size(); ++i) {
      text += (i == 0 ? " " : ", ") + toUtf8(f.existingPorts[i]);
    }
    text += ".\n";
  }
  // The example names a port that exists if there is one: for port 1 with COM3 listed first it
  // reads "set COM1_DEVICE=COM3".
  const std::string example = f.existingPorts.empty() ? "COM4" : toUtf8(f.existingPorts.front());
  const std::string variable = portName(f.commPort) + "_DEVICE";
  text += "Connect the board's serial adapter, or set " + variable +
          " to the port the board is on (Device Manager lists it under \"Ports (COM & LPT)\"), "
          "e.g. set " +
          variable + "=" + example + ".";
  return text;
}

}  // namespace

OpenProblem openProblem(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
    case ERROR_DEV_NOT_EXIST:
      return OpenProblem::Missing;
    // A port that another program has open is refused to everyone else.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return OpenProblem::InUse;
    default:
      return OpenProblem::Other;
  }
}

std::string openFailureReport(const OpenFailure& f) {
  const std::string head = "Cannot open serial port " + portName(f.commPort) + ": ";
  const std::string name = toUtf8(f.name);
  switch (openProblem(f.error)) {
    case OpenProblem::Missing:
      return head + name + " does not exist.\n" + whereToLook(f);
    // The port list is left out here, since the device was found and only its holder is in the
    // way.
    case OpenProblem::InUse:
      return head + name +
             " is in use by another program.\n"
             "Close the program that holds it (a terminal, another copy of this program, a "
             "modem or sync tool) and start again.";
    case OpenProblem::Other:
      break;
  }
  // The number is given even when the system has no text for it, so error 31 without a message
  // reads "error 31".
  const std::string reason = f.systemMessage.empty() ? "error " + std::to_string(f.error)
                                                     : toUtf8(f.systemMessage) + " (error " +
                                                           std::to_string(f.error) + ")";
  return head + name + ": " + reason + ".\n" + whereToLook(f);
}

std::string lineLostReport(int commPort, const std::wstring& name) {
  return "The line to the board on serial port " + portName(commPort) + " (\"" + toUtf8(name) +
         "\") was lost: the device went away or its far end hung up.\n"
         "Nothing more was sent to the board. Check the adapter and the cable, then start again.";
}

std::wstring systemMessage(DWORD error) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the function stores a pointer to memory of its own, hence the cast of
  // &buffer, and LocalFree() must release it. On failure length is 0 and buffer stays null, which
  // gives an empty string; LocalFree() accepts null.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  // System messages usually end in a full stop and a line break. Both go, because
  // openFailureReport() continues the sentence with the error number and its own full stop.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace platform::win32
