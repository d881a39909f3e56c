// Windows paths of the suite ("C:\HLV2000\Exe", a bare INI name in the Windows folder) on Linux.
// One folder, the drives root, stands for the machine's drives: its sub-folder "C" is drive C:,
// "D" drive D: and so on, so "C:\HLV2000\Log\x.txt" is <root>/C/HLV2000/Log/x.txt. The root is
// $HLV2000_DRIVES when set, else ~/.local/share/hlv2000/drives. Tests and the demo set-up make a
// root of their own and name it in the variable.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// The drives root, without a trailing '/'.
String DrivesRoot();

// The Linux path of a Windows path. "X:\a\b" (any case of X) maps into the drives root, its "."
// and ".." resolved inside the drive (".." at the drive's root stays there, as on the desktop);
// a path without a drive letter only has its backslashes turned into slashes. Names keep their
// case.
String DrivePath(const String& windowsPath);

// The Windows folder ("C:\Windows" under the drives root), where a bare INI file name lives.
String WindowsFolder();

}  // namespace halvoy
