// Modules loaded by name at run time. A name "X.dll" stands for the shared object "X.so"; a name
// without a folder is looked for in the current folder, then in the executable's folder, then
// by the system's own search; a Windows path ("C:\HLV2000\Exe\X.dll") names its file in the
// drives root (Drives.h).
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

using HMODULE = void*;

// nullptr when the module cannot be loaded; ModuleLoadError then tells why.
HMODULE LoadLibrary(const String& name);
// Why the last LoadLibrary of this thread failed, as the system's loader put it (a missing file, a
// library the module needs, a file that is no module); empty after a load that succeeded.
String ModuleLoadError();
// nullptr when the module has no such entry. A "name" below 0x10000 is an entry's number, as
// Windows callers pass it: entry n of "X.so" is its export "XEntry<n>"; 0 is none.
void* GetProcAddress(HMODULE module, const char* name);
bool FreeLibrary(HMODULE module);

// The file name a module name stands for: "X.dll" (in any case) becomes "X.so".
String ModuleFileName(const String& name);

}  // namespace halvoy
