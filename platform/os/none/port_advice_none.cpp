#include "i18n/catalog.h"
#include "platform/host/port_report.h"

// Systems whose ways we know nothing of: what is true anywhere.
namespace platform {

std::string portRemedy(Remedy remedy, const OpenFailure& f) {
  const std::string variable = "COM" + std::to_string(f.commPort) + "_DEVICE";
  switch (remedy) {
    case Remedy::AnotherDevice:
      // TRANSLATORS: the variable (COM3_DEVICE); then the variable and the device meant.
      return f.meant.empty() ? i18n::trFormat(
                                   "Connect the board's serial adapter, or set %s to the device "
                                   "the board is on.",
                                   {variable})
                             : i18n::trFormat("Set %s=%s.", {variable, f.meant});
    case Remedy::Permission:
      return i18n::tr("Your user may not open it for reading and writing.");
    case Remedy::Holder:
      return i18n::tr("Close the program that holds it and start again.");
    case Remedy::Other:
      break;
  }
  return {};
}

}  // namespace platform
