#include "platform/os/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace halvoy {

bool ReadFileBytes(const String& path, std::string& bytes) {
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool read_all = false;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        read_all = n == 0;
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  if (!read_all) bytes.clear();
  return read_all;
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
