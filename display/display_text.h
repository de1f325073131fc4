#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/api/window_services.h"

namespace display {

using platform::RouteProgress;

// What the passenger display shows, as texts that it draws the same way on
// every system (display/picture.h): the stop line and the strip of stops above, the headline large
// in the middle with the line beneath it, the files at the bottom. Texts are UTF-8.
struct DisplayText {
  std::string stop;                // "5 / 10"; "– / 10" before the first stop; empty at start-up
  int stopCount = 0;               // stops on the strip
  int markedStop = 0;              // the current stop on the strip; 0 for none
  std::string headline;            // Japanese, or the title of an open message box
  std::string subline;             // English, or the text of the box (lines split by LF)
  std::vector<std::string> files;  // the files being played, in order
  bool box = false;                // a message box is open
  friend bool operator==(const DisplayText&, const DisplayText&) = default;
};

DisplayText displayTextFor(const RouteProgress& progress);
// An open message box, over what the route showed before it (its stop and strip).
DisplayText displayTextForBox(const RouteProgress& progress, std::string_view title,
                              std::string_view prompt);
// Everything the display shows, in one line, " | " between its parts: for the
// window's accessible text and the trace.
std::string oneLine(const DisplayText& text);
// The display window's title in the reader's language, e.g. "Passenger display: 5 / 10,
// Announcing stop 5"; in Japanese, with the headline in place of the subline.
std::string windowTitle(const DisplayText& text);

// How long a record must stand before the display draws it, from the first
// pump that saw it. The wait for sensor 1 when sensor 1 is already held lasts
// two passes; drawn then, it would hold up the next stop's PLAY.
inline constexpr std::uint64_t kDisplaySettleMs = 100;

// What a display shows: the route's last record, or the latest of the message
// boxes open over it. Each call says whether what is shown changed, so that
// the display publishes it (title, trace) only then.
//
// When it is drawn: a change that showProgress made is drawn at a pump, never
// inside showProgress, once it has stood kDisplaySettleMs (repaintDue); a record the
// route leaves sooner is never drawn. Form1 writes a stop's PLAY before it
// pumps again, so the PLAY is always on the line before the display draws for
// it. A box is drawn at once (at the next dispatch, the box's own loop): the
// route is held by the box anyway.
class DisplayState {
 public:
  DisplayState() : shown_(displayTextFor(progress_)) {}

  bool showProgress(const RouteProgress& progress);
  bool openBox(std::string_view title, std::string_view prompt);
  bool closeBox();
  const DisplayText& shown() const { return shown_; }
  // Called at every pump, with the window's clock: true, once,
  // when what showProgress changed has stood kDisplaySettleMs since the first
  // pump that saw it, and is to be drawn now.
  bool repaintDue(std::uint64_t nowMs);

 private:
  bool refresh();
  // A box's change: drawn at once, with anything that was waiting.
  bool drawnAtOnce(bool changed);

  RouteProgress progress_;
  std::vector<std::pair<std::string, std::string>> boxes_;  // title, text
  DisplayText shown_;
  // A change not drawn yet, and when a pump first saw it.
  bool pending_ = false;
  std::optional<std::uint64_t> pendingSeenAtMs_;
};

}  // namespace display
