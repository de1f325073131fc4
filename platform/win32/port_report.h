#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform::win32 {

// Everything known about an open that failed.
struct OpenFailure {
  int commPort = 0;
  // The name as the user gave it or as it was chosen (COM3, \\.\COM12).
  std::wstring name;
  // GetLastError() of CreateFileW, or of the call that set the line up.
  DWORD error = ERROR_SUCCESS;
  // The system's own words for the error.
  std::wstring systemMessage;
  // Serial ports this computer has.
  std::vector<std::wstring> existingPorts;
};

// Why an open failed, as far as the user can act on it.
enum class OpenProblem { Missing, InUse, Other };
OpenProblem openProblem(DWORD error);

// UTF-8 text that names the port, says why it could not be opened and what to do.
std::string openFailureReport(const OpenFailure& failure);

// UTF-8 text for a line that was lost while the port was open.
std::string lineLostReport(int commPort, const std::wstring& name);

// FormatMessageW's text for a Win32 error, without its line break.
std::wstring systemMessage(DWORD error);

}  // namespace platform::win32
