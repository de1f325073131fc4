// A small program on QtPlatform for the process tests: each mode drives one
// path through run() and reports what it saw on standard output.
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/drivers/qt/qt_platform.h"

namespace {

// Finds the window by the caption main() sets; if the two differ, every visible= line reports 0.
bool windowVisible() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowTitle() == "Probe" && top->isVisible()) {
      return true;
    }
  }
  return false;
}

class ProbeForm final : public platform::FormEvents {
 public:
  ProbeForm(platform::qt::QtPlatform& p, std::string mode) : p_(p), mode_(std::move(mode)) {}

  void Form_Load() override {
    std::printf("load visible=%d\n", windowVisible() ? 1 : 0);
    if (mode_ == "load") {
      p_.window().show();
      std::printf("shown visible=%d\n", windowVisible() ? 1 : 0);
      std::printf("unflushed");  // endProgram must flush it
      p_.window().endProgram(3);
    }
    if (mode_ == "return") {
      p_.window().setTimer1Enabled(true);
      return;
    }
    if (mode_ == "signal" || mode_ == "hangup") {
      p_.window().show();
      ::kill(::getpid(), mode_ == "signal" ? SIGTERM : SIGHUP);
      for (int i = 0; i < 500; ++i) {
        p_.window().doEvents();
        p_.window().sleep(10);
      }
      std::printf("no unload\n");
      p_.window().endProgram(1);
    }
    if (mode_ == "box") {
      // A box as the backend makes one (offscreen, the backend shows none): its buttons, and
      // a text Qt translates that the box itself does not show.
      const QMessageBox box(QMessageBox::Critical, "title", "prompt", QMessageBox::Ok);
      for (QAbstractButton* button : box.buttons()) {
        std::printf("button %s\n", button->text().toUtf8().constData());
      }
      std::printf("cancel %s\n",
                  QCoreApplication::translate("QPlatformTheme", "Cancel").toUtf8().constData());
      p_.window().endProgram(0);
    }
    if (mode_ == "open" || mode_ == "lost") {
      p_.serial().setCommPort(3);
      p_.serial().setSettings("38400,n,8,1");
      p_.serial().setPortOpen(true);
      std::printf("opened\n");
      std::fflush(stdout);
      // "lost": the test hangs the line up now; the platform ends the program.
      for (int i = 0; mode_ == "lost" && i < 3000; ++i) {
        p_.window().doEvents();
        p_.window().sleep(10);
      }
      p_.window().endProgram(0);
    }
  }
  void Form_Unload() override {
    std::printf("unload\n");
    p_.window().endProgram(0);
  }
  void Timer1_Timer() override {
    std::printf("timer\n");
    p_.window().endProgram(4);
  }
  void MSComm1_OnComm() override {}

 private:
  platform::qt::QtPlatform& p_;
  std::string mode_;
};

}  // namespace

int main(int argc, char** argv) {
  // Without an argument no branch matches, and Form_Load just prints its first line and returns.
  const std::string mode = argc > 1 ? argv[1] : "";
  platform::qt::QtPlatform platform(argc, argv);
  platform::FormLayout layout;
  layout.caption = "Probe";
  layout.clientWidth = 200;
  layout.clientHeight = 100;
  layout.timer1IntervalMs = 10;
  ProbeForm form(platform, mode);
  return platform.run(form, layout);
}
