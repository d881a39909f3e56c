#include "platform/os/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace halvoy {

TFileDescriptor::~TFileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

bool ReadFileBytes(const String& path, std::string& bytes) {
  bytes.clear();
  const TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) return false;
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  return ReadAllBytes(file.Get(), bytes);
}

bool ReadAllBytes(int fd, std::string& bytes, std::size_t maxSize) {
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return true;
    if (n < 0 || bytes.size() + static_cast<std::size_t>(n) > maxSize) {
      if (n > 0) errno = EFBIG;
      bytes.clear();
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

bool WriteAllBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::vector<std::string> SplitAtZeros(const std::string& bytes) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t stop = bytes.find('\0', at);
    if (stop == std::string::npos) stop = bytes.size();
    parts.push_back(bytes.substr(at, stop - at));
    at = stop + 1;
  }
  return parts;
}

}  // namespace halvoy
