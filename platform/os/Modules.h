// Modules loaded by name at run time. A name "X.dll" stands for the shared object "X.so"; a name
// without a folder is looked for in the current folder, then in the executable's folder, then
// by the system's own search; a Windows path ("C:\HLV2000\Exe\X.dll") names its file in the
// drives root (Drives.h).
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

using HMODULE = void*;

// nullptr when the module cannot be loaded.
HMODULE LoadLibrary(const String& name);
// nullptr when the module has no such entry.
void* GetProcAddress(HMODULE module, const char* name);
bool FreeLibrary(HMODULE module);

// The file name a module name stands for: "X.dll" (in any case) becomes "X.so".
String ModuleFileName(const String& name);

}  // namespace halvoy
