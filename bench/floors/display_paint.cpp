// Floor of the passenger display's memory: a bare Qt Widgets program with a
// window of two labels and a pseudo-terminal open through QSerialPort, as
// qt_loop has, and a second window that paints large text directly in its
// paintEvent, a new text every 200 ms, as a route's steps come. The second
// window is 800x450, or covers the first screen with --full-screen.
// Runs until a signal ends it.
#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstring>

#include "floor_window.h"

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
  const std::unique_ptr<QSerialPort> port = floors::openPtyPort("display_paint");
  if (!port) {
    return 1;
  }
  floors::FloorWindow form;
  form.window.show();

  Painted display;
  if (fullScreen) {
    // The window takes the screen's geometry itself: with no window manager
    // (Xvfb) the full-screen state alone would leave it at its own size.
    display.setWindowFlag(Qt::FramelessWindowHint);
    display.setGeometry(QGuiApplication::primaryScreen()->geometry());
    display.show();
  } else {
    display.resize(800, 450);
    display.show();
  }
  QTimer steps;
  QObject::connect(&steps, &QTimer::timeout, &display, [&display] { display.step(); });
  steps.start(200);
  return QApplication::exec();
}
