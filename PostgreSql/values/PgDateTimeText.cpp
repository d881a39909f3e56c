// The text forms of dates and times: the reader behind every date-time text the server or a user
// gives, and the writer of the date-time format language.
#include <cstdlib>
#include <iterator>
#include <string>

#include "PostgreSql/PgConsts.h"
#include "PostgreSql/values/PgTimeStamp.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

namespace halvoy {

namespace {

constexpr const char* kShortMonthTokens[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the text; every Scan* skips blanks first and moves only when it succeeds.
struct TScanner {
  std::string_view text;
  size_t pos = 0;

  bool AtEnd() const { return pos >= text.size(); }
  void SkipBlanks() {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  // Digits as a number (at most 9 are kept; more make the value useless but cannot overflow).
  bool ScanNumber(Integer& value, Integer& digits) {
    size_t p = pos;
    while (p < text.size() && text[p] == ' ') ++p;
    const size_t start = p;
    Int64 v = 0;
    while (p < text.size() && IsDigit(text[p])) {
      // Growth ends once v reaches 1000000000, so v cannot pass 9999999999 and Int64 is ample; the
      // result is then cut to INT32_MAX. 99999999999 thus reads as 2147483647.
      if (v < 1000000000) v = v * 10 + (text[p] - '0');
      ++p;
    }
    if (p == start) return false;
    value = static_cast<Integer>(v > INT32_MAX ? INT32_MAX : v);
    // Leading zeros count, which lets ScanDate tell the year 0024 from the short form 24.
    digits = static_cast<Integer>(p - start);
    pos = p;
    return true;
  }
  bool ScanNumber(Integer& value) {
    Integer digits;
    return ScanNumber(value, digits);
  }
  bool ScanDigits(std::string_view& digits) {
    size_t p = pos;
    while (p < text.size() && text[p] == ' ') ++p;
    const size_t start = p;
    while (p < text.size() && IsDigit(text[p])) ++p;
    if (p == start) return false;
    digits = text.substr(start, p - start);
    pos = p;
    return true;
  }
  bool ScanWord(std::string_view word) {
    // An AM or PM text may be empty in the local settings; matching it would mark a 24-hour time
    // as AM.
    if (word.empty()) return false;
    size_t p = pos;
    while (p < text.size() && text[p] == ' ') ++p;
    if (text.size() - p < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      if (Upper(text[p + i]) != Upper(word[i])) return false;
    }
    pos = p + word.size();
    return true;
  }
  bool ScanChar(char c) {
    if (c == '\0') return false;
    size_t p = pos;
    while (p < text.size() && text[p] == ' ') ++p;
    if (p >= text.size() || text[p] != c) return false;
    pos = p + 1;
    return true;
  }
};

// An unknown name raises at once instead of returning a failure, so ScanDate does not fall back to
// reading a time.
Integer MonthFromName(std::string_view token) {
  if (token.size() == 3) {
    for (Integer i = 0; i < 12; ++i) {
      if (Upper(token[0]) == kShortMonthTokens[i][0] && Upper(token[1]) == kShortMonthTokens[i][1] &&
          Upper(token[2]) == kShortMonthTokens[i][2])
        return i + 1;
    }
  }
  throw EConvertError(SPgMonthRange);
}

// The first date letter decides: dd.mm.yyyy gives day first, yyyy-mm-dd year first. E, the era,
// counts as a year; without such a letter the order is month first.
Integer DateOrderFromFormat(const String& format) {
  for (char c : format) {
    switch (Upper(c)) {
      case 'D': return kPgOrderDMY;
      case 'E':
      case 'Y': return kPgOrderYMD;
      case 'M': return kPgOrderMDY;
      default: break;
    }
  }
  return kPgOrderMDY;
}

// The first six fraction digits as microseconds ("5" is 500000): the server's own precision, so
// a value read from its text is the one its binary form gives.
Integer FitFractionDigits(std::string_view digits) {
  // Digits past the sixth are cut, not rounded: 1234567 gives 123456, so the result stays below
  // 1000000 and cannot carry into the seconds.
  Integer result = 0;
  for (size_t i = 0; i < 6; ++i) result = result * 10 + (i < digits.size() ? digits[i] - '0' : 0);
  return result;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

struct TScannedDate {
  Integer year = 0, month = 0, day = 0;
};

// Reads number, separator, middle part, separator, number, and then assigns the three by order.
// The middle is first taken as text because it may be a month name, as in 29-Feb-2024. On false
// the cursor is back at the start, so the caller can try the same text as a time.
bool ScanDate(TScanner& sc, Integer order, Integer style, const TFormatSettings& fs, TScannedDate& date) {
  const size_t start = sc.pos;
  const auto fail = [&] {
    sc.pos = start;
    return false;
  };
  Integer n1, n1Digits;
  if (!sc.ScanNumber(n1, n1Digits)) return fail();
  char separator;
  if (style != kPgStyleLocale) {
    separator = style == kPgStyleSQL ? '/' : (style == kPgStyleGerman ? '.' : '-');
  } else if (n1Digits == 4 && sc.pos < sc.text.size() && sc.text[sc.pos] == '-') {
    // With local settings a text may still be an ISO date whatever the local format; four digits
    // and a hyphen mark it.
    separator = '-';
    order = kPgOrderYMD;
  } else {
    separator = static_cast<char>(fs.DateSeparator);
    order = DateOrderFromFormat(fs.ShortDateFormat);
  }
  if (!sc.ScanChar(separator)) return fail();
  const size_t middleStart = sc.pos;
  const size_t middleEnd = sc.text.find(separator, middleStart);
  if (middleEnd == std::string_view::npos) return fail();
  const std::string_view middle = TrimSpaces(sc.text.substr(middleStart, middleEnd - middleStart));
  sc.pos = middleEnd + 1;
  Integer n3, n3Digits;
  if (!sc.ScanNumber(n3, n3Digits)) return fail();
  Integer middleNumber = 0;
  // Month first puts the day in the middle, so it must be digits; under the other orders three or
  // more characters must be a month name.
  if (middle.size() < 3 || order == kPgOrderMDY) {
    if (middle.empty() || middle.size() > 9) return fail();
    for (char c : middle) {
      if (!IsDigit(c)) return fail();
      middleNumber = middleNumber * 10 + (c - '0');
    }
  } else {
    middleNumber = MonthFromName(middle);
  }
  Integer yearDigits;
  switch (order) {
    case kPgOrderMDY: date = {n3, n1, middleNumber}, yearDigits = n3Digits; break;
    case kPgOrderYMD: date = {n1, middleNumber, n3}, yearDigits = n1Digits; break;
    default: date = {n3, middleNumber, n1}, yearDigits = n3Digits; break;
  }
  // Short years get a century. In the server's styles 69 becomes 2069 and 70 becomes 1970.
  if (yearDigits <= 2) {
    if (style != kPgStyleLocale) {
      date.year += date.year < 70 ? 2000 : 1900;
    } else {
      // A window of 50 in 2024 starts at 1974: the base century is 1900, so 80 gives 1980, while
      // 30 gives 1930, falls before the window and moves to 2030. A window of 0 puts the year in
      // the current century.
      const Integer window = fs.TwoDigitYearCenturyWindow;
      const Integer current = CurrentYear();
      date.year += (current - window) / 100 * 100;
      if (window != 0 && date.year < current - window) date.year += 100;
    }
  }
  sc.ScanChar(static_cast<char>(fs.DateSeparator));
  return true;
}

struct TScannedTime {
  Integer hour = 0, minute = 0, second = 0, usec = 0;
  // Seconds with the sign as written, +02 being 7200; the initial value marks a text without a
  // zone.
  Integer zone = kPgNoTimeZone;
};

// hour[:minute[:second[.fraction]]]; false when a separator is not followed by a number.
bool ScanClock(TScanner& sc, char separator, char fraction, bool alsoDot, TScannedTime& t) {
  // Serves the time of day and the zone offset alike. An hour alone is enough, and parts left out
  // stay 0; on false t may be half filled, so callers pass a local one.
  if (!sc.ScanNumber(t.hour)) return false;
  if (!sc.ScanChar(separator)) return true;
  if (!sc.ScanNumber(t.minute)) return false;
  if (!sc.ScanChar(separator)) return true;
  if (!sc.ScanNumber(t.second)) return false;
  if (sc.ScanChar(fraction) || (alsoDot && sc.ScanChar('.'))) {
    std::string_view digits;
    if (!sc.ScanDigits(digits)) return false;
    t.usec = FitFractionDigits(digits);
  }
  return true;
}

// 0 none, 1 AM, 2 PM.
int ScanMarker(TScanner& sc, const TFormatSettings& fs) {
  if (sc.ScanWord(fs.TimeAMString) || sc.ScanWord("AM")) return 1;
  if (sc.ScanWord(fs.TimePMString) || sc.ScanWord("PM")) return 2;
  return 0;
}

// fixed means the server's form: colon, dot and no AM or PM. Otherwise the separators are local
// and a marker may stand before the clock, after it or after the zone. time is assigned at the
// end, once the checks have passed.
bool ScanTime(TScanner& sc, bool fixed, const TFormatSettings& fs, TScannedTime& time) {
  const size_t start = sc.pos;
  const auto fail = [&] {
    sc.pos = start;
    return false;
  };
  const char separator = fixed ? ':' : static_cast<char>(fs.TimeSeparator);
  const char fraction = fixed ? '.' : static_cast<char>(fs.DecimalSeparator);
  TScannedTime t;
  int marker = fixed ? 0 : ScanMarker(sc, fs);
  if (!ScanClock(sc, separator, fraction, !fixed, t)) return fail();
  if (!fixed && marker == 0) marker = ScanMarker(sc, fs);
  sc.SkipBlanks();
  if (!sc.AtEnd() && (sc.text[sc.pos] == '+' || sc.text[sc.pos] == '-')) {
    const bool negative = sc.text[sc.pos] == '-';
    ++sc.pos;
    TScannedTime z;
    if (!ScanClock(sc, separator, fraction, !fixed, z)) return fail();
    // Checked before the multiplication, as a scanned number can be as large as 2147483647 and
    // times 3600 would overflow.
    if (z.hour > 1000 || z.minute > 1000 || z.second > 1000) return fail();
    t.zone = z.hour * 3600 + z.minute * 60 + z.second;
    // Zone arithmetic carries one day at the most.
    if (t.zone > 86400) return fail();
    if (negative) t.zone = -t.zone;
  } else if (!sc.AtEnd()) {
    size_t end = sc.text.find(' ', sc.pos);
    if (end == std::string_view::npos) end = sc.text.size();
    Integer offset;
    // An unknown word is left in place without an error: it may be the BC that ParseDateTime reads
    // next, or a marker.
    if (FindPgTimeZone(sc.text.substr(sc.pos, end - sc.pos), offset)) {
      t.zone = offset;
      sc.pos = end;
    }
  }
  if (!fixed && marker == 0) marker = ScanMarker(sc, fs);
  if (marker != 0) {
    // With a marker the clock has twelve hours: 12 AM becomes 0, 12 PM stays 12, 1 PM becomes 13,
    // and 0 or 13 is refused.
    if (t.hour < 1 || t.hour > 12) return fail();
    if (t.hour == 12) t.hour = 0;
    if (marker == 2) t.hour += 12;
  }
  time = t;
  return true;
}

}  // namespace

namespace {

// The server's Postgres style of a timestamp ("Thu 29 Feb 13:14:15.5 2024 UTC", the month before
// the day for MDY, "BC" after the year) as its ISO text; empty when the text is not of that form.
std::string PostgresStyleAsIso(std::string_view text, Integer order) {
  std::string_view words[7];
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    if (count == std::size(words)) return {};
    words[count++] = text.substr(at, end - at);
    at = end;
  }
  // Weekday, day and month, time, year, then BC and the zone, each when there.
  if (count < 5) return {};
  const std::string_view first = order == kPgOrderMDY ? words[2] : words[1];
  const std::string_view monthName = order == kPgOrderMDY ? words[1] : words[2];
  int month = 0;
  // Unlike MonthFromName this does not raise, because an unknown month here just sends the text on
  // to the ordinary reader.
  for (int m = 0; m < 12; ++m) {
    if (monthName.size() == 3 && Upper(monthName[0]) == kShortMonthTokens[m][0] &&
        Upper(monthName[1]) == kShortMonthTokens[m][1] && Upper(monthName[2]) == kShortMonthTokens[m][2])
      month = m + 1;
  }
  if (month == 0 || first.empty() || words[4].empty() || !IsDigit(first[0]) || !IsDigit(words[4][0]))
    return {};
  // With day first, Thu 29 Feb 13:14:15.5 2024 UTC becomes 2024-02-29 13:14:15.5 UTC. The pieces
  // are merely joined; their ranges are checked when ParseDateTime reads the result.
  std::string iso(words[4]);
  iso += '-';
  if (month < 10) iso += '0';
  iso += std::to_string(month);
  iso += '-';
  iso += first;
  iso += ' ';
  iso += words[3];
  bool bc = false;
  for (std::size_t i = 5; i < count; ++i) {
    if (words[i] == "BC") {
      bc = true;
    } else {
      iso += ' ';
      iso += words[i];
    }
  }
  // Goes last because ParseDateTime looks for BC after the time and zone.
  if (bc) iso += " BC";
  return iso;
}

}  // namespace

// Reads an optional date, an optional time with its zone, then BC or AD, and raises EConvertError
// for leftover text. A missing date gives 0 days, a missing time 0 ticks, a missing zone
// kPgNoTimeZone. The three results are assigned at the end, so a text refused by the checks leaves
// the caller's values alone.
void TCustomPgTimeStamp::ParseDateTime(std::string_view text, Integer order, Integer style, bool fixed,
                                       bool wantTime, bool wantDate, Integer& days, Int64& ticks,
                                       Integer& zoneOffset) {
  const char* error =
      wantDate && wantTime ? SPgInvalidTimeStamp : (wantTime ? SPgInvalidTime : SPgInvalidDate);
  const TFormatSettings& fs = FormatSettings();
  TScanner sc{text};
  // Infinity is read for timestamps alone; a date or time text with that word falls through to the
  // normal scan and its error.
  if (wantDate && wantTime) {
    sc.SkipBlanks();
    bool negative = false;
    if (!sc.AtEnd() && (sc.text[sc.pos] == '+' || sc.text[sc.pos] == '-')) {
      negative = sc.text[sc.pos] == '-';
      ++sc.pos;
    }
    if (sc.ScanWord("INFINITY")) {
      sc.SkipBlanks();
      if (!sc.AtEnd()) throw EConvertError(error);
      days = 0;
      ticks = negative ? kPgMinusInfinityTicks : kPgInfinityTicks;
      zoneOffset = kPgNoTimeZone;
      return;
    }
    sc.pos = 0;
  }
  if (fixed && wantDate && wantTime && style == kPgStylePostgres) {
    const std::string iso = PostgresStyleAsIso(text, order);
    if (!iso.empty()) {
      // ISO style skips this branch, so the call goes one level deep.
      ParseDateTime(iso, kPgOrderYMD, kPgStyleISO, true, true, true, days, ticks, zoneOffset);
      return;
    }
  }
  TScannedDate date;
  TScannedTime time;
  bool haveDate = false, haveTime = false;
  if (fixed) {
    // Date and time are both scanned and checked even when one of them is unwanted, then that one
    // is dropped: 2024-02-29 13:14:15 read as a date gives the day alone. Without fixed the
    // unwanted part is not scanned and counts as leftover text.
    haveDate = ScanDate(sc, order, style, fs, date);
    sc.SkipBlanks();
    if (!sc.AtEnd()) haveTime = ScanTime(sc, true, fs, time);
    if (haveDate) {
      // The month is checked first since PgDaysInMonth takes it.
      if (date.month < 1 || date.month > 12) throw EConvertError(SPgMonthRange);
      if (date.day < 1 || date.day > PgDaysInMonth(date.year, date.month)) throw EConvertError(SPgDayRange);
    }
    if (haveTime) {
      // 24 passes for the server's 24:00:00, the end of a day.
      if (time.hour < 0 || time.hour > 24) throw EConvertError(SPgHourRange);
      if (time.minute < 0 || time.minute > 60) throw EConvertError(SPgMinuteRange);
      if (time.second < 0 || time.second > 60) throw EConvertError(SPgSecondRange);
      if (time.usec < 0) throw EConvertError(SPgMillisecondRange);
    }
    haveDate = haveDate && wantDate;
    haveTime = haveTime && wantTime;
  } else {
    if (wantDate) haveDate = ScanDate(sc, order, style, fs, date);
    sc.SkipBlanks();
    if (wantTime && !sc.AtEnd()) haveTime = ScanTime(sc, false, fs, time);
  }
  if (!haveDate && !haveTime) throw EConvertError(error);
  if (haveDate) {
    if (sc.ScanWord("BC")) {
      // 44 BC is kept as -44; FormatDateTime writes such a year without the sign and adds BC.
      date.year = -date.year;
    } else {
      sc.ScanWord("AD");
    }
  }
  sc.SkipBlanks();
  if (!sc.AtEnd()) throw EConvertError(error);
  const Integer d = haveDate ? EncodeDateDays(date.year, date.month, date.day) : 0;
  // Past 24:00:00 there is no time of day.
  if (haveTime && time.hour == 24 && time.usec > 0) throw EConvertError(SPgHourRange);
  // Ticks are microseconds: 13:14:15.5 is 47655 seconds, so 47655000000 + 500000 = 47655500000.
  // The fraction is added outside EncodeTicks to keep its six digits.
  ticks = haveTime ? EncodeTicks(time.hour, time.minute, time.second, 0) + time.usec : 0;
  days = d;
  zoneOffset = time.zone;
}

// ---- the format language ----

namespace {

// Writes one value by a format string into out. Date and time are split into parts on first need,
// so a format without date elements leaves dateDecoded false, which FormatDateTime uses to decide
// on BC.
struct TFormatter {
  const TFormatSettings& fs;
  Integer days;
  Int64 ticks;
  String out;
  bool dateDecoded = false, timeDecoded = false;
  Integer year = 0;
  Word month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;

  void NeedDate() {
    if (!dateDecoded) TCustomPgTimeStamp::DecodeDateDays(days, year, month, day);
    dateDecoded = true;
  }
  void NeedTime() {
    if (!timeDecoded) TCustomPgTimeStamp::DecodeTicks(ticks, hour, minute, second, msec);
    timeDecoded = true;
  }
  void Number(Int64 value, size_t width) {
    const String digits = std::to_string(value);
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out += digits;
  }
  Integer DayOfWeek() const {  // 1 = Sunday
    // Day 0 is Saturday, 1 January 2000: -1 % 7 is -1 in C++, raised to 6, and the result is 7.
    // Without the correction such a day would index before the start of the name arrays.
    Integer w = (days - 1) % 7;
    if (w < 0) w += 7;
    return w + 1;
  }

  static bool StartsWithText(std::string_view f, size_t i, std::string_view word) {
    if (f.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
      if (Upper(f[i + k]) != Upper(word[k])) return false;
    }
    return true;
  }
  // Whether an AM/PM element follows before the next H, outside quotes.
  static bool TwelveHour(std::string_view f, size_t i) {
    while (i < f.size()) {
      const char c = f[i];
      if (c == '"' || c == '\'') {
        const size_t close = f.find(c, i + 1);
        if (close == std::string_view::npos) return false;
        i = close + 1;
        continue;
      }
      if (Upper(c) == 'H') return false;
      if (StartsWithText(f, i, "AM/PM") || StartsWithText(f, i, "A/P") || StartsWithText(f, i, "AMPM"))
        return true;
      ++i;
    }
    return false;
  }

  void Write(std::string_view f, int level) {
    // Formats in the settings can hold C, T or ddddd and so refer to themselves; below two levels
    // of nesting nothing is written, which ends the recursion.
    if (level > 2) return;
    // The last letter element at this level, needed for M: in hh:mm it means minutes, in dd/mm the
    // month. Separators and quoted text leave it unchanged.
    char lastElement = '\0';
    size_t i = 0;
    while (i < f.size()) {
      const char c = f[i];
      const char u = Upper(c);
      size_t count = 1;
      if (u >= 'A' && u <= 'Z') {
        while (i + count < f.size() && Upper(f[i + count]) == u) ++count;
      }
      switch (u) {
        case '"':
        case '\'': {
          size_t close = f.find(c, i + 1);
          // Without a closing quote the rest of the format is literal.
          if (close == std::string_view::npos) close = f.size();
          out.append(f.substr(i + 1, close - i - 1));
          i = close + 1;
          continue;
        }
        case '/':
          if (fs.DateSeparator != 0) out += static_cast<char>(fs.DateSeparator);
          break;
        case ':':
          if (fs.TimeSeparator != 0) out += static_cast<char>(fs.TimeSeparator);
          break;
        case 'A':
          NeedTime();
          if (StartsWithText(f, i, "AM/PM")) {
            // Copied from the format itself, so am/pm gives small letters; AMPM takes the local
            // texts instead. These branches advance i on their own, as an element here is not a
            // run of one letter.
            out.append(hour < 12 ? f.substr(i, 2) : f.substr(i + 3, 2));
            i += 5;
          } else if (StartsWithText(f, i, "A/P")) {
            out += hour < 12 ? f[i] : f[i + 2];
            i += 3;
          } else if (StartsWithText(f, i, "AMPM")) {
            out += hour < 12 ? fs.TimeAMString : fs.TimePMString;
            i += 4;
          } else if (count >= 4) {
            NeedDate();
            out += fs.LongDayNames[DayOfWeek() - 1];
            i += 4;
          } else if (count == 3) {
            NeedDate();
            out += fs.ShortDayNames[DayOfWeek() - 1];
            i += 3;
          } else {
            out += c;
            ++i;
          }
          lastElement = 'A';
          continue;
        case 'C':
          Write(fs.ShortDateFormat, level + 1);
          out += ' ';
          Write(fs.LongTimeFormat, level + 1);
          break;
        case 'D':
          NeedDate();
          if (count <= 2) {
            Number(day, count);
          } else if (count == 3) {
            out += fs.ShortDayNames[DayOfWeek() - 1];
          } else if (count == 4) {
            out += fs.LongDayNames[DayOfWeek() - 1];
          } else {
            Write(count == 5 ? fs.ShortDateFormat : fs.LongDateFormat, level + 1);
          }
          break;
        case 'H': {
          NeedTime();
          Integer h = hour;
          // The search starts after this run of H, which would otherwise end it at once. With
          // AM/PM ahead, 0 is written as 12 and 13 as 1.
          if (TwelveHour(f, i + count)) {
            if (h == 0) {
              h = 12;
            } else if (h > 12) {
              h -= 12;
            }
          }
          Number(h, count > 2 ? 2 : count);
          break;
        }
        case 'M':
          if (lastElement == 'H') {
            NeedTime();
            Number(minute, count > 2 ? 2 : count);
          } else {
            NeedDate();
            if (count <= 2) {
              Number(month, count);
            } else {
              out += count == 3 ? fs.ShortMonthNames[month - 1] : fs.LongMonthNames[month - 1];
            }
          }
          break;
        case 'N':
          NeedTime();
          Number(minute, count > 2 ? 2 : count);
          break;
        case 'S':
          NeedTime();
          Number(second, count > 2 ? 2 : count);
          break;
        case 'T': Write(count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, level + 1); break;
        case 'Y': {
          NeedDate();
          const Integer absolute = std::abs(year);
          if (count <= 2) {
            Number(absolute % 100, 2);
          } else {
            Number(absolute, 4);
          }
          break;
        }
        case 'Z':
          NeedTime();
          // 5 milliseconds give 5, 05 or 005 for one to three letters and 005000 for more.
          if (count <= 3) {
            Number(msec, count);
          } else {
            Number(static_cast<Int64>(msec) * 1000, 6);
          }
          break;
        default: out += c; break;
      }
      if (u >= 'A' && u <= 'Z') lastElement = u;
      i += count;
    }
  }
};

}  // namespace

String TCustomPgTimeStamp::FormatDateTime(Integer days, bool withZone, std::string_view format,
                                          Integer zoneOffset, Int64 ticks, const TFormatSettings* settings) {
  // The infinities have no calendar date, so they are written before the format is looked at, in
  // words ParseDateTime reads back.
  if (IsInfinity(ticks)) return "infinity";
  if (IsMinusInfinity(ticks)) return "-infinity";
  TFormatter f{settings != nullptr ? *settings : FormatSettings(), days, ticks, {}};
  f.out.reserve(128);
  f.Write(format.empty() ? std::string_view("C") : format, 0);
  if (withZone) {
    // The sign is written apart, so the parts come from the absolute value: -12600 gives 3 hours
    // and 30 minutes, -03:30. Minutes appear when they or the seconds are not 0, so 7200 stays +02
    // and 7220 gives +02:00:20.
    const Integer a = std::abs(zoneOffset);
    const Integer h = a / 3600, m = a / 60 % 60, s = a % 60;
    f.out += zoneOffset < 0 ? '-' : '+';
    f.Number(h, 2);
    const char separator = static_cast<char>(f.fs.TimeSeparator);
    if (m != 0 || s != 0) {
      if (separator != 0) f.out += separator;
      f.Number(m, 2);
    }
    if (s != 0) {
      if (separator != 0) f.out += separator;
      f.Number(s, 2);
    }
  }
  // A format with time elements alone has not decoded the date and gets no BC.
  if (f.dateDecoded && f.year < 1) f.out += " BC";
  return f.out;
}

}  // namespace halvoy
