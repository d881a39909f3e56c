// ASCII text routines with the run-time library's semantics.
#pragma once

#include "RtlTypes.h"

namespace halvoy {

// ASCII-only case mapping and comparison: bytes above 127 are left alone.
String UpperCase(const String& s);
String LowerCase(const String& s);
int CompareText(const String& a, const String& b);
bool SameText(const String& a, const String& b);

}  // namespace halvoy
