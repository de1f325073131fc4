// Floor of the idle figure with the toolkit: a window with two labels, a 50 ms
// timer and a pseudo-terminal open through QSerialPort, pumped and then put to
// sleep for 10 ms, for ever (until a signal). Nothing of the board link runs.
//
// With --as-platform it also does the two things our platform layer adds to
// each pass whatever the program does: a look into the driver before the pump
// (FIONREAD), and a signal pipe among the descriptors the pump polls.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool asPlatform = argc > 1 && std::strcmp(argv[1], "--as-platform") == 0;
  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::perror("qt_loop: openpty");
    return 1;
  }
  QSerialPort port(QString::fromLocal8Bit(name));
  if (!port.open(QIODevice::ReadWrite)) {
    std::fprintf(stderr, "qt_loop: cannot open %s\n", name);
    return 1;
  }
  QObject::connect(&port, &QSerialPort::readyRead, &port, [&port] { port.readAll(); });

  int signalPipe[2] = {-1, -1};
  std::optional<QSocketNotifier> signalNotifier;
  if (asPlatform) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == -1) {
      std::perror("qt_loop: pipe2");
      return 1;
    }
    signalNotifier.emplace(signalPipe[0], QSocketNotifier::Read);
  }

  QWidget window;
  window.resize(416, 134);
  QLabel label1(QStringLiteral("Label1"), &window);
  label1.setGeometry(24, 16, 113, 33);
  QLabel label2(QStringLiteral("Label2"), &window);
  label2.setGeometry(16, 64, 289, 25);
  window.show();

  unsigned long ticks = 0;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setInterval(50);
  QObject::connect(&timer, &QTimer::timeout, &timer, [&ticks] { ++ticks; });
  timer.start();

  for (;;) {
    if (asPlatform) {
      int waiting = 0;
      ::ioctl(port.handle(), FIONREAD, &waiting);
    }
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
