#pragma once

#include "platform/api/serial_control.h"
#include "platform/api/window_services.h"
#include "platform/host/form_host.h"
#include "platform/host/ms_comm.h"
#include "platform/host/native_window.h"
#include "platform/host/port_driver.h"
#include "platform/host/trace.h"

namespace platform {

// The host as a real program runs it, assembled once for every backend: the
// serial control (MSComm) and the window services (FormHost) over a backend's
// two drivers. Each box is also copied to standard error, with the open
// line; ROUTE_ANNOUNCER_TRACE, when it names a trace, has the run traced.
// A backend makes its drivers, hands them over, and calls run.
class Host {
 public:
  // The drivers outlive the host.
  Host(PortDriver& port, NativeWindow& window);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  MSComm& serial() { return serial_; }
  FormHost& window() { return window_; }

  // The trace that ROUTE_ANNOUNCER_TRACE names, started when the host is
  // made; off when it names none. What else follows the route may write to it.
  Trace& trace() { return trace_; }
  // Has every byte, box and end traced to trace instead; for tests.
  void traceTo(Trace& trace);

  // Makes the window from layout, raises Form_Load and runs the event loop until the program ends.
  // A port that cannot be opened, or a line that is lost, is reported in a box and ends the program
  // with its status (platform/host/failure.h). Returns exit_status::kPortOrArguments, with why on
  // standard error, when no window can be made, and exit_status::kDone should the loop ever return.
  int run(FormEvents& form, const FormLayout& layout);

 private:
  NativeWindow& native_;
  Trace trace_;
  MSComm serial_;
  FormHost window_;
};

}  // namespace platform
