// Floor of the passenger display's memory: a bare Qt Widgets program with a
// window of two labels and a pseudo-terminal open through QSerialPort, as
// qt_loop has, and a second window that paints large text directly in its
// paintEvent, a new text every 200 ms, as a route's steps come. The second
// window is 800x450, or full screen on the first screen with --full-screen.
// Runs until a signal ends it.
#include <pty.h>

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QSerialPort>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>

namespace {

class Painted final : public QWidget {
 public:
  void step() {
    ++stop_;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(height() / 5);
    painter.setFont(font);
    const int stop = stop_ % 10 + 1;
    painter.drawText(QRect(0, 0, width(), height() / 2), Qt::AlignCenter,
                     QStringLiteral("%1 / 10").arg(stop));
    font.setPixelSize(height() / 14);
    painter.setFont(font);
    painter.drawText(QRect(0, height() / 2, width(), height() / 4), Qt::AlignCenter,
                     QString::fromUtf8("停留所 %1 を放送中").arg(stop));
    painter.drawText(QRect(0, height() * 3 / 4, width(), height() / 4), Qt::AlignCenter,
                     QStringLiteral("Announcing stop %1 | nextis.mp3, %1ban.mp3").arg(stop));
  }

 private:
  int stop_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool fullScreen = argc > 1 && std::strcmp(argv[1], "--full-screen") == 0;
  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::perror("display_paint: openpty");
    return 1;
  }
  QSerialPort port(QString::fromLocal8Bit(name));
  if (!port.open(QIODevice::ReadWrite)) {
    std::fprintf(stderr, "display_paint: cannot open %s\n", name);
    return 1;
  }

  QWidget window;
  window.resize(416, 134);
  QLabel label1(QStringLiteral("Label1"), &window);
  label1.setGeometry(24, 16, 113, 33);
  QLabel label2(QStringLiteral("Label2"), &window);
  label2.setGeometry(16, 64, 289, 25);
  window.show();

  Painted display;
  if (fullScreen) {
    display.showFullScreen();
  } else {
    display.resize(800, 450);
    display.show();
  }
  QTimer steps;
  QObject::connect(&steps, &QTimer::timeout, &display, [&display] { display.step(); });
  steps.start(200);
  return QApplication::exec();
}
