#pragma once

#include <cstdint>
#include <string_view>

#include "platform/api/window_services.h"

namespace platform {

// What the route shows, for a window that follows it beside Form1 (the
// passenger display): Form1 shown, each record the route gives, the boxes
// opened and closed over it, and each pump. Every call comes on the window
// thread, never waits and never pumps.
class RouteObserver {
 public:
  virtual void formShown() = 0;
  virtual void progress(const RouteProgress& progress) = 0;
  virtual void boxOpened(std::string_view title, std::string_view prompt) = 0;
  virtual void boxClosed() = 0;
  // At each pump, before the window's events are dispatched, with the
  // window's clock in ms.
  virtual void pump(std::uint64_t nowMs) = 0;

 protected:
  ~RouteObserver() = default;
};

}  // namespace platform
