/*
 * Lists a folder's regular files with their last write times, filtered by a wildcard pattern.
 * ListFiles maps the pattern and the folder first, then tests each bare name with
 * MatchesFilePattern and dates it with FileDateOf, which GetFileDate shares. Folder errors arrive
 * as error codes, so they end the listing instead of throwing.
 */
#include "platform/os/Files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/os/Drives.h"
#include "platform/os/Modules.h"
#include "platform/rtl/DateTime.h"

namespace halvoy {

namespace {

char Folded(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Follows links, so a link gets its target's date; on failure modified keeps its old value.
bool FileDateOf(const char* path, TDateTime& modified) {
  struct stat info {};
  if (stat(path, &info) != 0) return false;
  modified = LocalDateTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  return true;
}

// Greedy match with one point to come back to: the last "*" seen.
bool Matches(std::string_view name, std::string_view pattern) {
  std::size_t n = 0, p = 0, starP = String::npos, starN = 0;
  while (n < name.size()) {
    // Tested before the literal match, so a "*" in the name cannot use up the pattern's wildcard.
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Folded(pattern[p]) == Folded(name[n]))) {
      ++p;
      ++n;
    } else if (starP != String::npos) {
      // The star takes one more byte and matching restarts behind it. For "a.b.so" and "*.so", the
      // first "." matches, "b" fails against "s", and the star grows until it holds "a.b".
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesFilePattern(const String& name, const String& pattern) {
  // As the desktop's file search, a last ".*" may match nothing: "*.*" is every name.
  return Matches(name, pattern) ||
         (pattern.ends_with(".*") && Matches(name, std::string_view(pattern).substr(0, pattern.size() - 2)));
}

bool GetFileDate(const String& fileName, TDateTime& modified) {
  return FileDateOf(DrivePath(fileName).c_str(), modified);
}

std::vector<TFileEntry> ListFiles(const String& folder, const String& pattern) {
  std::vector<TFileEntry> files;
  std::error_code error;
  // A program lists its modules as "*.dll"; they are the ".so" files LoadLibrary opens.
  const String filePattern = ModuleFileName(pattern);
  const std::filesystem::path root(DrivePath(folder));
  for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const String name = it->path().filename().string();
    std::error_code kind;
    if (!it->is_regular_file(kind) || !MatchesFilePattern(name, filePattern)) continue;
    TFileEntry entry{name};
    // A file removed since it was listed has no date and is left out.
    if (FileDateOf(it->path().c_str(), entry.Modified)) files.push_back(std::move(entry));
  }
  // Directory iteration promises no order.
  std::sort(files.begin(), files.end(),
            [](const TFileEntry& a, const TFileEntry& b) { return a.Name < b.Name; });
  return files;
}

}  // namespace halvoy
