// The receive side of the board link: splits the board's traffic into sensor
// reports and response lines.
#include <limits>

#include "link/board_link.h"

namespace boardlink {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

BoardLink::BoardLink(Form1State& state, platform::WindowServices& window,
                     platform::SerialControl& MSComm1)
    : state_(state), window_(window), MSComm1_(MSComm1) {}

void BoardLink::MSComm1_OnComm() {
  namespace comm_event = platform::comm_event;
  const int event = MSComm1_.commEvent();
  if (event == comm_event::kReceive) {
    const std::string chunk = MSComm1_.input();
    bool sawReport = false;
    std::uint8_t lastReport = 0;
    for (const char c : chunk) {
      const auto byte = static_cast<unsigned char>(c);
      if (wire::isSensorReport(byte)) {
        lastReport = wire::sensorState(byte);
        sawReport = true;
      } else {
        state_.RxBuffer += c;
      }
    }
    if (sawReport) {
      // Pumps events: another receive can run in here and change RxBuffer, so
      // the line is looked for only afterwards.
      Show_sensor(lastReport);
    }
    takeLine();
    return;
  }
  if (event >= comm_event::kSend && event <= comm_event::kEof) {
    return;
  }
  window_.messageBox(wire::lineErrorMessage(event));
}

void BoardLink::takeLine() {
  std::string& buffer = state_.RxBuffer;
  const std::size_t lineFeed = buffer.find('\n', std::min(rxScanned_, buffer.size()));
  if (lineFeed == std::string::npos) {
    rxScanned_ = buffer.size();
    return;
  }
  rxScanned_ = 0;
  if (!state_.AcceptLines) {
    buffer.clear();
    return;
  }
  state_.ResponseLine.assign(buffer, 0, lineFeed + 1);
  buffer.erase(0, lineFeed + 1);
  state_.ResponseReady = true;
}

void BoardLink::Show_sensor(std::uint8_t value) {
  state_.SensorValue = value;
  window_.setCaption(platform::Label::Label1,
                     std::string("Sensor Value(Hex) : ") + kHexDigits[value & 0x0F]);
  if (state_.SensorCount < std::numeric_limits<std::int32_t>::max()) {
    ++state_.SensorCount;
  }
  // The blank stands where the sign of a negative count would be.
  window_.setCaption(platform::Label::Label2,
                     "Sensor data received count :  " + std::to_string(state_.SensorCount));
  window_.doEvents();
}

}  // namespace boardlink
