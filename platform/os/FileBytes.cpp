/*
 * Reads and writes whole byte strings through POSIX descriptors, and makes folders and append
 * files meant for their owner alone. ReadFileBytes opens and checks a path, then hands the
 * descriptor to ReadAllBytes, which also serves descriptors opened elsewhere. Failures come back
 * as false or -1. The descriptor from OpenPrivateAppend is the caller's to close.
 */
#include "platform/os/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace halvoy {

TFileDescriptor::~TFileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

constexpr mode_t kGroupAndOthers = 077;

}  // namespace

bool MakePrivateFolder(const String& path) {
  std::filesystem::path folder(path);
  if (!folder.has_filename()) folder = folder.parent_path();  // a path ending in "/"
  std::error_code error;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
  // The mode goes to mkdir itself, so a new folder is never open to others, even briefly. EEXIST
  // falls through to stat, which turns down a plain file of that name.
  if (::mkdir(folder.c_str(), PrivateFolderMode) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // The mask keeps the owner's and the special bits: 0755 becomes 0700, 02750 becomes 02700.
  if ((info.st_mode & kGroupAndOthers) != 0) (void)::chmod(folder.c_str(), info.st_mode & 07700);
  return true;
}

int OpenPrivateAppend(const String& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, PrivateFileMode);
  if (fd < 0) return -1;
  // Made by someone else, or before files were kept private.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && (info.st_mode & kGroupAndOthers) != 0) {
    (void)::fchmod(fd, info.st_mode & 07700);
  }
  return fd;
}

bool ReadFileBytes(const String& path, std::string& bytes) {
  bytes.clear();
  const TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) return false;
  struct stat info {};
  // Checked on the open descriptor, so the file tested is the file read.
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Only a hint: /proc entries report size 0 and are still read to their end.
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
    // Tested before appending: with maxSize 10, 8 bytes held and 3 more read, 11 is too many.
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
    // Without this, a write that takes nothing would loop forever.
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
  // Empty parts between zeros are kept: "a\0\0b" gives "a", "" and "b".
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t stop = bytes.find('\0', at);
    if (stop == std::string::npos) stop = bytes.size();
    parts.push_back(bytes.substr(at, stop - at));
    at = stop + 1;
  }
  return parts;
}

}  // namespace halvoy
