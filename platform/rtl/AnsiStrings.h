// Text routines over the ANSI code page (949) that never split a double-byte character, and
// their UTF-16 counterparts. A lead byte followed by a non-zero byte is one character; a lead
// byte at the end (or before a zero byte) stands alone. Positions are 1-based.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

enum TMbcsByteType { mbSingleByte, mbLeadByte, mbTrailByte };

// Only single-byte ASCII letters are mapped; both bytes of a double-byte character are kept,
// even when the trail byte is an ASCII letter.
String AnsiUpperCase(const String& s);
String AnsiLowerCase(const String& s);
// Locale comparison (CompareStringA, Collation.h): -1, 0 or 1.
int AnsiCompareStr(const String& a, const String& b);
int AnsiCompareText(const String& a, const String& b);
bool AnsiSameText(const String& a, const String& b);
bool AnsiSameStr(const String& a, const String& b);

// 1-based position of substr in s, only at the start of a character; 0 when absent or empty.
int AnsiPos(const String& substr, const String& s);
// The same over zero-terminated texts; nullptr when absent or either text is empty.
const char* AnsiStrPos(const char* str, const char* substr);
// First / last single-byte character chr of a zero-terminated text (bytes of double-byte
// characters never match); nullptr when absent. chr 0 gives the terminator.
const char* AnsiStrScan(const char* str, char chr);
const char* AnsiStrRScan(const char* str, char chr);

// The byte at 1-based index of s. Outside 1..Length(s), and for a zero byte, mbSingleByte.
TMbcsByteType ByteType(const String& s, int index);
// The same for a 0-based index into a zero-terminated text.
TMbcsByteType StrByteType(const char* str, Cardinal index);
// The next character of a zero-terminated text (p itself at the terminator).
const char* StrNextChar(const char* p);
// Bytes of the character at 1-based index (1 or 2); the index must lie inside s.
int CharLength(const String& s, int index);
int NextCharIndex(const String& s, int index);
// Bytes of the character at 0-based i of s: 2 for a lead byte followed by a byte other than
// NUL, else 1; i must lie inside s.
std::size_t CharBytes(std::string_view s, std::size_t i);
// Bytes of s that fit in limit bytes without splitting a double-byte character.
std::size_t AnsiCutLength(std::string_view s, std::size_t limit);

// UTF-16: full Unicode simple case mapping of the locale, one unit for one unit.
WideString WideUpperCase(const WideString& s);
WideString WideLowerCase(const WideString& s);
// Locale comparison (CompareStringW, Collation.h): -1, 0 or 1.
int WideCompareStr(const WideString& a, const WideString& b);
int WideCompareText(const WideString& a, const WideString& b);
bool WideSameText(const WideString& a, const WideString& b);
bool WideSameStr(const WideString& a, const WideString& b);

}  // namespace halvoy
