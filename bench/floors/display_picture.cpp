// Floor of the passenger display's memory: one bare Qt window that paints a
// picture like the display's (a dark background, a strip of ten circles, a
// Japanese headline, an English line, four file names) directly in
// paintEvent, full screen or in an 800x450 window, and paints it again for
// each of 40 steps 50 ms apart, then ends.
//
// usage: floor_display_picture [--full-screen]
#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstring>

namespace {

constexpr int kSteps = 40;

class Picture final : public QWidget {
 public:
  int step = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0x0b, 0x16, 0x22));
    const qreal w = width();
    const qreal h = height();
    painter.setPen(QPen(QColor(0x7f, 0x94, 0xa9), 2));
    for (int stop = 0; stop < 10; ++stop) {
      painter.drawEllipse(QPointF(w * (stop + 0.5) / 10, h * 0.3), h * 0.04, h * 0.04);
    }
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setBold(true);
    font.setPixelSize(static_cast<int>(h * 0.12));
    painter.setFont(font);
    painter.setPen(QColor(0xff, 0xb3, 0x00));
    painter.drawText(QRectF(0, h * 0.43, w, h * 0.19), Qt::AlignCenter,
                     QString::fromUtf8("停留所 %1 を放送中").arg(step % 10 + 1));
    font.setBold(false);
    font.setPixelSize(static_cast<int>(h * 0.07));
    painter.setFont(font);
    painter.setPen(QColor(0xd0, 0xd8, 0xe0));
    painter.drawText(QRectF(0, h * 0.64, w, h * 0.1), Qt::AlignCenter,
                     QStringLiteral("Announcing stop %1").arg(step % 10 + 1));
    painter.drawText(
        QRectF(0, h * 0.81, w, h * 0.1), Qt::AlignCenter,
        QStringLiteral("nextis.mp3  %1ban.mp3  %1ban.mp3  desu.mp3").arg(step % 10 + 1));
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Picture picture;
  if (argc > 1 && std::strcmp(argv[1], "--full-screen") == 0) {
    picture.setGeometry(QGuiApplication::primaryScreen()->geometry());
    picture.showFullScreen();
  } else {
    picture.resize(800, 450);
    picture.show();
  }
  QTimer steps;
  QObject::connect(&steps, &QTimer::timeout, [&] {
    if (++picture.step == kSteps) {
      QApplication::quit();
    }
    picture.update();
  });
  steps.start(50);
  return QApplication::exec();
}
