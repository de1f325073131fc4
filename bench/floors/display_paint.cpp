// Floor of the passenger display's memory: a bare Qt Widgets program with a
// window of two labels and a pseudo-terminal open through QSerialPort, as
// qt_loop has, and a second window that paints what the display shows
// directly in its paintEvent, at fixed sizes and with none of the display's
// rules: the stop's number and "停留所  Stop", the strip of ten numbered
// circles, a bold Japanese headline, an English line and the files in rounded
// chips, in the display's first face (Noto Sans CJK JP). A new step every
// 200 ms, as a route's steps come. The second window is 800x450, or covers
// the first screen with --full-screen. Runs until a signal ends it.
#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstring>

#include "floor_window.h"

namespace {

// The same four steps over and over, as a route shows them.
const char* const kHeadlines[] = {"停留所 %1 を放送中", "センサー1を待っています",
                                  "停車要求（センサー2）", "案内を放送中"};
const char* const kSublines[] = {"Announcing stop %1", "Waiting for sensor 1",
                                 "Stop requested (sensor 2)", "Playing the guidance"};

class Painted final : public QWidget {
 public:
  void step() {
    ++step_;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(rect(), QColor(0x0b, 0x16, 0x22));
    const qreal w = width();
    const qreal h = height();
    const qreal margin = std::min(w, h) * 0.05;
    const auto band = [&](qreal top, qreal bottom) {
      return QRectF(margin, h * top, w - 2 * margin, h * (bottom - top));
    };
    const int stop = step_ / 4 % 10 + 1;
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    const auto text = [&](const QRectF& at, qreal pixels, bool bold, QColor color, int flags,
                          const QString& what) {
      font.setBold(bold);
      font.setPixelSize(std::max(1, static_cast<int>(pixels)));
      painter.setFont(font);
      painter.setPen(color);
      painter.drawText(at, flags, what);
    };
    const QRectF stopBand = band(0.05, 0.20);
    text(stopBand, stopBand.height() * 0.8, true, Qt::white, Qt::AlignLeft | Qt::AlignVCenter,
         QStringLiteral("%1 / 10").arg(stop));
    text(stopBand.adjusted(stopBand.height() * 3, stopBand.height() * 0.35, 0, 0),
         stopBand.height() * 0.5, false, QColor(0x7f, 0x94, 0xa9), Qt::AlignLeft | Qt::AlignVCenter,
         QString::fromUtf8("停留所  Stop"));

    const QRectF strip = band(0.23, 0.37);
    const qreal slot = strip.width() / 10;
    const qreal radius = std::min(slot * 0.36, strip.height() * 0.36);
    const qreal y = strip.center().y();
    painter.setPen(QPen(QColor(0x3a, 0x4f, 0x63), std::max(2.0, radius * 0.18)));
    painter.drawLine(QPointF(strip.left() + slot / 2, y), QPointF(strip.right() - slot / 2, y));
    for (int n = 1; n <= 10; ++n) {
      const qreal r = n == stop ? radius * 1.3 : radius;
      const QRectF circle(strip.left() + slot * (n - 0.5) - r, y - r, 2 * r, 2 * r);
      painter.setPen(n > stop ? QPen(QColor(0x7f, 0x94, 0xa9), std::max(1.5, r * 0.1))
                              : QPen(Qt::NoPen));
      painter.setBrush(n == stop  ? QColor(0xff, 0xb3, 0x00)
                       : n < stop ? QColor(0x3a, 0x4f, 0x63)
                                  : QColor(0x0b, 0x16, 0x22));
      painter.drawEllipse(circle);
      text(circle, radius, true, n == stop ? QColor(0x0b, 0x16, 0x22) : Qt::white, Qt::AlignCenter,
           QString::number(n));
    }

    const int kind = step_ % 4;
    const QRectF headline = band(0.43, 0.62);
    text(headline, headline.height() * 0.8, true, QColor(0xff, 0xb3, 0x00), Qt::AlignCenter,
         QString::fromUtf8(kHeadlines[kind]).arg(stop));
    const QRectF subline = band(0.64, 0.74);
    text(subline, subline.height() * 0.8, false, QColor(0xd0, 0xd8, 0xe0), Qt::AlignCenter,
         QString::fromLatin1(kSublines[kind]).arg(stop));

    const QRectF row = band(0.81, 0.91);
    const QString files[] = {QStringLiteral("nextis.mp3"), QStringLiteral("%1ban.mp3").arg(stop),
                             QStringLiteral("desu.mp3")};
    const qreal chipWidth = row.width() / 4;
    for (int i = 0; i < 3; ++i) {
      const QRectF chip(row.left() + row.width() / 8 + i * chipWidth * 1.1, row.top(), chipWidth,
                        row.height());
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0x1a, 0x2d, 0x40));
      painter.drawRoundedRect(chip, chip.height() * 0.25, chip.height() * 0.25);
      text(chip, row.height() * 0.55, false, QColor(0xbf, 0xd6, 0xe8), Qt::AlignCenter, files[i]);
    }
  }

 private:
  int step_ = 0;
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
