/*
 * Stateless helpers for code page 949 text, numbers and dates, most of them built on a few small
 * ones. RemoveBlanks prepares the input for the number routines, and CutLength keeps byte cuts
 * from splitting a character for CopyDbcs and CopyLeftDbcs, with PadRightDbcs resting on CopyDbcs.
 * Positions passed in are 1-based bytes, while the string offsets inside are 0-based.
 */
#include "app/foundation/routines/CommonRoutines.h"

#include <cstdint>

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Bytes of text that fit in count bytes, never half a character.
std::size_t CutLength(const String& text, Integer count) {
  // Zero and negative counts are caught before the cast, which would turn a negative one into a
  // huge length.
  return count <= 0 ? 0 : AnsiCutLength(text, static_cast<std::size_t>(count));
}

}  // namespace

// Testing single bytes is enough: in code page 949 a trail byte is 0x41 or higher, so it can't be
// mistaken for a blank, nor for a digit or point in KeepDigitsAndPoint.
String RemoveBlanks(const String& text) {
  String result;
  result.reserve(text.size());
  for (const char c : text) {
    if (c != ' ') result += c;
  }
  return result;
}

String KeepDigitsAndPoint(const String& text) {
  String result;
  for (const char c : text) {
    if (IsDigit(c) || c == '.') result += c;
  }
  return result;
}

Integer DigitsToInt(const String& text) {
  const String digits = RemoveBlanks(text);
  // Unsigned arithmetic makes the wrap-around well defined, where signed overflow would not be:
  // "4294967297" gives 1. "-12a3" gives -123.
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (IsDigit(c)) value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (!digits.empty() && digits.front() == '-') value = 0 - value;
  return static_cast<Integer>(value);
}

// The sign counts towards the width: -5 at width 4 becomes "-005".
String ZeroPadInt(Integer value, Integer width) {
  String text = IntToStr(value);
  const std::size_t signLength = value < 0 ? 1 : 0;
  if (width > 0 && text.size() < static_cast<std::size_t>(width))
    text.insert(signLength, static_cast<std::size_t>(width) - text.size(), '0');
  return text;
}

// When the cut drops half a character, padding takes its place, so a positive width is always met
// exactly.
String PadRightDbcs(const String& text, Integer width, char padChar) {
  String result = CopyDbcs(text, 1, width);
  if (width > 0 && result.size() < static_cast<std::size_t>(width))
    result.append(static_cast<std::size_t>(width) - result.size(), padChar);
  return result;
}

bool IsNumericText(const String& text) {
  const String s = RemoveBlanks(text);
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (IsDigit(s[i])) continue;
    if (s[i] == '-' && i == 0 && s.size() > 1) continue;
    return false;
  }
  return true;
}

String IncludeBackslash(const String& text, bool removeBlanks) {
  String result = removeBlanks ? RemoveBlanks(text) : text;
  // The last byte can be tested alone, since no code page 949 trail byte has the value of a
  // backslash.
  if (!result.empty() && result.back() != '\\') result += '\\';
  return result;
}

String FormatThousands(Int64 value) {
  // Grouped from the integer's own digits: a float format would round values past 2^53.
  String text = IntToStr(value);
  const std::size_t digitsStart = value < 0 ? 1 : 0;
  // Works from the right, so an insertion never shifts the places still to come: 1234567 becomes
  // "1234,567", then "1,234,567". Starting the digits after the sign keeps -123 from becoming
  // "-,123".
  for (std::size_t at = text.size(); at > digitsStart + 3; at -= 3)
    text.insert(at - 3, 1, static_cast<char>(FormatSettings().ThousandSeparator));
  return text;
}

String CopyDbcs(const String& text, Integer from, Integer to) {
  if (from < 1) from = 1;
  const std::size_t end = CutLength(text, to);
  std::size_t start = static_cast<std::size_t>(from) - 1;
  if (start >= end) return String();
  // In "A가B", positions 3 to 4 begin on the trail byte of "가", so only "B" is returned. The start
  // can at most reach end here, which gives empty text.
  if (ByteType(text, from) == mbTrailByte) ++start;
  return text.substr(start, end - start);
}

bool IsValidYmdText(const String& text) {
  String digits;
  if (text.size() == 10) {
    if (text[4] != '-' || text[7] != '-') return false;
    digits = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
  } else if (text.size() == 8) {
    digits = text;
  } else {
    return false;
  }
  // Must precede the StrToInt calls, which then see nothing but digits.
  for (const char c : digits) {
    if (!IsDigit(c)) return false;
  }
  const String century = digits.substr(0, 2);
  if (century != "19" && century != "20" && century != "99") return false;
  const Integer month = StrToInt(digits.substr(4, 2));
  const Integer day = StrToInt(digits.substr(6, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool IsDigitText(const String& text) {
  bool digit = false;
  // Steps by character because the trail byte of a double-byte character may have the value of an
  // ASCII letter.
  for (std::size_t i = 0; i < text.size(); i += CharBytes(text, i)) {
    if (CharBytes(text, i) > 1) continue;
    if (IsAsciiLetter(text[i])) return false;
    if (IsDigit(text[i])) digit = true;
  }
  return digit;
}

String CopyLeftDbcs(const String& text, Integer count) { return text.substr(0, CutLength(text, count)); }

// With "," as separator, the text a, "b,c" gives the parts a and "b,c". Blanks after a part has
// begun are kept, the other kind of quote inside an open one is ordinary text, and a quote never
// closed takes everything up to the end into one part.
TOwned<TStringList> SplitToList(const String& text, const String& separators) {
  TOwned<TStringList> list = MakeOwned<TStringList>();
  String part;
  char quote = '\0';
  const auto finishPart = [&] {
    if (!part.empty()) list->Add(part);
    part.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t bytes = CharBytes(text, i);
    const char c = text[i];
    if (bytes == 1 && quote == '\0' && (c == '\r' || c == '\n' || separators.find(c) != String::npos)) {
      finishPart();
    } else if (!(bytes == 1 && c == ' ' && part.empty())) {
      if (bytes == 1 && (c == '\'' || c == '"')) {
        if (quote == '\0') {
          quote = c;
        } else if (quote == c) {
          quote = '\0';
        }
      }
      part.append(text, i, bytes);
    }
    i += bytes;
  }
  finishPart();
  return list;
}

String DoubleBackslashes(const String& text) { return StringReplace(text, "\\", "\\\\", rfReplaceAll); }

namespace {

// "<yyyy년> "
String YearText(const String& date) { return "<" + Copy(date, 1, 4) + "\xB3\xE2> "; }
// "mm월"
String MonthText(const String& date) { return Copy(date, 6, 2) + "\xBF\xF9"; }
// "dd일"
String DayText(const String& date) { return Copy(date, 9, 2) + "\xC0\xCF"; }

}  // namespace

// Each date is compared with the one before it, and only what changed is written again. In mode 0,
// 2024-01-03, 2024-01-05 and 2024-02-01 give "<2024년> 01월03일,05일,02월01일"; a new year starts with
// its "<" and no comma. A null list gives empty text.
String DateListToText(const TStrings* list, Integer mode) {
  String result;
  if (list == nullptr) return result;
  for (Integer i = 0; i < list->Count(); ++i) {
    const String date = list->Strings(i);
    if (i == 0) {
      if (mode == 0) result += YearText(date);
      if (mode == 0 || mode == 1) result += MonthText(date);
      result += DayText(date);
      continue;
    }
    const String previous = list->Strings(i - 1);
    if (mode == 0 && Copy(date, 1, 4) != Copy(previous, 1, 4)) {
      result += YearText(date) + MonthText(date) + DayText(date);
    } else if ((mode == 0 || mode == 1) && Copy(date, 6, 2) != Copy(previous, 6, 2)) {
      result += "," + MonthText(date) + DayText(date);
    } else {
      result += "," + DayText(date);
    }
  }
  return result;
}

String SpecialtySubjectName(Integer number) {
  // Checked before 1 is subtracted, so that 0 can't become a huge unsigned index.
  if (number < 1 || number > static_cast<Integer>(SpecialtySubjectNames.size())) return String();
  return SpecialtySubjectNames[static_cast<std::size_t>(number - 1)];
}

}  // namespace halvoy
