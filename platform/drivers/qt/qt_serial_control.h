#pragma once

#include <QTimer>

#include "platform/drivers/qt/qt_port.h"
#include "platform/host/ms_comm.h"

namespace platform::qt {

namespace detail {
// Made before the MSComm that drives it.
struct QtPortMember {
  QtPort port;
};
}  // namespace detail

// The serial control of the Qt backend: the host core's MSComm on a QtPort.
// On its own (without a window) it raises what waits from a zero timer.
class QtSerialControl final : private detail::QtPortMember, public MSComm {
 public:
  QtSerialControl() : MSComm(port) {
    dispatchTimer_.setSingleShot(true);
    dispatchTimer_.setInterval(0);
    QObject::connect(&dispatchTimer_, &QTimer::timeout, &dispatchTimer_,
                     [this] { notifications().dispatch(); });
    onWake([this] {
      if (!dispatchTimer_.isActive()) {
        dispatchTimer_.start();
      }
    });
  }

  QtPort& driver() { return port; }
  // For tests: see QtPort::readLineCountersWith.
  void readLineCountersWith(std::function<std::optional<driver::LineCounters>()> read) {
    port.readLineCountersWith(std::move(read));
  }
  // The device the next open uses: the one for CommPort.
  std::string device() const { return QtPort::deviceFor(commPort()); }

 private:
  QTimer dispatchTimer_;
};

}  // namespace platform::qt
