// Files of a folder with their dates, as a program lists the modules beside it.
#pragma once

#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

struct TFileEntry {
  String Name;           // without folder
  TDateTime Modified{};  // local date and time of the last write
};

// The files (and links to files) of folder whose names match pattern, sorted by name. The
// pattern's "*" stands for any run of characters and "?" for one byte; letters match in either
// ASCII case, and a last ".*" may match nothing ("*.*" is every name), as the desktop's file
// search does. A pattern for modules ("*.dll") lists the shared objects LoadLibrary opens
// ("*.so"). A missing or unreadable folder lists nothing. Windows paths map into the drives root.
std::vector<TFileEntry> ListFiles(const String& folder, const String& pattern);
// True when name matches pattern as above.
bool MatchesFilePattern(const String& name, const String& pattern);
// The local date and time of the file's last write; false when it cannot be read.
bool GetFileDate(const String& fileName, TDateTime& modified);

}  // namespace halvoy
