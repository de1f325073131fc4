#pragma once

#include <windows.h>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/api/serial_control.h"
#include "platform/host/line_settings.h"

// What the Win32 serial driver says, in the terms of platform/api/serial_control.h.
namespace platform::win32 {

// One CE_* bit of ClearCommError and the line-error code it raises.
struct CommErrorBit {
  DWORD bit;
  int code;
};

// In the order a poll raises them when several come together. The timeouts of
// CTS, DSR and CD have no bit on Win32, so they never come.
inline constexpr std::array<CommErrorBit, 7> kCommErrorBits = {{
    {CE_BREAK, comm_event::kBreak},
    {CE_FRAME, comm_event::kFrame},
    {CE_OVERRUN, comm_event::kOverrun},
    {CE_RXOVER, comm_event::kRxOver},
    {CE_RXPARITY, comm_event::kRxParity},
    {CE_TXFULL, comm_event::kTxFull},
    {CE_MODE, comm_event::kDcb},
}};

// The codes for the CE_* bits in errors, one per bit set; other bits are left out.
std::vector<int> lineErrorEvents(DWORD errors);

// Whether a failed ReadFile, WriteFile or ClearCommError with this
// GetLastError() means the device is gone (a USB adapter pulled, the far end
// of a virtual port closed), rather than a call that can be made again.
bool meansLineLost(DWORD error);

// The line settings applied to dcb, with binary mode and no flow control of any kind.
void applyLineSettings(const LineSettings& settings, DCB& dcb);

}  // namespace platform::win32
