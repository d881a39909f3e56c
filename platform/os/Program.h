// The running program: its file, its command line, and the folders of the suite it belongs to.
// Folder routines answer Windows paths ("C:\HLV2000\Exe\"), as the program builds its file names
// from them; the file functions of this layer map such paths into the drives root (Drives.h).
#pragma once

#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// The full path of the executable.
String ExeFileName();
// The file of the module that holds address: a shared object's own file, the executable's for
// code linked into it.
String ModuleFileNameOf(const void* address);

// The arguments after the program's name; ParamStr(0) is ExeFileName(), and an index past the
// last argument gives empty text. Arguments arrive as UTF-8 and are handed out as code page 949
// text; one that is no valid UTF-8 is taken as code page 949 already and kept as it is.
Integer ParamCount();
String ParamStr(Integer index);
// The same split of a command line as /proc gives it: arguments each ended by a zero byte.
std::vector<String> CommandLineArguments(const std::string& zeroSeparated);
// Tests run the program's road in their own process with a command line of its own: until
// ResetProgramArguments, ParamCount and ParamStr(1..) answer these (CP949) instead of the
// process's. ParamStr(0) stays the executable.
void SetProgramArguments(std::vector<String> arguments);
void ResetProgramArguments();

// The executable's file name without folder and extension ("ZepraNew").
String ExeBaseName();
// The program's INI file for an executable base name: base + ".ini", but "Doc.ini" for the
// names "Zepra" and "ZepraNew" in any case. A bare name, so it lies in the Windows folder.
String IniFileNameFor(const String& exeBaseName);
String IniFileName();

// The suite's install folders, tried in this order.
inline constexpr const char* InstallBaseCandidates[] = {"D:\\HLV2000", "C:\\HLV2000", "E:\\HLV2000",
                                                        "F:\\HLV2000"};

// The first candidate that exists, with "\" appended; "D:\HLV2000\" when none does.
String GetInstallBaseFolder();
// Its "Exe" (the suite's modules), "Tool" and "Log" subfolders, each with "\" appended. The log
// folder is made when missing; when it cannot be made the answer is "C:\".
String GetExeFolder();
String GetToolFolder();
String GetLogFolder();

}  // namespace halvoy
