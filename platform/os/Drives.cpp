#include "platform/os/Drives.h"

#include <cstdlib>

namespace halvoy {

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
  String rest = path.substr(2);
  if (!rest.empty() && rest.front() != '/') rest.insert(rest.begin(), '/');
  return DrivesRoot() + '/' + letter + rest;
}

String WindowsFolder() { return DrivePath("C:\\Windows"); }

}  // namespace halvoy
