#include "platform/win32/comm_errors.h"

#include <algorithm>
#include <charconv>

namespace platform::win32 {

namespace {

std::optional<DWORD> toNumber(std::string_view text) {
  DWORD value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

std::string_view nextField(std::string_view& rest) {
  const auto comma = rest.find(',');
  const std::string_view field = rest.substr(0, comma);
  rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  return field;
}

std::optional<BYTE> parityOf(std::string_view text) {
  if (text.size() != 1) {
    return std::nullopt;
  }
  switch (text.front()) {
    case 'n':
    case 'N':
      return BYTE{NOPARITY};
    case 'e':
    case 'E':
      return BYTE{EVENPARITY};
    case 'o':
    case 'O':
      return BYTE{ODDPARITY};
    case 'm':
    case 'M':
      return BYTE{MARKPARITY};
    case 's':
    case 'S':
      return BYTE{SPACEPARITY};
    default:
      return std::nullopt;
  }
}

std::optional<BYTE> stopBitsOf(std::string_view text) {
  if (text == "1") {
    return BYTE{ONESTOPBIT};
  }
  if (text == "1.5") {
    return BYTE{ONE5STOPBITS};
  }
  if (text == "2") {
    return BYTE{TWOSTOPBITS};
  }
  return std::nullopt;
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

bool applyLineSettings(std::string_view settings, DCB& dcb) {
  if (std::count(settings.begin(), settings.end(), ',') != 3) {
    return false;
  }
  std::string_view rest = settings;
  const auto baud = toNumber(nextField(rest));
  const auto parity = parityOf(nextField(rest));
  const auto data = toNumber(nextField(rest));
  const auto stop = stopBitsOf(nextField(rest));
  if (!baud || *baud == 0 || !parity || !data || *data < 5 || *data > 8 || !stop) {
    return false;
  }
  dcb.BaudRate = *baud;
  dcb.Parity = *parity;
  dcb.fParity = *parity != NOPARITY;
  dcb.ByteSize = static_cast<BYTE>(*data);
  dcb.StopBits = *stop;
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
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  // A line error must not stop reads and writes until it is cleared: the poll
  // clears it and raises it.
  dcb.fAbortOnError = FALSE;
  return true;
}

}  // namespace platform::win32
