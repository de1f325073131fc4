#include "platform/host/host.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/api/exit_status.h"
#include "platform/host/message_box.h"
#include "platform/os/port_naming.h"
#include "version.h"

namespace platform {

namespace {

void toStandardError(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

Host::Host(PortDriver& port, NativeWindow& window)
    : native_(window), serial_(port), window_(window, serial_) {
  window_.copyBoxesTo(toStandardError);
  if ((trace_ = startTrace(driver::environmentValue("ROUTE_ANNOUNCER_TRACE"),
                           driver::environmentValue("ROUTE_ANNOUNCER_TRACE_LIMIT"),
                           std::string(kAppTitle) + " " + project::kVersion))) {
    traceTo(*trace_);
  }
}

void Host::traceTo(TraceSink& trace) {
  serial_.setTrace(&trace);
  window_.setTrace(&trace);
}

int Host::run(FormEvents& form, const FormLayout& layout) {
  if (const Problem problem = window_.load(form, layout)) {
    toStandardError(std::string(kAppTitle) + ": " + problem.why() + "\n");
    return exit_status::kPortOrArguments;
  }
  // Form_Load has returned without ending the program (it normally pumps
  // events until the end): the event loop goes on until something ends it.
  native_.runLoop();
  return exit_status::kDone;
}

}  // namespace platform
