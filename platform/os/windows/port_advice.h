#pragma once

#include <windows.h>

#include <string>

#include "platform/host/port_report.h"

namespace platform::win32 {

// Which PortProblem a CreateFileW error on a comm port is. A port that
// another program has open is refused to everyone else with
// ERROR_ACCESS_DENIED, so on Windows that says InUse, not a permission.
PortProblem portProblemOf(DWORD error);

// Everything known about an open of port commPort by name that failed with
// error: the problem, the system's words, the ports that
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM lists and the port that name is a slip
// for (deviceMeant). Its report (openFailureReport) ends with Windows' own
// remedy (portRemedy): how to make the adapter port N in Device Manager, setx
// COM<N>_DEVICE for programs started afterwards, and the demo's shortcut.
OpenFailure describeOpenFailure(int commPort, const std::wstring& name, DWORD error);

// FormatMessageW's text for a Win32 error, UTF-8, without its line break,
// followed by " (error N)".
std::string systemMessage(DWORD error);

}  // namespace platform::win32
