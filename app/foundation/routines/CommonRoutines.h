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

// The doctors' specialties by their stored number (USERINFO.SPSUBJECT): number 1 is the first.
inline constexpr std::array<const char*, 28> SpecialtySubjectNames = {{
    "\xB3\xBB\xB0\xFA",                                          // 내과
    "\xBD\xC5\xB0\xE6\xB0\xFA",                                  // 신경과
    "\xC1\xA4\xBD\xC5\xB0\xC7\xB0\xAD\xC0\xC7\xC7\xD0\xB0\xFA",  // 정신건강의학과
    "\xBF\xDC\xB0\xFA",                                          // 외과
    "\xC1\xA4\xC7\xFC\xBF\xDC\xB0\xFA",                          // 정형외과
    "\xBD\xC5\xB0\xE6\xBF\xDC\xB0\xFA",                          // 신경외과
    "\xC8\xE4\xBA\xCE\xBF\xDC\xB0\xFA",                          // 흉부외과
    "\xBC\xBA\xC7\xFC\xBF\xDC\xB0\xFA",                          // 성형외과
    "\xB8\xB6\xC3\xEB\xC5\xEB\xC1\xF5\xC0\xC7\xC7\xD0\xB0\xFA",  // 마취통증의학과
    "\xBB\xEA\xBA\xCE\xC0\xCE\xB0\xFA",                          // 산부인과
    "\xBC\xD2\xBE\xC6\xC3\xBB\xBC\xD2\xB3\xE2\xB0\xFA",          // 소아청소년과
    "\xBE\xC8\xB0\xFA",                                          // 안과
    "\xC0\xCC\xBA\xF1\xC0\xCE\xC8\xC4\xB0\xFA",                  // 이비인후과
    "\xC7\xC7\xBA\xCE\xB0\xFA",                                  // 피부과
    "\xBA\xF1\xB4\xA2\xB1\xE2\xB0\xFA",                          // 비뇨기과
    "\xBF\xB5\xBB\xF3\xC0\xC7\xC7\xD0\xB0\xFA",                  // 영상의학과
    "\xB9\xE6\xBB\xE7\xBC\xB1\xC1\xBE\xBE\xE7\xC7\xD0\xB0\xFA",  // 방사선종양학과
    "\xBA\xB4\xB8\xAE\xB0\xFA",                                  // 병리과
    "\xC1\xF8\xB4\xDC\xB0\xCB\xBB\xE7\xC0\xC7\xC7\xD0\xB0\xFA",  // 진단검사의학과
    "\xB0\xE1\xC7\xD9\xB0\xFA",                                  // 결핵과
    "\xC0\xE7\xC8\xB0\xC0\xC7\xC7\xD0\xB0\xFA",                  // 재활의학과
    "\xC7\xD9\xC0\xC7\xC7\xD0\xB0\xFA",                          // 핵의학과
    "\xB0\xA1\xC1\xA4\xC0\xC7\xC7\xD0\xB0\xFA",                  // 가정의학과
    "\xC0\xC0\xB1\xDE\xC0\xC7\xC7\xD0\xB0\xFA",                  // 응급의학과
    "\xBB\xEA\xBE\xF7\xB9\xD7\xC0\xCF\xB9\xDD\xC0\xC7\xB0\xFA",  // 산업및일반의과
    "\xC4\xA1\xB0\xFA",                                          // 치과
    "\xC7\xD1\xB9\xE6",                                          // 한방
    "\xC0\xC0\xB1\xDE\xBD\xC7",                                  // 응급실
}};
// The name of a stored specialty number; empty text for a number the table does not hold.
String SpecialtySubjectName(Integer number);

}  // namespace halvoy
