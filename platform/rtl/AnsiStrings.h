// Code-page-aware text routines over the ANSI code page (949).
#pragma once

#include "RtlTypes.h"

namespace halvoy {

// Case mapping and comparison that never touch a trail byte of a double-byte character.
String AnsiUpperCase(const String& s);
String AnsiLowerCase(const String& s);
int AnsiCompareStr(const String& a, const String& b);
int AnsiCompareText(const String& a, const String& b);
bool AnsiSameText(const String& a, const String& b);
bool AnsiSameStr(const String& a, const String& b);

}  // namespace halvoy
