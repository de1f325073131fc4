#pragma once

#include <string>

#include "platform/drivers/win32/win32_port.h"
#include "platform/host/ms_comm.h"

namespace platform::win32 {

namespace detail {
// Made before the MSComm that drives it.
struct Win32PortMember {
  Win32Port port;
};
}  // namespace detail

// The serial control of the Win32 backend: the host core's MSComm on a Win32Port.
class Win32SerialControl final : private detail::Win32PortMember, public MSComm {
 public:
  Win32SerialControl() : MSComm(port) {}

  Win32Port& driver() { return port; }
  // The name the next open uses (COM3, or what COM3_DEVICE says), UTF-16.
  std::wstring portName() const { return Win32Port::portName(commPort()); }
};

}  // namespace platform::win32
