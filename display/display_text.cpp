#include "display/display_text.h"

#include "common/text.h"
#include "i18n/catalog.h"

namespace display {
namespace {

using platform::RoutePhase;

std::vector<std::string> splitList(std::string_view list) {
  std::vector<std::string> files;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    files.emplace_back(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return files;
}

std::string stopLine(const RouteProgress& progress) {
  if (progress.stopCount <= 0) {
    return {};
  }
  const std::string count = std::to_string(progress.stopCount);
  return (progress.stop > 0 ? std::to_string(progress.stop) : "\u2013") + " / " + count;
}

// A box's text with its line breaks as line feeds, none at the end.
std::string lineFeeds(std::string_view text) {
  std::string lines = platform::text::foldCrLf(text);
  while (!lines.empty() && lines.back() == '\n') {
    lines.pop_back();
  }
  return lines;
}

}  // namespace

DisplayText displayTextFor(const RouteProgress& progress) {
  DisplayText text;
  text.stop = stopLine(progress);
  text.stopCount = progress.stopCount;
  text.markedStop = progress.stop;
  text.files = splitList(progress.playList);
  const std::string n = std::to_string(progress.stop);
  const bool last = progress.stop > 0 && progress.stop == progress.stopCount;
  switch (progress.phase) {
    case RoutePhase::StartingUp:
      text.headline = "起動中";
      text.subline = "Starting the board";
      break;
    case RoutePhase::Guidance:
      text.headline = "案内を放送中";
      text.subline = "Playing the guidance";
      break;
    case RoutePhase::Announcing:
      text.headline = (last ? "終点　停留所 " : "停留所 ") + n + " を放送中";
      text.subline = "Announcing stop " + n + (last ? ", the last stop" : "");
      break;
    case RoutePhase::WaitingForSensor1:
      text.headline = "センサー1を待っています";
      text.subline = "Waiting for sensor 1";
      break;
    case RoutePhase::StopRequested:
      text.headline = "停車要求（センサー2）";
      text.subline = "Stop requested (sensor 2)";
      break;
    case RoutePhase::RouteDone:
      text.headline = "終点です";
      text.subline = "Last stop: the route is done";
      break;
  }
  return text;
}

DisplayText displayTextForBox(const RouteProgress& progress, std::string_view title,
                              std::string_view prompt) {
  DisplayText text;
  text.stop = stopLine(progress);
  text.stopCount = progress.stopCount;
  text.markedStop = progress.stop;
  text.headline = title;
  text.subline = lineFeeds(prompt);
  text.box = true;
  return text;
}

std::string oneLine(const DisplayText& text) {
  std::string line = text.stop.empty() ? "" : text.stop + " | ";
  line += text.headline + " | ";
  for (const char c : text.subline) {
    line += c == '\n' ? std::string(" / ") : std::string(1, c);
  }
  for (std::size_t i = 0; i < text.files.size(); ++i) {
    line += (i == 0 ? " | " : ", ") + text.files[i];
  }
  return line;
}

std::string windowTitle(const DisplayText& text) {
  // The title is the operator's, in the operator's language: of the route's two lines the
  // headline is the Japanese one, the subline the English one. A box's title is its own.
  const bool japanese = i18n::language() == i18n::Language::kJapanese;
  const std::string& state = text.box || japanese ? text.headline : text.subline;
  if (text.stop.empty()) {
    // TRANSLATORS: the passenger display window's title; %s is what it shows.
    return i18n::trFormat("Passenger display: %s", {state});
  }
  // TRANSLATORS: the passenger display window's title; the stop ("5 / 10"), then what it shows.
  return i18n::trFormat("Passenger display: %s, %s", {text.stop, state});
}

bool DisplayState::showProgress(const RouteProgress& progress) {
  progress_ = progress;
  if (!refresh()) {
    return false;
  }
  // A newer record starts the wait again: the one it replaces was passing.
  pending_ = true;
  pendingSeenAtMs_.reset();
  return true;
}

bool DisplayState::openBox(std::string_view title, std::string_view prompt) {
  boxes_.emplace_back(title, prompt);
  return drawnAtOnce(refresh());
}

bool DisplayState::closeBox() {
  if (!boxes_.empty()) {
    boxes_.pop_back();
  }
  return drawnAtOnce(refresh());
}

bool DisplayState::drawnAtOnce(bool changed) {
  if (changed) {
    pending_ = false;
    pendingSeenAtMs_.reset();
  }
  return changed;
}

bool DisplayState::repaintDue(std::uint64_t nowMs) {
  if (!pending_) {
    return false;
  }
  if (!pendingSeenAtMs_) {
    pendingSeenAtMs_ = nowMs;
  }
  if (nowMs - *pendingSeenAtMs_ < kDisplaySettleMs) {
    return false;
  }
  pending_ = false;
  pendingSeenAtMs_.reset();
  return true;
}

bool DisplayState::refresh() {
  DisplayText now = boxes_.empty()
                        ? displayTextFor(progress_)
                        : displayTextForBox(progress_, boxes_.back().first, boxes_.back().second);
  if (now == shown_) {
    return false;
  }
  shown_ = std::move(now);
  return true;
}

}  // namespace display
