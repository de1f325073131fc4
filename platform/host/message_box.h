#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/text.h"
#include "platform/api/window_services.h"

namespace platform {

// The title of message boxes that give none; also the application's name.
inline constexpr char kAppTitle[] = "route-announcer";

constexpr std::string_view boxTitle(std::string_view given) {
  return given.empty() ? std::string_view(kAppTitle) : given;
}

// The box as it reads, for standard error: the title on one line, then the
// text with its line breaks (CR LF or LF) as the box shows them.
inline std::string boxForStderr(std::string_view title, std::string_view prompt) {
  std::string text(title);
  text += '\n';
  text += text::foldCrLf(prompt);
  while (text.size() > title.size() + 1 && text.back() == '\n') {
    text.pop_back();
  }
  text += '\n';
  return text;
}

// A close request or stop signal while message boxes are open waits for the
// last box to go: the boxes are dismissed first, and the request is carried
// out only after the code that showed the box has gone on. A failure whose
// box it was has then ended the program with its own status.
class UnloadAfterBoxes {
 public:
  void boxOpened() { ++open_; }
  // A box was dismissed. When it was the last one and a request waits: the
  // request (a signal, or 0 for a close), to be carried out once the code
  // that showed the box has gone on.
  std::optional<int> boxClosed() {
    if (open_ > 0) {
      --open_;
    }
    if (open_ > 0 || !request_) {
      return std::nullopt;
    }
    return std::exchange(request_, std::nullopt);
  }
  // A close request (0) or a signal: true when boxes are open, so it waits
  // for them (the first request is kept) and they are to be dismissed.
  bool holdWhileBoxes(int request) {
    if (open_ == 0) {
      return false;
    }
    if (!request_) {
      request_ = request;
    }
    return true;
  }
  bool boxesOpen() const { return open_ > 0; }

  // Raises form's Form_Unload unless it runs already: false when it does, so
  // the request that came during it is refused.
  bool raiseUnload(FormEvents* form) {
    if (unloading_) {
      return false;
    }
    unloading_ = true;
    if (form != nullptr) {
      form->Form_Unload();
    }
    unloading_ = false;
    return true;
  }
  // A stop signal: true when it waits for the open boxes, which are to be
  // dismissed; false when the program is to end now, after raiseUnload. A
  // signal that comes while Form_Unload runs ends it at once.
  bool signalWaitsForBoxes(int signal) { return !unloading_ && holdWhileBoxes(signal); }

 private:
  int open_ = 0;
  std::optional<int> request_;
  bool unloading_ = false;
};

}  // namespace platform
