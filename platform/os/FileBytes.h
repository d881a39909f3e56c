// Whole-file reads shared by the OS layer's readers (INI files, /proc entries).
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// False when the file is missing, is no plain file or cannot be read; bytes is then empty.
bool ReadFileBytes(const String& path, std::string& bytes);

// Text of zero-ended parts (a /proc command line): "a\0b\0" is {"a", "b"}; a last part without
// its zero counts too.
std::vector<std::string> SplitAtZeros(const std::string& bytes);

}  // namespace halvoy
