#include "tools/sva7-sim/device_link.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "i18n/catalog.h"
#include "tools/sva7-sim/fatal.h"

namespace sim {
namespace {

// The default link's folder, made if need be. Anyone who can change that
// folder, or any folder above it, could swap our link for one to another
// device: so the folder must be ours and writable by nobody else, and each
// folder above it owned by us or root and writable by nobody else unless
// sticky (as /tmp is), all the way up to /.
void makeLinkFolder(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    die(i18n::trFormat("cannot make %s", {dir}));
  }
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    errno = EPERM;
    die(i18n::trFormat(
        "%s is not a folder of yours that only you can write to; remove it, or give --link",
        {dir}));
  }
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(dir, error);
  if (error) {
    refuse(i18n::trFormat("cannot resolve %s: %s", {dir, error.message()}));
  }
  for (std::filesystem::path above = real.parent_path();; above = above.parent_path()) {
    const std::string name = above.string();
    if (lstat(name.c_str(), &info) != 0) {
      die(i18n::trFormat("cannot look at %s", {name}));
    }
    if (info.st_uid != getuid() && info.st_uid != 0) {
      // TRANSLATORS: a folder, the link's folder below it, and a user id.
      refuse(
          i18n::trFormat("%s (above %s) belongs to user %s, who could swap the link; give --link",
                         {name, dir, std::to_string(info.st_uid)}));
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
      // TRANSLATORS: a folder and the link's folder below it.
      refuse(
          i18n::trFormat("%s (above %s) can be written by others and is not sticky, so they "
                         "could swap the link; give --link",
                         {name, dir}));
    }
    if (above == above.root_path()) {
      return;
    }
  }
}

// Holds a link for this simulator: a second one on the same path refuses,
// naming the first, instead of taking the link over while the first waits
// for ever. The lock is LINK.lock; the default link's stays behind (in the
// private folder), so that every simulator locks the same file. A lock file
// that was removed or replaced while it was being locked is locked again.
// Returns the descriptor that holds the lock.
int lockLink(const std::string& link) {
  const std::string path = link + ".lock";
  int fd = -1;
  for (;;) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      die(i18n::trFormat("cannot open %s", {path}));
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      break;
    }
    struct stat held {};
    struct stat named {};
    if (fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      const std::string pid = std::to_string(getpid());
      if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        const int error = errno;
        close(fd);
        errno = error;
        die(i18n::trFormat("cannot write %s", {path}));
      }
      return fd;
    }
    close(fd);
  }
  const int error = errno;
  char text[32] = {};
  const ssize_t count = pread(fd, text, sizeof text - 1, 0);
  close(fd);
  if (error != EWOULDBLOCK) {
    errno = error;
    die(i18n::trFormat("cannot lock %s", {path}));
  }
  const std::string pid = count > 0 ? std::string(text, static_cast<std::size_t>(count)) : "";
  if (pid.empty()) {
    refuse(i18n::trFormat("another sva7-sim is using %s; stop it, or give --link another path",
                          {link}));
  }
  // TRANSLATORS: the other simulator's process id and the link.
  refuse(i18n::trFormat(
      "another sva7-sim (pid %s) is using %s; stop it, or give --link another path", {pid, link}));
}

// Points `link` at `target`, replacing an older link there but never a file.
void placeLink(const std::string& link, const std::string& target) {
  namespace fs = std::filesystem;
  const fs::path path(link);
  std::error_code error;
  if (fs::exists(fs::symlink_status(path, error)) && !fs::is_symlink(fs::symlink_status(path))) {
    errno = EEXIST;
    die(i18n::trFormat("%s is there and is not a link", {link}));
  }
  // Made under a temporary name and renamed, so the link is never missing or half made.
  const std::string temporary = link + ".new" + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0 ||
      rename(temporary.c_str(), link.c_str()) != 0) {
    die(i18n::trFormat("cannot make the link %s", {link}));
  }
}

}  // namespace

std::string defaultLinkPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info {};
  if (runtime != nullptr && *runtime != '\0' && stat(runtime, &info) == 0 &&
      S_ISDIR(info.st_mode) && access(runtime, W_OK) == 0) {
    return std::string(runtime) + "/sva7-sim/COM3";
  }
  return "/tmp/sva7-sim-" + std::to_string(getuid()) + "/COM3";
}

Link::Link(std::string path) {
  const std::string fallback = defaultLinkPath();
  path_ = path.empty() ? fallback : std::move(path);
  isDefault_ = path_ == fallback;
}

Link::~Link() {
  // Only when it still points at this board: another run may have taken the path.
  std::error_code error;
  if (!target_.empty() && std::filesystem::read_symlink(path_, error) == target_) {
    unlink(path_.c_str());
  }
  if (lock_ >= 0) {
    if (!isDefault_) {
      unlink((path_ + ".lock").c_str());  // still held, so nobody else has it
    }
    close(lock_);
  }
}

void Link::place(const std::string& target) {
  if (isDefault_) {
    makeLinkFolder(std::filesystem::path(path_).parent_path().string());
  }
  lock_ = lockLink(path_);
  placeLink(path_, target);
  target_ = target;
}

}  // namespace sim
