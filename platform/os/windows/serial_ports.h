#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform::win32 {

// The name serial port N goes by: $COM<N>_DEVICE when set (COM7, \\.\COM12),
// else COM<N>. Read as UTF-16.
std::wstring serialPortName(int port);

// What CreateFileW opens for a port name: the name with \\.\ in front, which
// COM10 and above need, unless it is a path of its own (\\.\..., \\?\...).
std::wstring devicePath(std::wstring_view name);

// The serial ports the system lists (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), in
// their order by number: COM1, COM3, COM10. Empty when there are none.
std::vector<std::wstring> existingSerialPorts();
// The same from any key whose REG_SZ values name ports.
std::vector<std::wstring> serialPortsIn(HKEY root, const wchar_t* subkey);

// Port names in the order of their numbers, names without a number after the rest.
void sortPortNames(std::vector<std::wstring>& names);

}  // namespace platform::win32
