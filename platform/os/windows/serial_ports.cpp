/*
 * Finds the serial ports that Windows lists and handles their names. serialPortsIn reads the names
 * from the values of a registry key, drops duplicates and sorts them by the number at their end;
 * existingSerialPorts is the same for the system's own key. The other functions give the name
 * configured for a port number and the path form that opens a name.
 */
#include "platform/os/windows/serial_ports.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <tuple>

#include "platform/host/serial_device.h"
#include "platform/os/windows/wide_text.h"

namespace platform::win32 {

namespace {

// The number at the end of a name (COM12 gives 12), or -1.
long trailingNumber(std::wstring_view name) {
  // Walks back over the digits: for COM12 it stops at index 3, and the loop below builds 1, then
  // 12.
  std::size_t digits = name.size();
  while (digits > 0 && std::iswdigit(name[digits - 1]) != 0) {
    --digits;
  }
  // Nine digits at most, since 999999999 still fits the 32-bit long of Windows; a longer run
  // counts as no number.
  if (digits == name.size() || name.size() - digits > 9) {
    return -1;
  }
  long number = 0;
  for (std::size_t i = digits; i < name.size(); ++i) {
    number = number * 10 + (name[i] - L'0');
  }
  return number;
}

}  // namespace

std::wstring serialPortName(int port) {
  return toWide(serialDeviceForPort(port));
}

std::wstring devicePath(std::wstring_view name) {
  // A name that already has a prefix stays as it is, so applying this twice does no harm.
  if (name.starts_with(L"\\\\.\\") || name.starts_with(L"\\\\?\\")) {
    return std::wstring(name);
  }
  return L"\\\\.\\" + std::wstring(name);
}

void sortPortNames(std::vector<std::wstring>& names) {
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    const long na = trailingNumber(a);
    const long nb = trailingNumber(b);
    // false sorts before true, so numbered names come first. COM3 then precedes COM10, which plain
    // text order would reverse; the name itself settles equal numbers.
    return std::make_tuple(na < 0, na, a) < std::make_tuple(nb < 0, nb, b);
  });
}

std::vector<std::wstring> existingSerialPorts() {
  return serialPortsIn(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM");
}

std::vector<std::wstring> serialPortsIn(HKEY root, const wchar_t* subkey) {
  std::vector<std::wstring> ports;
  HKEY key = nullptr;
  // A key that cannot be opened gives the same empty list as a key without values.
  if (RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return ports;
  }
  // Each value maps a driver's device (\Device\Serial0) to the port's name (COM1).
  for (DWORD index = 0;; ++index) {
    wchar_t valueName[256];
    // Both lengths are capacity on the way in and size on the way out, so they must be set anew
    // for each value.
    DWORD valueNameLength = static_cast<DWORD>(std::size(valueName));
    wchar_t data[256];
    DWORD dataBytes = sizeof data;
    DWORD type = 0;
    const LONG result = RegEnumValueW(key, index, valueName, &valueNameLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &dataBytes);
    if (result == ERROR_NO_MORE_ITEMS) {
      break;
    }
    if (result != ERROR_SUCCESS || type != REG_SZ) {
      continue;
    }
    // dataBytes counts bytes and includes a stored terminator: COM3 with one takes 10 bytes, or 5
    // characters, and the loop below cuts it back to 4.
    std::wstring name(data, dataBytes / sizeof(wchar_t));
    while (!name.empty() && name.back() == L'\0') {
      name.pop_back();
    }
    if (!name.empty() && std::find(ports.begin(), ports.end(), name) == ports.end()) {
      ports.push_back(std::move(name));
    }
  }
  RegCloseKey(key);
  sortPortNames(ports);
  return ports;
}

}  // namespace platform::win32
