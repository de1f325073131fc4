/*
 * Tells whether an X server accepts connections by trying one, without sending any X protocol.
 * displayListens splits the display value into host and number, then goes through unixListens for
 * a local display or getaddrinfo for a TCP one; both paths end in connects. Answers have three
 * values, and when several addresses are tried, one acceptance settles it, while an undecided try
 * keeps refusals from adding up to false.
 */
#include "platform/os/linux/x_display.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

namespace platform::linux_x {

namespace {

// A connect that gives up after a short wait: a remote display that does not
// answer is left to the toolkit.
std::optional<bool> connects(int family, const sockaddr* address, socklen_t length) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd == -1) {
    return std::nullopt;
  }
  int error = ::connect(fd, address, length) == 0 ? 0 : errno;
  if (error == EINPROGRESS) {
    pollfd entry{fd, POLLOUT, 0};
    socklen_t size = sizeof error;
    // The socket turns writable on failure as well as success, so SO_ERROR holds the outcome. The
    // 500 ms bound applies to each address tried.
    if (::poll(&entry, 1, 500) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
      error = ETIMEDOUT;
    }
  }
  ::close(fd);
  if (error == 0) {
    return true;
  }
  // ENOENT is a missing socket file. Other errors, such as a timeout or denied permission, do not
  // prove that nobody listens.
  if (error == ECONNREFUSED || error == ENOENT) {
    return false;
  }
  return std::nullopt;
}

std::optional<bool> unixListens(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof address.sun_path) {
    return std::nullopt;
  }
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  // An abstract name starts with a NUL and is delimited by length alone, so a trailing NUL would
  // change it. For the 17 characters of "/tmp/.X11-unix/X0" both forms count 18 bytes of sun_path.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                             path.size() + (abstract ? 0 : 1));
  return connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length);
}

}  // namespace

std::optional<bool> displayListens(std::string_view display) {
  // [host[/unix]]:number[.screen]
  const std::size_t colon = display.rfind(':');
  if (colon == std::string_view::npos || display.find('/') == 0) {
    return std::nullopt;
  }
  // Splitting at the last colon keeps IPv6 hosts whole: "[::1]:10.0" gives "[::1]" and "10.0",
  // read as number 10.
  std::string_view host = display.substr(0, colon);
  std::string_view rest = display.substr(colon + 1);
  unsigned number = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  if (error != std::errc() || end == rest.data() ||
      (end != rest.data() + rest.size() && *end != '.')) {
    return std::nullopt;
  }
  if (host.ends_with("/unix")) {
    host.remove_suffix(5);
  }
  if (host.empty() || host == "unix") {
    // The X server listens in the abstract namespace, on the file, or both.
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    const std::optional<bool> abstract = unixListens(path, true);
    if (abstract == true) {
      return true;
    }
    const std::optional<bool> file = unixListens(path, false);
    return file == true ? file : (abstract == false && file == false ? file : std::nullopt);
  }
  // Keeps 6000 + number within the port range, so 59535 is the highest display.
  if (number > 65535 - 6000) {
    return std::nullopt;
  }
  // A name other than localhost might wait on the name service: left to the toolkit.
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = host == "localhost" ? 0 : AI_NUMERICHOST;
  const std::string name(host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2)
                                                                   : host);
  const std::string port = std::to_string(6000 + number);
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), port.c_str(), &hints, &found) != 0) {
    return std::nullopt;
  }
  // Listening on any of the host's addresses will do; refused on all is an answer.
  std::optional<bool> result = false;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    const std::optional<bool> one = connects(entry->ai_family, entry->ai_addr, entry->ai_addrlen);
    if (one == true) {
      result = true;
      break;
    }
    // A later refusal does not reset this; only an acceptance does.
    if (!one) {
      result = std::nullopt;
    }
  }
  ::freeaddrinfo(found);
  return result;
}

}  // namespace platform::linux_x
