#include "platform/drivers/win32/comm_errors.h"

#include <algorithm>

namespace platform::win32 {

namespace {

BYTE parityOf(Parity parity) {
  switch (parity) {
    case Parity::Even:
      return EVENPARITY;
    case Parity::Odd:
      return ODDPARITY;
    case Parity::Mark:
      return MARKPARITY;
    case Parity::Space:
      return SPACEPARITY;
    case Parity::None:
      break;
  }
  return NOPARITY;
}

BYTE stopBitsOf(StopBits stopBits) {
  switch (stopBits) {
    case StopBits::OneAndHalf:
      return ONE5STOPBITS;
    case StopBits::Two:
      return TWOSTOPBITS;
    case StopBits::One:
      break;
  }
  return ONESTOPBIT;
}

}  // namespace

std::vector<int> lineErrorEvents(DWORD errors) {
  std::vector<int> codes;
  for (const CommErrorBit& entry : kCommErrorBits) {
    if ((errors & entry.bit) != 0) {
      codes.push_back(entry.code);
    }
  }
  return codes;
}

bool meansLineLost(DWORD error) {
  // Drivers differ in what a pulled USB adapter gives: not ready, a general
  // failure, a device that is no longer connected, or access denied on a handle
  // they keep but refuse; aborted I/O is what is left of a cancelled request.
  // fAbortOnError is off, so a line error alone never aborts one.
  static constexpr DWORD kGone[] = {ERROR_NOT_READY,
                                    ERROR_ACCESS_DENIED,
                                    ERROR_BAD_COMMAND,
                                    ERROR_GEN_FAILURE,
                                    ERROR_DEVICE_NOT_CONNECTED,
                                    ERROR_DEVICE_REMOVED,
                                    ERROR_INVALID_HANDLE,
                                    ERROR_IO_DEVICE,
                                    ERROR_DEV_NOT_EXIST,
                                    ERROR_FILE_NOT_FOUND,
                                    ERROR_BROKEN_PIPE,
                                    ERROR_OPERATION_ABORTED};
  return std::find(std::begin(kGone), std::end(kGone), error) != std::end(kGone);
}

void applyLineSettings(const LineSettings& settings, DCB& dcb) {
  dcb.BaudRate = static_cast<DWORD>(settings.baud);
  dcb.Parity = parityOf(settings.parity);
  dcb.fParity = settings.parity != Parity::None;
  dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
  dcb.StopBits = stopBitsOf(settings.stopBits);
  // Every byte as it comes: no end-of-file character, no NUL stripping, no
  // replacement of bytes with parity errors.
  dcb.fBinary = TRUE;
  dcb.fNull = FALSE;
  dcb.fErrorChar = FALSE;
  // No flow control; DTR and RTS on, as the line of a Unix tty is once it is opened.
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  // Unused without XON/XOFF, but SetCommState refuses equal ones, which some
  // USB-serial drivers hand out: DC1 and DC3, as everywhere.
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  // A line error must not stop reads and writes until it is cleared: the poll
  // clears it and raises it.
  dcb.fAbortOnError = FALSE;
}

}  // namespace platform::win32
