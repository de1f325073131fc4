#include "platform/host/port_report.h"

// Systems whose ways we know nothing of: what is true anywhere.
namespace platform {

std::string portRemedy(Remedy remedy, const OpenFailure& f) {
  const std::string variable = "COM" + std::to_string(f.commPort) + "_DEVICE";
  switch (remedy) {
    case Remedy::AnotherDevice:
      return f.meant.empty() ? "Connect the board's serial adapter, or set " + variable +
                                   " to the device the board is on."
                             : "Set " + variable + "=" + f.meant + ".";
    case Remedy::Permission:
      return "Your user may not open it for reading and writing.";
    case Remedy::Holder:
      return "Close the program that holds it and start again.";
    case Remedy::Other:
      break;
  }
  return {};
}

}  // namespace platform
