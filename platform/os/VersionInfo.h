// Version records of program and module files, standing in for the desktop system's version
// resources. The build writes an executable's or module's record into its file
// (halvoy_version_record in cmake/Halvoy.cmake): "Name=Value" texts in UTF-8, each ended by a zero
// byte, in the ELF section "halvoy_version". The names are those of the desktop system's version
// resources: CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright,
// LegalTradeMarks, OriginalFileName, ProductName, ProductVersion, Comments.
#pragma once

#include <utility>
#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// The record's entries in file order, values as code page 949 text; false when the file has no
// record (missing, unreadable, no ELF file, damaged, or built without one). Windows paths map
// into the drives root.
bool ReadVersionRecord(const String& fileName, std::vector<std::pair<String, String>>& entries);

// One value of the file's record, trimmed: selector 0 "FileDescription", 1 "FileVersion",
// 2 "LegalCopyright", 3 "OriginalFileName", 4 "ProductName", 5 "ProductVersion", 6 "Comments",
// any other "FileVersion". "0.0.0.0" when the file has no record or the record lacks the name.
String GetVersionInfoValue(const String& fileName, Integer selector);

}  // namespace halvoy
