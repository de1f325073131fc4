// Floor of the start-up figure: a hello-world window. When its label has been
// painted for the first time it prints CLOCK_MONOTONIC in nanoseconds and ends.
#include <time.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

class FirstPaint final : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    std::_Exit(0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(416, 134);
  FirstPaint label(QStringLiteral("Hello, world"), &window);
  label.setGeometry(24, 16, 289, 33);
  window.show();
  return QApplication::exec();
}
