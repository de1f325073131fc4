#include "platform/drivers/qt/qt_platform.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLibraryInfo>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "display/qt/qt_display.h"
#include "i18n/catalog.h"
#include "platform/api/exit_status.h"
#include "platform/drivers/qt/qt_form_window.h"
#include "platform/drivers/qt/qt_port.h"
#include "platform/host/host.h"
#include "version.h"

#ifdef Q_OS_LINUX
#include "platform/os/linux/x_display.h"
#endif

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#endif

namespace platform::qt {

#ifdef Q_OS_UNIX
namespace {

int signalPipe[2] = {-1, -1};
// Set once the toolkit is up: from then on a stop signal reaches the window.
volatile std::sig_atomic_t relayToWindow = 0;

// Async-signal-safe: only write(2) and _exit(2). Until the toolkit is up
// nothing is open, and connecting to the display may take long or never end,
// so the signal ends the program at once, with a stop request's status.
extern "C" void relaySignal(int signal) {
  if (relayToWindow == 0) {
    ::_exit(0);
  }
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

// SIGINT, SIGTERM, SIGHUP (the terminal went away) and SIGQUIT become
// Form_Unload on the window thread. SIGQUIT would dump core and leave the
// port's lock file behind for the next run to trip over, so it is a stop
// request like the others.
class SignalRelay {
 public:
  static void catchStopSignals() {
    if (signalPipe[0] != -1 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == -1) {
      return;
    }
    struct sigaction action {};
    action.sa_handler = relaySignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    ::sigaction(SIGQUIT, &action, nullptr);
    // A reader of standard error that went away must not end the program
    // before it has closed the port and given its status.
    ::signal(SIGPIPE, SIG_IGN);
  }

  static void relayToWindowFromNow() { relayToWindow = 1; }

  // What came before the window was set up waits in the pipe until the
  // first pump, which may also take it first (NativeWindow::takeStopRequest).
  void start(FormHost& window, QtFormWindow& native) {
    if (signalPipe[0] == -1) {
      return;
    }
    notifier_.emplace(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&*notifier_, &QSocketNotifier::activated, &*notifier_, [&window] {
      if (const std::optional<int> signal = take()) {
        window.unloadForSignal(*signal);
      }
    });
    native.takeStopRequestsWith(take);
  }

 private:
  // The pipe is non-blocking: nothing waits when it is empty.
  static std::optional<int> take() {
    unsigned char byte = 0;
    if (::read(signalPipe[0], &byte, 1) == 1) {
      return byte;
    }
    return std::nullopt;
  }

  std::optional<QSocketNotifier> notifier_;
};
#else
class SignalRelay {
 public:
  static void catchStopSignals() {}
  static void relayToWindowFromNow() {}
  void start(FormHost&, QtFormWindow&) {}
};
#endif

struct QtPlatform::Impl {
  Impl(int& argc, char** argv) : app(argc, argv) {
    // Qt's own texts (a box's buttons and the like) in the language the catalogue chose for
    // ours, from the translations the system ships for Qt; where it ships none, Qt's English.
    if (i18n::language() == i18n::Language::kJapanese &&
        qtTexts.load(QStringLiteral("qtbase_ja"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(&qtTexts);
    }
  }

  QApplication app;
  QTranslator qtTexts;
  QtPort port;
  QtFormWindow native;
  Host host{port, native};
  SignalRelay signalRelay;
  std::unique_ptr<::display::qt::QtDisplay> display;

  void addDisplay(QScreen* fullScreenOn) {
    display = std::make_unique<::display::qt::QtDisplay>(&native.widget(), fullScreenOn);
    if (TraceSink* trace = host.trace()) {
      display->core().traceTo([trace](std::string_view line) { trace->note(line); });
    }
    host.window().observe(&display->core());
  }
};

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// "the window cannot be shown (DISPLAY=..., ...)", with no X server there if
// noXServer, and what to do, the display variables as they are.
std::string windowCannotBeShown(bool noXServer) {
  const std::string display = environment("DISPLAY");
  const std::string wayland = environment("WAYLAND_DISPLAY");
  const std::string toolkit = environment("QT_QPA_PLATFORM");
  if (noXServer) {
    return i18n::trFormat(
        "the window cannot be shown (DISPLAY=%s, WAYLAND_DISPLAY=%s, QT_QPA_PLATFORM=%s): no X "
        "server answers there. Over ssh, log in with ssh -X (or ssh -Y) so that the window "
        "comes to your screen; without a window use QT_QPA_PLATFORM=offscreen",
        {display, wayland, toolkit});
  }
  return i18n::trFormat(
      "the window cannot be shown (DISPLAY=%s, WAYLAND_DISPLAY=%s, QT_QPA_PLATFORM=%s). Over "
      "ssh, log in with ssh -X (or ssh -Y) so that the window comes to your screen; without a "
      "window use QT_QPA_PLATFORM=offscreen",
      {display, wayland, toolkit});
}

}  // namespace

std::string QtPlatform::cannotStart() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
  const std::string display = environment("DISPLAY");
  const std::string wayland = environment("WAYLAND_DISPLAY");
  const std::string toolkit = environment("QT_QPA_PLATFORM");
  if (display.empty() && wayland.empty() && toolkit.empty()) {
    return i18n::tr(
        "no display: neither DISPLAY nor WAYLAND_DISPLAY is set. Run it on a desktop, or "
        "without a window with QT_QPA_PLATFORM=offscreen.");
  }
#endif
#ifdef Q_OS_LINUX
  // Asked here, a display that is gone (the ssh login that forwarded it has
  // ended) gets our words alone, not the toolkit's lines about plugins.
  const bool x = toolkit.starts_with("xcb") || (toolkit.empty() && wayland.empty());
  if (x && !display.empty() && linux_x::displayListens(display) == false) {
    return windowCannotBeShown(true);
  }
#endif
  return {};
}

namespace {

QtMessageHandler toolkitHandler = nullptr;

// While the toolkit starts, a fatal message (a display that does not answer,
// a platform plugin that cannot load) would abort: say it in one line of our
// own after Qt's, and end with the status of a program that cannot start.
void startupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (toolkitHandler != nullptr) {
    toolkitHandler(type, context, text);
  }
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "route-announcer: %s\n", windowCannotBeShown(false).c_str());
    std::fflush(stderr);
    std::_Exit(exit_status::kPortOrArguments);
  }
}

}  // namespace

namespace {

// The sizes drawn at build time (platform/CMakeLists.txt), from the resource; none without them.
// Listed without a name filter, which would be a regular expression (its library's pages
// resident for good), and read as PNG, by the toolkit's own reader: a reader free to find the
// format loads every image plugin there is to ask each.
QIcon windowIcon() {
  QIcon icon;
  const QDir sizes(QStringLiteral(":/window-icon"));
  for (const QString& name : sizes.entryList(QDir::Files)) {
    if (name.endsWith(QLatin1String(".png"))) {
      QImageReader reader(sizes.filePath(name), "PNG");
      reader.setAutoDetectImageFormat(false);
      const QImage image = reader.read();
      if (!image.isNull()) {
        icon.addPixmap(QPixmap::fromImage(image));
      }
    }
  }
  return icon;
}

}  // namespace

void QtPlatform::catchStopSignals() {
  SignalRelay::catchStopSignals();
}

QtPlatform::QtPlatform(int& argc, char** argv) {
  catchStopSignals();
  QCoreApplication::setApplicationName(kAppTitle);
  QCoreApplication::setApplicationVersion(QString::fromLatin1(project::kVersion));
  toolkitHandler = qInstallMessageHandler(startupMessage);
  impl_ = std::make_unique<Impl>(argc, argv);
  qInstallMessageHandler(toolkitHandler);
  SignalRelay::relayToWindowFromNow();
  // The installed route-announcer.desktop carries the program's name: the desktop finds the
  // menu entry (Wayland app id) through it. The window's icon is the program's own, carried in
  // it: an icon theme's lookup would cost start-up hundreds of file probes. It is set at the
  // first pump, after the line's first byte: reading it loads the toolkit's image plugins,
  // a millisecond and more that the board need not wait for.
  QGuiApplication::setDesktopFileName(QString(kAppTitle));
  QTimer::singleShot(0, &impl_->app, [] { QApplication::setWindowIcon(windowIcon()); });
  const QString toolkit = QGuiApplication::platformName();
  impl_->native.setBoxesSeen(toolkit != "offscreen" && toolkit != "minimal");
  impl_->signalRelay.start(impl_->host.window(), impl_->native);
}

QtPlatform::~QtPlatform() = default;

std::string QtPlatform::addPassengerDisplay(std::string_view screen) {
  if (screen.empty()) {
    impl_->addDisplay(nullptr);
    return {};
  }
  const QString wanted = QString::fromUtf8(screen.data(), static_cast<qsizetype>(screen.size()));
  const QList<QScreen*> screens = QGuiApplication::screens();
  bool isNumber = false;
  const int number = wanted.toInt(&isNumber);
  std::string known;
  for (qsizetype i = 0; i < screens.size(); ++i) {
    QScreen* candidate = screens[i];
    if ((isNumber && number == i + 1) || (!isNumber && candidate->name() == wanted)) {
      impl_->addDisplay(candidate);
      return {};
    }
    const QRect area = candidate->geometry();
    const std::string name = candidate->name().toStdString();
    known += (i == 0 ? "" : ", ") + std::to_string(i + 1) +
             (name.empty() ? "" : " \"" + name + "\"") + " " + std::to_string(area.width()) + "x" +
             std::to_string(area.height());
  }
  // TRANSLATORS: the screen asked for, then the screens there are ("1 "NAME" 1920x1080, ...").
  return i18n::trFormat(
      "no screen \"%s\" for the passenger display; the screens are %s. Give a number or a name.",
      {screen, known.empty() ? std::string(i18n::tr("none")) : known});
}

WindowServices& QtPlatform::window() {
  return impl_->host.window();
}

SerialControl& QtPlatform::serial() {
  return impl_->host.serial();
}

int QtPlatform::run(FormEvents& form, const FormLayout& layout) {
  return impl_->host.run(form, layout);
}

}  // namespace platform::qt
