// The receive side of the board link: splits the board's traffic into sensor
// reports and response lines.
#include <charconv>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

#include "common/text.h"
#include "link/board_link.h"

namespace boardlink {
namespace {

constexpr std::string_view kLabel1Prefix = "Sensor Value(Hex) : ";
// The blank after the colon stands where the sign of a negative count would be.
constexpr std::string_view kLabel2Prefix = "Sensor data received count :  ";

}  // namespace

BoardLink::BoardLink(Form1State& state, platform::WindowServices& window,
                     platform::SerialControl& MSComm1)
    : state_(state), window_(window), MSComm1_(MSComm1) {}

void BoardLink::MSComm1_OnComm() {
  namespace comm_event = platform::comm_event;
  const int event = MSComm1_.commEvent();
  if (event == comm_event::kReceive) {
    const std::string chunk = MSComm1_.input();
    const std::string_view bytes = chunk;
    bool sawReport = false;
    std::uint8_t lastReport = 0;
    bool sawLineFeed = false;
    // Text between sensor reports goes to the lines as it stands, in order.
    std::size_t textStart = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
      const bool end = i == bytes.size();
      const auto byte = end ? static_cast<unsigned char>(0) : static_cast<unsigned char>(bytes[i]);
      if (!end && !wire::isSensorReport(byte)) {
        continue;
      }
      if (i > textStart) {
        const std::string_view text = bytes.substr(textStart, i - textStart);
        sawLineFeed = sawLineFeed || text.find('\n') != std::string_view::npos;
        receiveText(text);
      }
      textStart = i + 1;
      if (!end) {
        lastReport = wire::sensorState(byte);
        sawReport = true;
      }
    }
    if (!state_.AcceptLines && sawLineFeed) {
      // Until the first command is written nothing is an answer: not even the
      // text after the line feed.
      state_.RxBuffer.clear();
    }
    if (sawReport) {
      // Pumps events: another receive can run in here and add lines after ours.
      Show_sensor(lastReport);
    }
    return;
  }
  if (event >= comm_event::kSend && event <= comm_event::kEof) {
    return;
  }
  window_.messageBox(wire::lineErrorMessage(event));
}

void BoardLink::receiveText(std::string_view text) {
  for (;;) {
    const std::size_t lineFeed = text.find('\n');
    if (lineFeed == std::string_view::npos) {
      break;
    }
    completeLine(text.substr(0, lineFeed));
    text.remove_prefix(lineFeed + 1);
  }
  if (text.size() >= kMaxLineBytes) {
    // Only the last kMaxLineBytes can survive: keep no more than that.
    dropped_.overflowBytes += state_.RxBuffer.size() + text.size() - kMaxLineBytes;
    state_.RxBuffer.assign(text.substr(text.size() - kMaxLineBytes));
    return;
  }
  state_.RxBuffer += text;
  trimRxBuffer();
}

void BoardLink::trimRxBuffer() {
  std::string& buffer = state_.RxBuffer;
  if (buffer.size() > kMaxLineBytes) {
    const std::size_t excess = buffer.size() - kMaxLineBytes;
    dropped_.overflowBytes += excess;
    buffer.erase(0, excess);
  }
}

void BoardLink::completeLine(std::string_view tail) {
  std::string& buffer = state_.RxBuffer;
  if (tail.size() >= kMaxLineBytes) {
    dropped_.overflowBytes += buffer.size() + tail.size() - kMaxLineBytes;
    buffer.assign(tail.substr(tail.size() - kMaxLineBytes));
  } else {
    buffer += tail;
    trimRxBuffer();
  }
  buffer += '\n';
  if (!state_.AcceptLines) {
    buffer.clear();
    return;
  }
  if (!state_.ResponseReady && state_.WaitingLines.empty()) {
    // The read line's storage becomes the next line's: no allocation a line.
    state_.ResponseLine.swap(buffer);
    buffer.clear();
    state_.ResponseReady = true;
    return;
  }
  // ResponseLine is unread: this line waits its turn rather than replace it.
  state_.WaitingLines.push_back(std::exchange(buffer, {}));
  if (state_.WaitingLines.size() > kMaxWaitingLines) {
    state_.WaitingLines.pop_front();
    ++dropped_.overflowLines;
  }
}

void BoardLink::Show_sensor(std::uint8_t value) {
  state_.SensorValue = value;
  // Both captions are built in buffers kept from one report to the next; the
  // window copies what it is given before events are pumped below.
  label1Caption_.assign(kLabel1Prefix).push_back(platform::text::hexDigit(value));
  window_.setCaption(platform::Label::Label1, label1Caption_);
  if (state_.SensorCount < std::numeric_limits<std::int32_t>::max()) {
    ++state_.SensorCount;
  }
  char digits[std::numeric_limits<std::int32_t>::digits10 + 2];
  const char* const end =
      std::to_chars(std::begin(digits), std::end(digits), state_.SensorCount).ptr;
  label2Caption_.assign(kLabel2Prefix).append(digits, static_cast<std::size_t>(end - digits));
  window_.setCaption(platform::Label::Label2, label2Caption_);
  window_.doEvents();
}

}  // namespace boardlink
