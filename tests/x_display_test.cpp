#include "platform/os/linux/x_display.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace {

using platform::linux_x::displayListens;

// A socket held for the test: bound, and listening only when asked, so that
// a connection to it is refused or accepted for certain.
class HeldSocket {
 public:
  // An X display number's TCP port on 127.0.0.1, from the ones the system hands out.
  static HeldSocket tcp(bool listening) {
    HeldSocket held(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(held.fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(held.fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      held.display_ = ntohs(address.sin_port) - 6000;
    }
    held.listenIf(listening);
    return held;
  }
  // /tmp/.X11-unix/XN in the abstract namespace, which leaves no file behind.
  static HeldSocket local(int display, bool listening) {
    HeldSocket held(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (::bind(held.fd_, reinterpret_cast<sockaddr*>(&address), size) == 0) {
      held.display_ = display;
    }
    held.listenIf(listening);
    return held;
  }
  HeldSocket(HeldSocket&& other) noexcept : fd_(other.fd_), display_(other.display_) {
    other.fd_ = -1;
  }
  ~HeldSocket() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  // The display number, or -1 when the socket could not be bound.
  int display() const { return display_; }

 private:
  explicit HeldSocket(int fd) : fd_(fd) {}
  void listenIf(bool listening) {
    if (listening && ::listen(fd_, 1) != 0) {
      display_ = -1;
    }
  }
  int fd_ = -1;
  int display_ = -1;
};

TEST(XDisplayTest, AGoneDisplayIsToldFromALiveOneAndWhatCannotBeToldIsLeftOpen) {
  const HeldSocket tcpRefuses = HeldSocket::tcp(false);
  const HeldSocket tcpListens = HeldSocket::tcp(true);
  // Display numbers far above any server's, held by this process alone.
  const int base = 60000 + static_cast<int>(::getpid() % 5000) * 2;
  const HeldSocket localRefuses = HeldSocket::local(base, false);
  const HeldSocket localListens = HeldSocket::local(base + 1, true);
  for (const HeldSocket* held : {&tcpRefuses, &tcpListens, &localRefuses, &localListens}) {
    ASSERT_GE(held->display(), 0);
  }
  const auto tcp = [](const char* host, const HeldSocket& held, const char* screen = "") {
    return std::string(host) + ":" + std::to_string(held.display()) + screen;
  };
  struct Case {
    std::string display;
    std::optional<bool> listens;
  };
  const Case cases[] = {
      {tcp("127.0.0.1", tcpRefuses), false},
      {tcp("localhost", tcpRefuses, ".0"), false},
      {tcp("127.0.0.1", tcpListens, ".0"), true},
      {":" + std::to_string(localRefuses.display()), false},
      {"unix:" + std::to_string(localRefuses.display()) + ".0", false},
      {":" + std::to_string(localListens.display()), true},
      {"host/unix:" + std::to_string(localListens.display()), std::nullopt},
      {"some.host.example:0", std::nullopt},
      {"/tmp/launch-x/org.xquartz:0", std::nullopt},
      {"nocolon", std::nullopt},
      {":x", std::nullopt},
      {":1x", std::nullopt},
      {"127.0.0.1:60000", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(displayListens(c.display), c.listens) << c.display;
  }
}

}  // namespace
