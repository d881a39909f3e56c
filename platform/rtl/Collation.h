// Locale comparison of text (the system's CompareString) and locale case mapping.
//
// The order: the texts are case-folded (simple lower-case mapping) and collated with the C
// library's Korean collation (ko_KR.UTF-8, created once). Texts it ranks equal are ordered by
// the code points of their folded forms, and, unless case is ignored, texts that differ only in
// case put the lower-case letter first ("a" < "A" < "b"). So two texts compare equal only when
// they are identical (or identical after folding, with NORM_IGNORECASE): the Korean collation
// gives every character outside KS X 1001 the same weight and alone would call "é" and "è" equal.
// Without the Korean locale the first step is skipped and the order is that of the code points.
#pragma once

#include <string_view>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

inline constexpr Cardinal NORM_IGNORECASE = 0x00000001;
// Accepted for the callers' sake; the collation has a single order for punctuation.
inline constexpr Cardinal SORT_STRINGSORT = 0x00001000;

// -1, 0 or 1. Other flags raise ArgumentException. The 8-bit form reads the ANSI code page;
// without NORM_IGNORECASE it too is 0 only for identical bytes (bad bytes, which read as '?',
// are ordered by their values).
int CompareStringA(Cardinal flags, std::string_view a, std::string_view b);
int CompareStringW(Cardinal flags, std::u16string_view a, std::u16string_view b);

// The order CompareStringW takes without the Korean collation: code points after folding,
// then case as above.
int CompareByCodePoint(Cardinal flags, std::u16string_view a, std::u16string_view b);

// Whether the ko_KR.UTF-8 collation was found.
bool KoreanCollationAvailable();

// Simple one-to-one case mapping of a code point in the locale (ASCII only without one).
char32_t LocaleUpperCase(char32_t c);
char32_t LocaleLowerCase(char32_t c);

}  // namespace halvoy
