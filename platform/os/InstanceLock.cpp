#include "platform/os/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

// FNV-1a: a stable name for any title bytes, Korean ones included.
UInt64 TitleHash(const String& title) {
  UInt64 hash = 14695981039346656037ull;
  for (const char c : title) {
    hash ^= static_cast<Byte>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// $XDG_RUNTIME_DIR, else a folder of /tmp that only this user may use; empty when neither fits.
String RuntimeFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
    return runtime;
  const String folder = "/tmp/halvoy-" + IntToStr(static_cast<Int64>(getuid()));
  mkdir(folder.c_str(), 0700);
  struct stat info {};
  // Someone else's folder, or a link planted in its place, would let them hold our lock.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 077) != 0) {
    return String();
  }
  return folder;
}

}  // namespace

String InstanceLockPath(const String& title) {
  const String folder = RuntimeFolder();
  if (folder.empty()) return String();
  return folder + "/halvoy-instance-" + IntToHex(TitleHash(title), 16) + ".lock";
}

TInstanceLock::TInstanceLock(const String& title) {
  const String path = InstanceLockPath(title);
  if (path.empty()) {
    error_ = "no runtime folder of this user for the instance lock";
    return;
  }
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error_ = path + ": " + std::strerror(errno);
    return;
  }
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    fd_ = fd;
    return;
  }
  if (errno == EWOULDBLOCK) {
    held_elsewhere_ = true;
  } else {
    error_ = path + ": " + std::strerror(errno);
  }
  close(fd);
}

TInstanceLock::~TInstanceLock() { Release(); }

void TInstanceLock::Release() noexcept {
  if (fd_ < 0) return;
  // Unlocked before closing: a child forked meanwhile shares the lock through its copy of the file.
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

}  // namespace halvoy
