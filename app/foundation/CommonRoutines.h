// Text and number routines the program's windows share. Text is code page 949: a routine that
// cuts by bytes never splits a double-byte character. The suite's folders, the program's INI file
// name and version information live in the OS layer (platform/os/Program.h, VersionInfo.h).
#pragma once

#include <array>

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TStrings;
class TStringList;

// text without any blank (space).
String RemoveBlanks(const String& text);
// Only the characters "0"-"9" and "." of text, in order.
String KeepDigitsAndPoint(const String& text);
// The digits of text, wherever they stand, as one decimal number; blanks and other characters
// are skipped, a "-" in the first place makes it negative, empty text gives 0. A run of digits
// too long for 32 bits wraps around, as the suite's other programs read it.
Integer DigitsToInt(const String& text);
// value in decimal, zeros inserted after the sign up to width characters in all; never cut.
String ZeroPadInt(Integer value, Integer width);
// CopyDbcs(text, 1, width), then padChar until the text is width bytes long.
String PadRightDbcs(const String& text, Integer width, char padChar);
// Without blanks: not empty, and all digits, a "-" allowed only first in a text of two or more.
bool IsNumericText(const String& text);
// text with "\" appended unless it ends with one; blanks removed first when removeBlanks;
// empty text stays empty.
String IncludeBackslash(const String& text, bool removeBlanks);
// value with thousands separators and no decimals.
String FormatThousands(Int64 value);
// The bytes at 1-based positions from..to, inclusive, never half a character: a lead byte in
// position to is dropped, and so is a trail byte in position from (its character began before).
String CopyDbcs(const String& text, Integer from, Integer to);
// "yyyymmdd" or "yyyy-mm-dd" with eight digits, the year starting 19, 20 or 99, month 1-12 and
// day 1-31; the day is not checked against the month.
bool IsValidYmdText(const String& text);
// At least one digit and no ASCII letter; other characters, double-byte ones too, are ignored.
bool IsDigitText(const String& text);
// The first count bytes, one less when byte count is a lead byte.
String CopyLeftDbcs(const String& text, Integer count);
// The non-empty parts of text between separator characters, carriage returns and line feeds,
// each without its leading blanks. A separator inside single or double quotes does not split;
// the quotes stay in the part.
TOwned<TStringList> SplitToList(const String& text, const String& separators);
// text with every "\" doubled, for an SQL literal of a printer name.
String DoubleBackslashes(const String& text);
// Visit dates ("yyyy-mm-dd", in visit order) as the visit history shows them: mode 0 with the
// years ("<2024년> 01월03일,05일"), mode 1 months and days, any other mode the days alone.
String DateListToText(const TStrings* list, Integer mode);

// The zoom choices of the main window: 100 is actual size, the last two fit the page's width
// and the whole page.
struct TViewRate {
  const char* Name;
  Integer Value;
};
inline constexpr Integer ViewRateFitWidth = -1;
inline constexpr Integer ViewRateFitPage = -2;
inline constexpr std::array<TViewRate, 11> ViewRates = {
    {{"50", 50},
     {"66", 66},
     {"80", 80},
     {"90", 90},
     {"100", 100},
     {"120", 120},
     {"150", 150},
     {"170", 170},
     {"200", 200},
     {"\xC6\xF8\xB8\xC2\xC3\xE3", ViewRateFitWidth},   // "폭맞춤"
     {"\xC2\xCA\xB8\xC2\xC3\xE3", ViewRateFitPage}}};  // "쪽맞춤"

}  // namespace halvoy
