// The data files of the suite's modules: text files in the Windows folder of the drives root that
// hold secrets, so only their owner may read them.
#pragma once

#include <string_view>
#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// The path of the named file in the Windows folder.
String SuiteFilePath(const String& name);

// The lines of the file (without their CR LF or LF), or false with the reason in error. Refused:
// a file that is missing or unreadable, not a regular file, not owned by this process's user, or
// that its group or others may read or write (its mode must be 0600 or 0400).
bool ReadOwnerOnlyFile(const String& path, std::vector<String>& lines, String& error);

// The CP949 form of UTF-8 text from a file; false when the text is not valid UTF-8 or holds a
// character that code page 949 lacks (a '?' in its place would be a different secret or name).
bool Utf8ToAnsiExact(std::string_view utf8, String& ansi);

// A control byte (below 0x20, or DEL): never part of a name or secret in the suite's line-based
// files and log. No CP949 trail byte is one.
inline bool IsControlByte(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; }

// One line on standard error, "<module>: <message>": the modules have no other way to tell why
// they refused.
void SuiteLog(std::string_view module, std::string_view message);

}  // namespace halvoy
