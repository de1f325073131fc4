#pragma once
// What the Qt floors share: the window they show in Form1's place, and a
// pseudo-terminal open through QSerialPort as the program's line is.
#include <pty.h>

#include <QLabel>
#include <QSerialPort>
#include <QWidget>
#include <cstdio>
#include <memory>

namespace floors {

// Form1's size with two labels where Form1 has them.
struct FloorWindow {
  FloorWindow() {
    window.resize(416, 134);
    label1.setGeometry(24, 16, 113, 33);
    label2.setGeometry(16, 64, 289, 25);
  }
  QWidget window;
  QLabel label1{QStringLiteral("Label1"), &window};
  QLabel label2{QStringLiteral("Label2"), &window};
};

// The far end of a fresh pseudo-terminal, open for reading and writing; null
// (and a line on stderr, headed by `who`) when it cannot be had.
inline std::unique_ptr<QSerialPort> openPtyPort(const char* who) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "%s: openpty failed\n", who);
    return nullptr;
  }
  auto port = std::make_unique<QSerialPort>(QString::fromLocal8Bit(name));
  if (!port->open(QIODevice::ReadWrite)) {
    std::fprintf(stderr, "%s: cannot open %s\n", who, name);
    return nullptr;
  }
  return port;
}

}  // namespace floors
