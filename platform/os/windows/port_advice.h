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
// for (deviceMeant).
OpenFailure describeOpenFailure(int commPort, const std::wstring& name, DWORD error);

// The shared report of the failure, with what only Windows users need: first
// how to make the adapter port N in Device Manager (COM Port Number), then
// setx COM<N>_DEVICE for programs started afterwards; or which programs
// usually hold a port.
std::string openFailureReportWithAdvice(const OpenFailure& failure);

// FormatMessageW's text for a Win32 error, UTF-8, without its line break,
// followed by " (error N)".
std::string systemMessage(DWORD error);

}  // namespace platform::win32
