#pragma once

#include <string>

#include "platform/api/exit_status.h"
#include "platform/api/window_services.h"

namespace platform {

// What a serial control cannot go on from: the platform reports it and ends the program.
struct SerialFailure {
  enum class Kind { OpenFailed, LineLost };
  Kind kind = Kind::OpenFailed;
  // UTF-8 text that names the device, says what happened and what to do.
  std::string report;
};

constexpr int exitStatusOf(SerialFailure::Kind kind) {
  return kind == SerialFailure::Kind::OpenFailed ? exit_status::kPortOrArguments
                                                 : exit_status::kLineLost;
}

// Shows the failure's report in a message box with the application's title
// and, once it is dismissed, ends the program with the failure's status.
inline void reportAndEnd(WindowServices& window, const SerialFailure& failure) {
  window.messageBox(failure.report);
  window.endProgram(exitStatusOf(failure.kind));
}

}  // namespace platform
