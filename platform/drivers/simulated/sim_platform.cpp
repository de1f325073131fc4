#include "platform/drivers/simulated/sim_platform.h"

#include "platform/host/failure.h"

namespace platform::sim {

SimPlatform::SimPlatform(std::uint32_t startTick) : window_(clock_, startTick) {
  window_.watchLine([this] { return line_.nextEventAt(); }, [this] { line_.announceDue(); });
  comm_.onLineErrorsCounted([this](int code, int count) {
    countedErrors_.push_back(CountedErrors{code, count, clock_.nowMs});
  });
  // Boxes of a failure are recorded with the others.
  host_.reportFailuresThrough(*this);
  comm_.onFailure([this](const SerialFailure& failure) { reportAndEnd(*this, failure); });
}

std::optional<int> SimPlatform::run(FormEvents& form, const FormLayout& layout) {
  try {
    (void)host_.load(form, layout);
  } catch (const ProgramEnded& ended) {
    return ended.status;
  }
  return std::nullopt;
}

void SimPlatform::attach(FormEvents& form) {
  (void)host_.setUp(FormLayout{}, form);
}

std::string SimPlatform::written() const {
  std::string all;
  for (const OutputRecord& record : line_.outputs()) {
    all += record.bytes;
  }
  return all;
}

void SimPlatform::showProgress(const RouteProgress& progress) {
  progress_.push_back(ProgressRecord{progress, clock_.nowMs, line_.outputs().size(), clock_.pumps});
  host_.showProgress(progress);
}

void SimPlatform::messageBox(std::string_view prompt, std::string_view title) {
  const std::size_t index = boxes_.size();
  boxes_.push_back(MessageBoxRecord{std::string(prompt), std::string(title), clock_.nowMs});
  host_.messageBox(prompt, title);
  boxes_[index].closedAtMs = clock_.nowMs;
}

}  // namespace platform::sim
