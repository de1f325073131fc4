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
// error: the problem, the system's words and the ports that
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM lists.
OpenFailure describeOpenFailure(int commPort, const std::wstring& name, DWORD error);

// The shared report of the failure, with what only Windows users need: where
// Device Manager shows the port and how to set COM<N>_DEVICE in cmd and
// PowerShell, or which programs usually hold a port.
std::string openFailureReportWithAdvice(const OpenFailure& failure);

// FormatMessageW's text for a Win32 error, UTF-8, without its line break,
// followed by " (error N)".
std::string systemMessage(DWORD error);

}  // namespace platform::win32
