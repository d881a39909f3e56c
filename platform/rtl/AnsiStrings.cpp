#include "AnsiStrings.h"

#include "StrUtils.h"

namespace halvoy {

// Interim byte-wise forms; the code-page service replaces them.
String AnsiUpperCase(const String& s) { return UpperCase(s); }
String AnsiLowerCase(const String& s) { return LowerCase(s); }
int AnsiCompareStr(const String& a, const String& b) { return a.compare(b); }
int AnsiCompareText(const String& a, const String& b) { return CompareText(a, b); }
bool AnsiSameText(const String& a, const String& b) { return AnsiCompareText(a, b) == 0; }
bool AnsiSameStr(const String& a, const String& b) { return AnsiCompareStr(a, b) == 0; }

}  // namespace halvoy
