#include "platform/drivers/qt/passenger_display.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPainter>
#include <QRawFont>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/host/trace_sink.h"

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

constexpr qreal kMinPixels = 6;
const QString kEllipsis = QStringLiteral("\u2026");

bool fitsIn(const QFont& font, const QString& text, const QRectF& rect, int flags) {
  const QRectF needed = QFontMetricsF(font).boundingRect(rect, flags, text);
  return needed.width() <= rect.width() && needed.height() <= rect.height();
}

// A placed text at the largest pixel size up to its own at which it fits its
// rect; at the smallest, shortened with an ellipsis until it does. One line
// is measured once and scaled (its extent grows near enough in proportion),
// then checked; wrapped text is measured again as it shrinks.
void fit(PlacedText& placed, qreal size) {
  QFont& font = placed.font;
  const QRectF& rect = placed.rect;
  size = std::max(size, kMinPixels);
  if ((placed.flags & Qt::TextWordWrap) == 0) {
    font.setPixelSize(static_cast<int>(size));
    const QRectF needed = QFontMetricsF(font).boundingRect(placed.text);
    const qreal scale = std::min({1.0, rect.width() / std::max<qreal>(needed.width(), 1.0),
                                  rect.height() / std::max<qreal>(needed.height(), 1.0)});
    size = std::max(kMinPixels, std::floor(size * scale));
  }
  for (;;) {
    font.setPixelSize(static_cast<int>(size));
    if (fitsIn(font, placed.text, rect, placed.flags)) {
      return;
    }
    if (size <= kMinPixels) {
      break;
    }
    size = std::max(kMinPixels, std::min(size - 1, std::floor(size * 0.92)));
  }
  QString text = placed.text;
  while (!text.isEmpty() && !fitsIn(font, text + kEllipsis, rect, placed.flags)) {
    text.chop(1);
    while (text.endsWith(QLatin1Char(' '))) {
      text.chop(1);
    }
  }
  placed.text = text + kEllipsis;
}

// The stops as a row of numbered circles on a line: passed ones dim, the
// current one large and lit, the ones ahead outlined.
struct Strip {
  QRectF band;
  int count = 0;
  qreal slot = 0;
  qreal radius = 0;
  qreal centreX(int stop) const { return band.left() + slot * (stop - 0.5); }
  qreal y() const { return band.center().y(); }
  QRectF circle(int stop, bool current) const {
    const qreal r = current ? radius * 1.3 : radius;
    return {centreX(stop) - r, y() - r, 2 * r, 2 * r};
  }
};

Strip stripIn(const QRectF& band, int count) {
  Strip strip{band, count, band.width() / count, 0};
  strip.radius = std::min(strip.slot * 0.36, band.height() * 0.36);
  return strip;
}

struct Bands {
  qreal margin;
  qreal width;
  qreal height;
  QRectF operator()(qreal top, qreal bottom) const {
    return {margin, height * top, width - 2 * margin, height * (bottom - top)};
  }
};

Bands bandsOf(const QSizeF& size) {
  return {std::min(size.width(), size.height()) * 0.05, size.width(), size.height()};
}

QColor background(const DisplayText& shown) {
  return shown.box ? kBoxBackground : kBackground;
}

}  // namespace

struct PassengerDisplay::Frame {
  QImage image;
  DisplayText shown;
  QSize window;
};

// One picture at a time, the latest asked for; one asked for while another is
// drawn replaces it. The thread runs at a low priority: it takes what the
// window thread leaves, and the route's reactions come first.
class PassengerDisplay::Renderer {
 public:
  Renderer(PassengerDisplay& owner, QStringList families)
      : owner_(owner), families_(std::move(families)), thread_([this] { run(); }) {}
  ~Renderer() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void request(const DisplayText& shown, QSize window, qreal ratio) {
    {
      const std::lock_guard lock(mutex_);
      job_ = Job{shown, window, ratio};
    }
    wake_.notify_one();
  }
  void setFamilies(QStringList families) {
    const std::lock_guard lock(mutex_);
    newFamilies_ = std::move(families);
  }
  std::unique_ptr<Frame> take() {
    const std::lock_guard lock(mutex_);
    return std::move(done_);
  }

 private:
  struct Job {
    DisplayText shown;
    QSize window;
    qreal ratio;
  };

  void run() {
    // Linux takes a thread's id for the process's; nice 10: a tenth of the
    // CPU's share against the window thread when both want it.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || job_.has_value(); });
        if (stopping_) {
          return;
        }
        job = std::move(*job_);
        job_.reset();
        if (newFamilies_) {
          families_ = FamilyChoice(std::move(*newFamilies_));
          newFamilies_.reset();
        }
      }
      auto frame = std::make_unique<Frame>(Frame{{}, job.shown, job.window});
      const QSize device = job.window * job.ratio;
      // A whole factor down to at most kMostFramePixels: scaled up again
      // without smoothing, each pixel becomes a square of the same colour.
      const int factor =
          std::max({1, (device.width() + kMostFramePixels.width() - 1) / kMostFramePixels.width(),
                    (device.height() + kMostFramePixels.height() - 1) / kMostFramePixels.height()});
      frame->image = QImage(device / factor, QImage::Format_RGB32);
      {
        QPainter painter(&frame->image);
        painter.scale(job.ratio / factor, job.ratio / factor);
        drawDisplay(painter, job.shown, QSizeF(job.window), families_);
      }
      {
        const std::lock_guard lock(mutex_);
        if (job_.has_value()) {
          continue;  // already out of date
        }
        done_ = std::move(frame);
      }
      // Dropped if the display is gone by then.
      QMetaObject::invokeMethod(
          &owner_, [display = &owner_] { display->frameReady(); }, Qt::QueuedConnection);
    }
  }

  PassengerDisplay& owner_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::optional<Job> job_;
  std::optional<QStringList> newFamilies_;
  std::unique_ptr<Frame> done_;
  FamilyChoice families_;
  std::thread thread_;
};

PassengerDisplay::PassengerDisplay()
    : renderer_(std::make_unique<Renderer>(*this, defaultFamilies())) {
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
  if (room.isValid()) {
    // Sizes are Qt's device-independent pixels: the DPI scales it as it does Form1.
    const PixelRect at =
        placeBeside({form.x(), form.y(), form.width(), form.height()}, width(), height(),
                    {room.x(), room.y(), room.width(), room.height()}, kGap);
    resize(at.width, at.height);
    move(at.left, at.top);
  } else {
    move(form.right() + 1 + kGap, form.top());
  }
  show();
}

void PassengerDisplay::showProgress(const RouteProgress& progress) {
  if (state_.showProgress(progress)) {
    publish();
  }
}

void PassengerDisplay::atPump(std::uint64_t nowMs) {
  if (state_.repaintDue(nowMs)) {
    renderer_->request(shown(), size(), devicePixelRatioF());
  }
}

void PassengerDisplay::openBox(std::string_view title, std::string_view prompt) {
  if (state_.openBox(title, prompt)) {
    publish();
    update();
  }
}

void PassengerDisplay::closeBox() {
  if (state_.closeBox()) {
    publish();
    update();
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

PassengerDisplay::~PassengerDisplay() {
  renderer_.reset();
}

void PassengerDisplay::setFamilies(QStringList families) {
  renderer_->setFamilies(families);
  families_ = FamilyChoice(std::move(families));
}

void PassengerDisplay::frameReady() {
  std::unique_ptr<Frame> frame = renderer_->take();
  // One that a newer record overtook waits for that record's own frame: a
  // paint now would draw the newer one here, before it is due.
  if (frame && frame->shown == shown()) {
    frame_ = std::move(frame);
    update();
  }
}

void PassengerDisplay::paintEvent(QPaintEvent*) {
  ++paints_;
  painted_ = shown();
  QPainter painter(this);
  if (frame_ && frame_->shown == shown() && frame_->window == size()) {
    painter.drawImage(rect(), frame_->image);
    // The window keeps what was copied; a later paint of the same (an
    // expose) draws it here, which is rare, rather than hold the memory.
    frame_.reset();
    return;
  }
  ++drawnHere_;
  drawDisplay(painter, shown(), size(), families_);
}

void PassengerDisplay::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F11) {
    toggleFullScreen();
    return;
  }
  QWidget::keyPressEvent(event);
}

void drawDisplay(QPainter& painter, const DisplayText& shown, const QSizeF& size,
                 FamilyChoice& families) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QColor back = background(shown);
  painter.fillRect(QRectF(QPointF(0, 0), size), back);
  const Bands band = bandsOf(size);
  if (shown.stopCount > 0) {
    const Strip strip = stripIn(band(0.23, 0.37), shown.stopCount);
    painter.setPen(QPen(kPassedColor, std::max<qreal>(2, strip.radius * 0.18)));
    painter.drawLine(QPointF(strip.centreX(1), strip.y()),
                     QPointF(strip.centreX(strip.count), strip.y()));
    for (int stop = 1; stop <= strip.count; ++stop) {
      const bool current = stop == shown.markedStop;
      const QRectF circle = strip.circle(stop, current);
      if (current) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kHeadlineColor);
      } else if (stop < shown.markedStop) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kPassedColor);
      } else {
        painter.setPen(QPen(kAheadColor, std::max<qreal>(1.5, circle.width() * 0.05)));
        painter.setBrush(back);
      }
      painter.drawEllipse(circle);
    }
  }
  for (const PlacedText& text : layOut(shown, size, families)) {
    if (!text.chip.isEmpty()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(kChipColor);
      painter.drawRoundedRect(text.chip, text.chip.height() * 0.25, text.chip.height() * 0.25);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setFont(text.font);
    painter.setPen(text.color);
    painter.drawText(text.rect, text.flags, text.text);
  }
}

bool familyHasGlyphs(const QString& family, const QString& text) {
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
  for (const char32_t c : text.toUcs4()) {
    if (c != U' ' && !raw.supportsCharacter(static_cast<quint32>(c))) {
      return false;
    }
  }
  return true;
}

QStringList defaultFamilies() {
  return {QStringLiteral("Noto Sans CJK JP"),
          QStringLiteral("Source Han Sans JP"),
          QStringLiteral("IPAPGothic"),
          QStringLiteral("IPAGothic"),
          QStringLiteral("VL PGothic"),
          QStringLiteral("TakaoPGothic"),
          QStringLiteral("Droid Sans Fallback"),
          QStringLiteral("Noto Sans"),
          QStringLiteral("DejaVu Sans"),
          QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()};
}

FamilyChoice::FamilyChoice(QStringList families) : families_(std::move(families)) {}

QString FamilyChoice::familyFor(const QString& text) {
  if (const auto it = chosen_.constFind(text); it != chosen_.constEnd()) {
    return *it;
  }
  QString latin;
  for (const QChar c : text) {
    if (c.unicode() < 0x0250) {
      latin += c;
    }
  }
  QString family = families_.isEmpty()
                       ? QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()
                       : families_.back();
  for (const QString& wanted : {text, latin}) {
    const auto found = std::find_if(families_.begin(), families_.end(),
                                    [&](const QString& f) { return familyHasGlyphs(f, wanted); });
    if (found != families_.end()) {
      family = *found;
      break;
    }
  }
  chosen_.insert(text, family);
  return family;
}

std::vector<PlacedText> layOut(const DisplayText& shown, const QSizeF& size,
                               FamilyChoice& families) {
  std::vector<PlacedText> placed;
  const Bands band = bandsOf(size);
  const auto add = [&](const QString& text, const QRectF& rect, qreal pixels, int flags,
                       const QColor& color, bool bold) -> PlacedText& {
    PlacedText p{text, rect, QFont(families.familyFor(text)), flags, color, {}};
    p.font.setBold(bold);
    fit(p, pixels);
    placed.push_back(std::move(p));
    return placed.back();
  };
  if (!shown.stop.empty()) {
    const QRectF stopBand = band(0.05, 0.20);
    const QString stop = fromUtf8(shown.stop);
    const PlacedText& counter =
        add(stop, stopBand, stopBand.height(), Qt::AlignLeft | Qt::AlignVCenter, kStopColor, true);
    const qreal after = QFontMetricsF(counter.font).horizontalAdvance(counter.text + "  ");
    const QRectF label = stopBand.adjusted(after, stopBand.height() * 0.35, 0, 0);
    if (label.width() > 0) {
      add(QStringLiteral("停留所  Stop"), label, label.height(), Qt::AlignLeft | Qt::AlignVCenter,
          kAheadColor, false);
    }
  }
  if (shown.stopCount > 0) {
    const Strip strip = stripIn(band(0.23, 0.37), shown.stopCount);
    // One size for every number, the one the widest fits in a circle.
    PlacedText widest{QString::number(strip.count),
                      QRectF(0, 0, strip.radius * 1.4, strip.radius * 1.2),
                      QFont(families.familyFor(QString::number(strip.count))),
                      0,
                      {},
                      {}};
    widest.font.setBold(true);
    fit(widest, widest.rect.height());
    for (int stop = 1; stop <= strip.count; ++stop) {
      const bool current = stop == shown.markedStop;
      const QRectF circle = strip.circle(stop, current);
      const QColor color =
          current ? background(shown) : (stop < shown.markedStop ? kAheadColor : kStopColor);
      PlacedText number{QString::number(stop), circle, widest.font, Qt::AlignCenter, color, {}};
      fit(number, widest.font.pixelSize());
      placed.push_back(std::move(number));
    }
  }
  if (shown.box) {
    const QRectF title = band(0.42, 0.56);
    add(fromUtf8(shown.headline), title, title.height(), Qt::AlignHCenter | Qt::AlignVCenter,
        kStopColor, true);
    const QRectF text = band(0.60, 0.94);
    add(fromUtf8(shown.subline), text, text.height(),
        Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, kSublineColor, false);
    return placed;
  }
  const QRectF headline = band(0.43, 0.62);
  add(fromUtf8(shown.headline), headline, headline.height(), Qt::AlignHCenter | Qt::AlignVCenter,
      kHeadlineColor, true);
  const QRectF subline = band(0.64, 0.74);
  add(fromUtf8(shown.subline), subline, subline.height(), Qt::AlignHCenter | Qt::AlignVCenter,
      kSublineColor, false);
  if (shown.files.empty()) {
    return placed;
  }
  // The files being played, one rounded chip each, centred in a row.
  const QRectF row = band(0.81, 0.91);
  QStringList names;
  for (const std::string& file : shown.files) {
    names << fromUtf8(file);
  }
  QFont font(families.familyFor(names.join(QString())));
  font.setPixelSize(std::max(1, static_cast<int>(row.height() * 0.55)));
  qreal pad = row.height() * 0.4;
  qreal gap = row.height() * 0.3;
  const auto rowWidth = [&] {
    const QFontMetricsF metrics(font);
    qreal width = gap * static_cast<qreal>(names.size() - 1);
    for (const QString& name : names) {
      width += metrics.horizontalAdvance(name) + 2 * pad;
    }
    return width;
  };
  while (rowWidth() > row.width() && font.pixelSize() > kMinPixels) {
    font.setPixelSize(std::max(static_cast<int>(kMinPixels), font.pixelSize() * 9 / 10));
    pad *= 0.9;
    gap *= 0.9;
  }
  // Still too wide at the smallest size: each chip gets an equal share.
  const qreal share =
      (row.width() - gap * static_cast<qreal>(names.size() - 1)) / static_cast<qreal>(names.size());
  const QFontMetricsF metrics(font);
  qreal x = row.center().x() - std::min(rowWidth(), row.width()) / 2;
  for (const QString& name : names) {
    const qreal chipWidth = std::min(metrics.horizontalAdvance(name) + 2 * pad, share);
    const QRectF chip(x, row.top(), chipWidth, row.height());
    PlacedText p{name,
                 chip.adjusted(std::min(pad, chipWidth / 4), 0, -std::min(pad, chipWidth / 4), 0),
                 font,
                 Qt::AlignCenter,
                 kFileColor,
                 chip};
    fit(p, font.pixelSize());
    placed.push_back(std::move(p));
    x = chip.right() + gap;
  }
  return placed;
}

}  // namespace platform::qt
