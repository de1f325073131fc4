#include "display/qt/qt_display.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QRawFont>
#include <QScreen>
#include <algorithm>

#include "display/placement.h"
#include "i18n/catalog.h"

namespace display::qt {
namespace {

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor qtColor(Color color) {
  return {color.red, color.green, color.blue};
}

QRectF qtRect(const Rect& rect) {
  return {rect.left, rect.top, rect.width, rect.height};
}

class QtPainter final : public Painter {
 public:
  explicit QtPainter(QPainter& painter) : painter_(painter) {
    painter_.setRenderHint(QPainter::Antialiasing);
    painter_.setRenderHint(QPainter::TextAntialiasing);
  }

  void fill(const Rect& rect, Color color) override {
    painter_.fillRect(qtRect(rect), qtColor(color));
  }

  void shape(const Shape& shape) override {
    painter_.setPen(shape.outline ? QPen(qtColor(*shape.outline), shape.outlineWidth)
                                  : QPen(Qt::NoPen));
    painter_.setBrush(shape.fill ? QBrush(qtColor(*shape.fill)) : QBrush(Qt::NoBrush));
    const QRectF rect = qtRect(shape.rect);
    switch (shape.kind) {
      case Shape::Kind::Line:
        painter_.drawLine(rect.topLeft(), rect.bottomRight());
        break;
      case Shape::Kind::Ellipse:
        painter_.drawEllipse(rect);
        break;
      case Shape::Kind::RoundedRect:
        painter_.drawRoundedRect(rect, shape.cornerRadius, shape.cornerRadius);
        break;
    }
  }

  void text(const PlacedText& text) override {
    painter_.setFont(qtFont(text.font));
    painter_.setPen(qtColor(text.color));
    painter_.drawText(qtRect(text.rect), qtFlags(text), fromUtf8(text.text));
  }

 private:
  QPainter& painter_;
};

}  // namespace

QFont qtFont(const Font& font) {
  QFont qt(fromUtf8(font.face));
  qt.setPixelSize(std::max(1, font.pixels));
  qt.setBold(font.bold);
  return qt;
}

int qtFlags(const PlacedText& text) {
  if (text.wrapped) {
    return Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
  }
  return (text.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
}

bool QtMetrics::hasGlyphs(const std::string& face, std::string_view text) {
  const QString family = fromUtf8(face);
  if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
    return false;
  }
  QFont font(family);
  font.setPixelSize(32);
  const QRawFont raw = QRawFont::fromFont(font);
  // Asked for a family it does not have, Qt answers with another one.
  if (!raw.isValid() || raw.familyName().compare(family, Qt::CaseInsensitive) != 0) {
    return false;
  }
  for (const char32_t c : fromUtf8(text).toUcs4()) {
    if (c != U' ' && !raw.supportsCharacter(static_cast<quint32>(c))) {
      return false;
    }
  }
  return true;
}

Size QtMetrics::measure(const Font& font, std::string_view text, double wrapWidth) {
  constexpr qreal kUnbounded = 1e6;
  const int flags = wrapWidth > 0 ? Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap
                                  : Qt::AlignLeft | Qt::AlignTop;
  const QRectF needed =
      QFontMetricsF(qtFont(font))
          .boundingRect(QRectF(0, 0, wrapWidth > 0 ? wrapWidth : kUnbounded, kUnbounded), flags,
                        fromUtf8(text));
  return {needed.width(), needed.height()};
}

std::vector<std::string> defaultFaces() {
  return {"Noto Sans CJK JP",
          "Source Han Sans JP",
          "IPAPGothic",
          "IPAGothic",
          "VL PGothic",
          "TakaoPGothic",
          "Droid Sans Fallback",
          "Noto Sans",
          "DejaVu Sans",
          QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString()};
}

QtDisplay::QtDisplay(const QWidget* beside, QScreen* fullScreenOn)
    : beside_(beside), fullScreenOn_(fullScreenOn), core_(*this, defaultFaces()) {
  setAccessibleName(QString::fromUtf8(i18n::tr("Passenger display")));
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(kWindowedWidth, kWindowedHeight);
  retitle(core_.title(), oneLine(core_.shown()));
}

void QtDisplay::retitle(const std::string& title, const std::string& line) {
  setWindowTitle(fromUtf8(title));
  setAccessibleDescription(fromUtf8(line));
}

void QtDisplay::present() {
  if (fullScreenOn_ != nullptr) {
    fillScreen(*fullScreenOn_);
    return;
  }
  const QScreen* screen = beside_ != nullptr ? beside_->screen() : nullptr;
  const QRect room = screen != nullptr ? screen->availableGeometry() : QRect();
  if (beside_ != nullptr && room.isValid()) {
    // Sizes are Qt's device-independent pixels: the DPI scales it as it does Form1.
    const QRect form = beside_->frameGeometry();
    const PixelRect at =
        placeBeside({form.x(), form.y(), form.width(), form.height()}, width(), height(),
                    {room.x(), room.y(), room.width(), room.height()}, kGapPixels);
    resize(at.width, at.height);
    move(at.left, at.top);
  } else if (beside_ != nullptr) {
    move(beside_->frameGeometry().right() + 1 + kGapPixels, beside_->frameGeometry().top());
  }
  show();
}

void QtDisplay::fillScreen(const QScreen& on) {
  // Without a window manager nothing else would make it as large as the screen.
  setGeometry(on.geometry());
  showFullScreen();
}

void QtDisplay::toggleFullScreen() {
  const QScreen* on = screen();
  if (!isFullScreen()) {
    if (on != nullptr) {
      fillScreen(*on);
    } else {
      showFullScreen();
    }
    return;
  }
  showNormal();
  // Full screen from the start, it has no smaller size of its own to go back to.
  if (on != nullptr && geometry() == on->geometry()) {
    resize(kWindowedWidth, kWindowedHeight);
    move(on->availableGeometry().center() - rect().center());
  }
}

void QtDisplay::paintEvent(QPaintEvent*) {
  const Size size{static_cast<double>(width()), static_cast<double>(height())};
  const Picture picture = core_.startPaint(size, metrics_);
  QPainter painter(this);
  QtPainter drawn(painter);
  display::paint(picture, size, drawn);
}

void QtDisplay::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F11) {
    toggleFullScreen();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace display::qt
