/*
 * Finds files in the suite's folder, reads small private ones line by line, converts text to the
 * ANSI code page and writes log lines to stderr. Reading goes through one descriptor: open, check
 * type, owner and mode, read up to the size limit, then split. No state is kept between calls.
 */
#include "platform/suite/SuiteFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/os/Drives.h"
#include "platform/os/FileBytes.h"
#include "platform/rtl/CodePage.h"

namespace halvoy {

namespace {

// Far above any user or credential file; a larger one is not ours.
constexpr std::size_t kMaxFileSize = 1 << 20;

String ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Appends to lines without clearing it. "a\r\n\nb\n" gives "a", "" and "b": one trailing CR is
// dropped per line, blank lines stay, and a final newline adds no extra entry.
void SplitLines(const String& contents, std::vector<String>& lines) {
  std::size_t start = 0;
  while (start < contents.size()) {
    std::size_t end = contents.find('\n', start);
    if (end == String::npos) end = contents.size();
    String line = contents.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
}

}  // namespace

String SuiteFilePath(const String& name) { return WindowsFolder() + '/' + name; }

// On failure lines is left empty and error says why; on success error is not touched.
bool ReadOwnerOnlyFile(const String& path, std::vector<String>& lines, String& error) {
  lines.clear();
  // The rights are asked of the opened file, so a file swapped after the check is never read.
  TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.Get() < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // O_NONBLOCK lets a FIFO open without waiting for a writer, so it reaches this test and is
  // refused.
  if (!S_ISREG(info.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    error = path + ": owned by user " + std::to_string(info.st_uid) + ", not by this user";
    return false;
  }
  // The mask keeps the setuid, setgid and sticky bits, so 04600 is refused as well.
  const mode_t mode = info.st_mode & 07777;
  if (mode != 0600 && mode != 0400) {
    error = path + ": mode " + ModeText(mode) + " lets others at it; it must be 0600 or 0400";
    return false;
  }
  String contents;
  if (!ReadAllBytes(file.Get(), contents, kMaxFileSize)) {
    error = path + ": " +
            (errno == EFBIG ? "larger than " + std::to_string(kMaxFileSize) + " bytes"
                            : String(std::strerror(errno)));
    return false;
  }
  SplitLines(contents, lines);
  return true;
}

bool Utf8ToAnsiExact(std::string_view utf8, String& ansi) {
  std::size_t unmapped = 0;
  return WideToMultiByteExact(CP_ACP, Utf8ToWide(utf8), ansi, unmapped);
}

// One fwrite per message keeps lines from different threads whole, as stdio locks the stream for
// each call.
void SuiteLog(std::string_view module, std::string_view message) {
  String line(module);
  line += ": ";
  line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace halvoy
