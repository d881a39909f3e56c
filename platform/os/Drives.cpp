#include "platform/os/Drives.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace halvoy {

namespace {

// The rest of a drive path, its backslashes already slashes, with "." and ".." resolved inside the
// drive: as on the desktop, ".." at the drive's root stays there, so no name from a file or the
// database leads out of the drives root. Empty stays empty; a last '/' stays.
String InsideDrive(std::string_view rest) {
  std::vector<std::string_view> names;
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t end = rest.find('/', at);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view name = rest.substr(at, end - at);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    at = end + 1;
  }
  String inside;
  for (const std::string_view name : names) {
    inside += '/';
    inside += name;
  }
  if (!rest.empty() && (inside.empty() || rest.back() == '/')) inside += '/';
  return inside;
}

}  // namespace

String DrivesRoot() {
  String root;
  if (const char* named = std::getenv("HLV2000_DRIVES"); named != nullptr && *named != '\0') {
    root = named;
  } else {
    const char* home = std::getenv("HOME");
    root = String(home != nullptr && *home != '\0' ? home : ".") + "/.local/share/hlv2000/drives";
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

String DrivePath(const String& windowsPath) {
  String path = windowsPath;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const bool hasDrive = path.size() >= 2 && path[1] == ':' &&
                        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (!hasDrive) return path;
  const char letter = path[0] >= 'a' ? static_cast<char>(path[0] - 'a' + 'A') : path[0];
  return DrivesRoot() + '/' + letter + InsideDrive(std::string_view(path).substr(2));
}

String WindowsFolder() { return DrivePath("C:\\Windows"); }

}  // namespace halvoy
