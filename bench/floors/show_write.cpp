// Floor of the start-up figure under a real window system: a window of two
// labels is shown, then the line named by COM3_DEVICE is opened through
// QSerialPort and "SENSORMODE 0\r\n" written to it, as the first thing after
// show(). It then runs its event loop until a signal ends it.
#include <QApplication>
#include <QSerialPort>
#include <cstdio>
#include <cstdlib>

#include "floor_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const char* device = std::getenv("COM3_DEVICE");
  if (device == nullptr || *device == '\0') {
    std::fputs("show_write: COM3_DEVICE names no line\n", stderr);
    return 2;
  }
  floors::FloorWindow form;
  form.window.show();

  QSerialPort port(QString::fromLocal8Bit(device));
  port.setBaudRate(QSerialPort::Baud9600);
  if (!port.open(QIODevice::ReadWrite)) {
    std::fprintf(stderr, "show_write: cannot open %s\n", device);
    return 1;
  }
  port.write("SENSORMODE 0\r\n");
  port.flush();
  QObject::connect(&port, &QSerialPort::readyRead, &port, [&port] { port.readAll(); });
  return QApplication::exec();
}
