#include "platform/drivers/qt/passenger_display.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "platform/host/trace.h"

namespace platform::qt {
namespace {

constexpr QSize kWindowSize{800, 450};
constexpr int kGap = 16;

const QColor kBackground{0x0b, 0x16, 0x22};
const QColor kBoxBackground{0x3a, 0x0d, 0x12};
const QColor kStopColor{0xff, 0xff, 0xff};
const QColor kHeadlineColor{0xff, 0xb3, 0x00};
const QColor kSublineColor{0xd0, 0xd8, 0xe0};
const QColor kFileColor{0xbf, 0xd6, 0xe8};
const QColor kChipColor{0x1a, 0x2d, 0x40};
const QColor kPassedColor{0x3a, 0x4f, 0x63};
const QColor kAheadColor{0x7f, 0x94, 0xa9};

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The largest font in which text fits rect. A display paints as the route
// moves on, inside the pumps the route's reactions wait for, so one line is
// measured once and scaled (its extent grows with the size, near enough in
// proportion); only wrapped text is measured again as it shrinks.
QFont fitted(QFont font, const QString& text, const QRectF& rect, int flags = 0) {
  qreal size = std::max<qreal>(rect.height(), 1.0);
  if ((flags & Qt::TextWordWrap) == 0) {
    font.setPixelSize(static_cast<int>(size));
    const QRectF needed = QFontMetricsF(font).boundingRect(text);
    const qreal scale = std::min({1.0, rect.width() / std::max<qreal>(needed.width(), 1.0),
                                  rect.height() / std::max<qreal>(needed.height(), 1.0)});
    font.setPixelSize(std::max(1, static_cast<int>(size * scale)));
    return font;
  }
  for (;;) {
    font.setPixelSize(std::max(1, static_cast<int>(size)));
    const QRectF needed =
        QFontMetricsF(font).boundingRect(rect, flags | Qt::AlignLeft | Qt::AlignTop, text);
    if ((needed.width() <= rect.width() && needed.height() <= rect.height()) || size <= 6) {
      return font;
    }
    size *= 0.92;
  }
}

void drawFitted(QPainter& painter, const QString& text, const QRectF& rect, const QColor& color,
                int flags, bool bold = false) {
  QFont font = painter.font();
  font.setBold(bold);
  painter.setFont(fitted(font, text, rect, flags & Qt::TextWordWrap));
  painter.setPen(color);
  painter.drawText(rect, flags, text);
}

// The stops as a row of numbered circles on a line: passed ones dim, the
// current one large and lit, the ones ahead outlined.
void drawStrip(QPainter& painter, const DisplayText& text, const QRectF& band,
               const QColor& background) {
  const int count = text.stopCount;
  const qreal slot = band.width() / count;
  const qreal radius = std::min(slot * 0.36, band.height() * 0.36);
  const qreal y = band.center().y();
  const auto centreX = [&](int stop) { return band.left() + slot * (stop - 0.5); };
  painter.setPen(QPen(kPassedColor, std::max<qreal>(2, radius * 0.18)));
  painter.drawLine(QPointF(centreX(1), y), QPointF(centreX(count), y));
  QFont numbers = painter.font();
  numbers.setBold(true);
  // One size for every number, the one the widest fits in a circle.
  numbers = fitted(numbers, QString::number(count), QRectF(0, 0, radius * 1.4, radius * 1.2));
  painter.setFont(numbers);
  for (int stop = 1; stop <= count; ++stop) {
    const bool current = stop == text.markedStop;
    const qreal r = current ? radius * 1.3 : radius;
    const QRectF circle(centreX(stop) - r, y - r, 2 * r, 2 * r);
    QColor label = kStopColor;
    if (current) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(kHeadlineColor);
      label = background;
    } else if (stop < text.markedStop) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(kPassedColor);
      label = kAheadColor;
    } else {
      painter.setPen(QPen(kAheadColor, std::max<qreal>(1.5, r * 0.1)));
      painter.setBrush(background);
    }
    painter.drawEllipse(circle);
    painter.setPen(label);
    painter.drawText(circle, Qt::AlignCenter, QString::number(stop));
  }
  painter.setBrush(Qt::NoBrush);
}

// The files being played, one rounded chip each, centred in a row.
void drawFiles(QPainter& painter, const std::vector<std::string>& files, const QRectF& band) {
  if (files.empty()) {
    return;
  }
  QStringList names;
  for (const std::string& file : files) {
    names << fromUtf8(file);
  }
  QFont font = painter.font();
  font.setPixelSize(std::max(1, static_cast<int>(band.height() * 0.55)));
  qreal pad = band.height() * 0.4;
  qreal gap = band.height() * 0.3;
  const auto rowWidth = [&] {
    const QFontMetricsF metrics(font);
    qreal width = gap * static_cast<qreal>(names.size() - 1);
    for (const QString& name : names) {
      width += metrics.horizontalAdvance(name) + 2 * pad;
    }
    return width;
  };
  while (rowWidth() > band.width() && font.pixelSize() > 6) {
    font.setPixelSize(font.pixelSize() * 9 / 10);
    pad *= 0.9;
    gap *= 0.9;
  }
  painter.setFont(font);
  const QFontMetricsF metrics(font);
  qreal x = band.center().x() - rowWidth() / 2;
  for (const QString& name : names) {
    const QRectF chip(x, band.top(), metrics.horizontalAdvance(name) + 2 * pad, band.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(kChipColor);
    painter.drawRoundedRect(chip, band.height() * 0.25, band.height() * 0.25);
    painter.setPen(kFileColor);
    painter.drawText(chip, Qt::AlignCenter, name);
    x = chip.right() + gap;
  }
  painter.setBrush(Qt::NoBrush);
}

}  // namespace

PassengerDisplay::PassengerDisplay() {
  setAccessibleName(QStringLiteral("Passenger display"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(kWindowSize);
  publish();
}

void PassengerDisplay::present(const QWidget& beside) {
  if (fullScreenOn_ != nullptr) {
    fillScreen(*fullScreenOn_);
    return;
  }
  const QRect form = beside.frameGeometry();
  const QScreen* screen = beside.screen();
  const QRect room = screen != nullptr ? screen->availableGeometry() : QRect();
  QPoint at(form.right() + 1 + kGap, form.top());
  if (room.isValid() && at.x() + width() > room.right()) {
    at = QPoint(form.left(), form.bottom() + 1 + kGap);
  }
  move(at);
  show();
}

void PassengerDisplay::showProgress(const RouteProgress& progress) {
  if (state_.showProgress(progress)) {
    publish();
  }
}

void PassengerDisplay::openBox(std::string_view title, std::string_view prompt) {
  if (state_.openBox(title, prompt)) {
    publish();
  }
}

void PassengerDisplay::closeBox() {
  if (state_.closeBox()) {
    publish();
  }
}

void PassengerDisplay::publish() {
  const std::string line = oneLine(shown());
  const std::string title = platform::windowTitle(shown());
  setWindowTitle(fromUtf8(title));
  setAccessibleDescription(fromUtf8(line));
  if (trace_ != nullptr) {
    trace_->note("display: " + line);
  }
  update();
}

void PassengerDisplay::fillScreen(const QScreen& on) {
  // Without a window manager nothing else would make it as large as the screen.
  setGeometry(on.geometry());
  showFullScreen();
}

void PassengerDisplay::toggleFullScreen() {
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
    resize(kWindowSize);
    move(on->availableGeometry().center() - rect().center());
  }
}

void PassengerDisplay::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F11) {
    toggleFullScreen();
    return;
  }
  QWidget::keyPressEvent(event);
}

void PassengerDisplay::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QColor& background = shown().box ? kBoxBackground : kBackground;
  painter.fillRect(rect(), background);
  const qreal w = width();
  const qreal h = height();
  const qreal margin = std::min(w, h) * 0.05;
  const qreal inner = w - 2 * margin;
  const auto band = [&](qreal top, qreal bottom) {
    return QRectF(margin, h * top, inner, h * (bottom - top));
  };
  if (!shown().stop.empty()) {
    const QRectF stopBand = band(0.05, 0.20);
    const QString stop = fromUtf8(shown().stop);
    drawFitted(painter, stop, stopBand, kStopColor, Qt::AlignLeft | Qt::AlignVCenter, true);
    const qreal after = QFontMetricsF(painter.font()).horizontalAdvance(stop + "  ");
    const QRectF label = stopBand.adjusted(after, stopBand.height() * 0.35, 0, 0);
    drawFitted(painter, QStringLiteral("停留所  Stop"), label, kAheadColor,
               Qt::AlignLeft | Qt::AlignVCenter);
  }
  if (shown().stopCount > 0) {
    drawStrip(painter, shown(), band(0.23, 0.37), background);
  }
  if (shown().box) {
    drawFitted(painter, fromUtf8(shown().headline), band(0.42, 0.56), kStopColor,
               Qt::AlignHCenter | Qt::AlignVCenter, true);
    drawFitted(painter, fromUtf8(shown().subline), band(0.60, 0.94), kSublineColor,
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap);
    return;
  }
  drawFitted(painter, fromUtf8(shown().headline), band(0.43, 0.62), kHeadlineColor,
             Qt::AlignHCenter | Qt::AlignVCenter, true);
  drawFitted(painter, fromUtf8(shown().subline), band(0.64, 0.74), kSublineColor,
             Qt::AlignHCenter | Qt::AlignVCenter);
  drawFiles(painter, shown().files, band(0.81, 0.91));
}

}  // namespace platform::qt
