// Floor of the idle figure with the toolkit: a window with two labels, a 50 ms
// timer and a pseudo-terminal open through QSerialPort, pumped and then put to
// sleep for 10 ms, for ever (until a signal). Nothing of the board link runs.
//
// With --as-platform it also does the two things our platform layer adds to
// each pass whatever the program does: a look into the driver before the pump
// (FIONREAD), and a signal pipe among the descriptors the pump polls.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "floor_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool asPlatform = argc > 1 && std::strcmp(argv[1], "--as-platform") == 0;
  const std::unique_ptr<QSerialPort> port = floors::openPtyPort("qt_loop");
  if (!port) {
    return 1;
  }
  QObject::connect(port.get(), &QSerialPort::readyRead, port.get(), [&port] { port->readAll(); });

  int signalPipe[2] = {-1, -1};
  std::optional<QSocketNotifier> signalNotifier;
  if (asPlatform) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == -1) {
      std::perror("qt_loop: pipe2");
      return 1;
    }
    signalNotifier.emplace(signalPipe[0], QSocketNotifier::Read);
  }

  floors::FloorWindow form;
  form.window.show();

  unsigned long ticks = 0;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setInterval(50);
  QObject::connect(&timer, &QTimer::timeout, &timer, [&ticks] { ++ticks; });
  timer.start();

  for (;;) {
    if (asPlatform) {
      int waiting = 0;
      ::ioctl(port->handle(), FIONREAD, &waiting);
    }
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
