#include "tools/sva7-sim/pty.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "i18n/catalog.h"
#include "tools/sva7-sim/fatal.h"

namespace sim {
namespace {

void makeRaw(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) {
    die("tcgetattr");
  }
  cfmakeraw(&settings);
  cfsetispeed(&settings, B38400);
  cfsetospeed(&settings, B38400);
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    die("tcsetattr");
  }
}

}  // namespace

Pty::Pty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    die(i18n::tr("cannot make a pseudo-terminal"));
  }
  const char* name = ptsname(master_);
  if (name == nullptr) {
    die("ptsname");
  }
  slaveName_ = name;
  makeRaw(master_);
  const int slave = ::open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
  if (slave < 0) {
    die(i18n::trFormat("cannot open %s", {slaveName_}));
  }
  makeRaw(slave);
  close(slave);

  // Opens of the slave are seen through inotify: before the program's first
  // open, and after a close, poll() on the master either says nothing or
  // reports a hang-up at once.
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ < 0 || inotify_add_watch(watch_, slaveName_.c_str(), IN_OPEN) < 0) {
    die("inotify on " + slaveName_);
  }
}

Pty::~Pty() {
  for (const int fd : {master_, watch_}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

bool Pty::takeOpened() {
  alignas(inotify_event) char buffer[4096];
  bool opened = false;
  while (read(watch_, buffer, sizeof buffer) > 0) {
    opened = true;  // the only event watched for
  }
  return opened;
}

}  // namespace sim
