#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/api/window_services.h"

namespace platform {

// What the passenger display shows, as texts that every backend draws the
// same way: the stop line and the strip of stops above, the headline large in
// the middle with the line beneath it, the files at the bottom. Texts are UTF-8.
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
// The display window's title, e.g. "Passenger display: 5 / 10, Announcing stop 5".
std::string windowTitle(const DisplayText& text);

// What a display shows: the route's last record, or the latest of the message
// boxes open over it. Each call says whether what is shown changed, so that a
// backend publishes and repaints only then.
class DisplayState {
 public:
  DisplayState() : shown_(displayTextFor(progress_)) {}

  bool showProgress(const RouteProgress& progress);
  bool openBox(std::string_view title, std::string_view prompt);
  bool closeBox();
  const DisplayText& shown() const { return shown_; }

 private:
  bool refresh();

  RouteProgress progress_;
  std::vector<std::pair<std::string, std::string>> boxes_;  // title, text
  DisplayText shown_;
};

}  // namespace platform
