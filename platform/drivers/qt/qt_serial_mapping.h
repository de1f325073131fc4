#pragma once

#include <QSerialPort>

#include "platform/host/line_settings.h"
#include "platform/host/port_report.h"

// The platform's own line settings and port problems in QSerialPort's terms.
namespace platform::qt {

constexpr QSerialPort::Parity qtParity(Parity parity) {
  switch (parity) {
    case Parity::Even:
      return QSerialPort::EvenParity;
    case Parity::Odd:
      return QSerialPort::OddParity;
    case Parity::Mark:
      return QSerialPort::MarkParity;
    case Parity::Space:
      return QSerialPort::SpaceParity;
    case Parity::None:
      break;
  }
  return QSerialPort::NoParity;
}

constexpr QSerialPort::DataBits qtDataBits(int bits) {
  return static_cast<QSerialPort::DataBits>(bits);
}

// termios knows one or two stop bits; 1.5 only exists with 5 data bits, where
// UARTs send 1.5 when asked for 2. Windows knows 1.5.
constexpr QSerialPort::StopBits qtStopBits(StopBits stop) {
  switch (stop) {
    case StopBits::OneAndHalf:
#ifdef _WIN32
      return QSerialPort::OneAndHalfStop;
#else
      return QSerialPort::TwoStop;
#endif
    case StopBits::Two:
      return QSerialPort::TwoStop;
    case StopBits::One:
      break;
  }
  return QSerialPort::OneStop;
}

// What QSerialPort's error at an open says. It says PermissionError both for
// a device the user may not open and for one that is locked or held.
constexpr PortProblem openProblem(QSerialPort::SerialPortError error) {
  switch (error) {
    case QSerialPort::DeviceNotFoundError:
      return PortProblem::Missing;
    case QSerialPort::PermissionError:
      return PortProblem::InUse;
    case QSerialPort::ResourceError:
      return PortProblem::NotASerialPort;
    default:
      return PortProblem::Other;
  }
}

}  // namespace platform::qt
