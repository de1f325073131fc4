#pragma once

#include <optional>
#include <string_view>

// Whether the X server that a DISPLAY value names is there to talk to, asked
// before the toolkit is, which on a dead display prints lines of its own and aborts.
namespace platform::linux_x {

// false when nothing listens at display ("", ":0", "unix:1.0", "localhost:10.0",
// "127.0.0.1:0"): no socket at /tmp/.X11-unix/XN, or a connection refused.
// true when something accepts the connection (whether it then lets us in is
// the toolkit's to find); nullopt when that cannot be told quickly (a host by
// another name, a path, an answer that does not come).
std::optional<bool> displayListens(std::string_view display);

}  // namespace platform::linux_x
