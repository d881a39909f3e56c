/*
 * Holds a date and time as one TDateTime. Arithmetic, part changes and the lenient text parsers
 * all end in SetDate, which accepts parts out of range and rolls them into a calendar date.
 * SetDate replaces the whole value and so clears the time of day; code that sets both must set the
 * time afterwards. SetFromText tries the short date format first, then falls back to separated
 * parts or bare digits. Constructing from a value or the clock also rewrites the process-wide
 * formats that SetFromText and GetDateText read.
 */
#include "app/foundation/routines/MDate.h"

#include <algorithm>
#include <array>

#include "app/foundation/routines/CommonRoutines.h"
#include "app/foundation/routines/ProgramClock.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

constexpr std::array<Integer, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// A typed number past this is held here: far outside every valid part, and no overflow.
constexpr Integer kPartCeiling = 10000000;

// Brings month into 1-12 and carries whole years. Month 25 adds 24 / 12 = 2 years and becomes 1;
// month 0 goes back one year to 12, month -12 two years to 12.
void RollMonth(Integer& year, Integer& month) {
  if (month > 12) {
    year += (month - 1) / 12;
    month = (month - 1) % 12 + 1;
  } else if (month < 1) {
    const Integer back = -month;
    year -= back / 12 + 1;
    month = 12 - back % 12;
  }
}

// A year of 1-99 in the century that puts it within 90 years before and 10 after now.
Integer PlaceTwoDigitYear(Integer year) {
  const Integer current = ProgramCurrentYear();
  // The window spans 101 years, so two centuries can fit; ascending order takes the earlier. With
  // 2024 as the current year, 34 becomes 1934 while 33 becomes 2033.
  for (const Integer century : {1800, 1900, 2000, 2100}) {
    const Integer candidate = century + year;
    if (candidate >= current - 90 && candidate <= current + 10) return candidate;
  }
  return current;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsPartSeparator(char c) { return c == '-' || c == '.' || c == '/' || c == ':'; }

// A space, tab or line break; never a byte of a double-byte character.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Clamping after each digit keeps the next product at 10000000 * 10 + 9 or less, however many
// digits are typed.
void AddDigit(Integer& part, char digit) { part = std::min(part * 10 + (digit - '0'), kPartCeiling); }

String DigitsOf(const String& text) {
  String digits;
  for (const char c : text) {
    if (IsDigit(c)) digits += c;
  }
  return digits;
}

// Six digits that read as a date in "yymmdd".
bool IsYymmddDate(const String& digits) {
  if (digits.size() != 6) return false;
  const Integer month = DigitsToInt(digits.substr(2, 2));
  const Integer day = DigitsToInt(digits.substr(4, 2));
  // The leap rule is tried on 20yy: "240229" counts as a date, "230229" does not.
  return month >= 1 && month <= 12 && day >= 1 &&
         day <= TMDate::DaysInMonth(2000 + DigitsToInt(digits.substr(0, 2)), month);
}

}  // namespace

void ApplyDateFormats() {
  static constexpr std::array<const char*, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  TFormatSettings& settings = FormatSettings();
  settings.ShortDateFormat = "yyyy-mm-dd";
  settings.LongDateFormat = "yyyy-mm-dd";
  settings.ShortTimeFormat = "hh:mm:ss";
  settings.LongTimeFormat = "hh:mm:ss";
  for (std::size_t i = 0; i < kMonthNames.size(); ++i) settings.ShortMonthNames[i] = kMonthNames[i];
}

TMDate::TMDate() : TMDate(ProgramNow()) {}

TMDate::TMDate(TDateTime value) : value_(value) { ApplyDateFormats(); }

void TMDate::DecodeYmd(Word& year, Word& month, Word& day) const { DecodeDate(value_, year, month, day); }

void TMDate::DecodeHms(Word& hour, Word& minute, Word& second, Word& millisecond) const {
  DecodeTime(value_, hour, minute, second, millisecond);
}

// The month is rolled first, because the day loops need the length of a real month. SetDate(2024,
// 3, 0) steps back to February and gets 0 + 29, the 29th; SetDate(2023, 2, 31) leaves 31 - 28, so
// 3 March. The loops move one month per turn, so a huge day count takes proportionally long.
void TMDate::SetDate(Integer year, Integer month, Integer day) {
  RollMonth(year, month);
  // The leap rule sees the year as given, before a two-digit year is placed.
  while (day < 1) {
    --month;
    RollMonth(year, month);
    day += DaysInMonth(year, month);
  }
  while (day > DaysInMonth(year, month)) {
    day -= DaysInMonth(year, month);
    ++month;
    RollMonth(year, month);
  }
  // Placed after the rolling, so a year that arithmetic brings down to 99 or less is changed here
  // as well.
  if (year <= 0) {
    year = 1900;
  } else if (year <= 99) {
    year = PlaceTwoDigitYear(year);
  }
  // EncodeDate refuses year 0 with its own message, so a year past the calendar does too.
  if (year > 9999) year = 0;
  value_ = EncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day));
}

void TMDate::SetTime(Integer hour, Integer minute, Integer second, Integer millisecond) {
  TDateTime time = 0;
  // Checked before the casts: 65537 would wrap to 1 as a Word and pass for a valid hour.
  const auto fits = [](Integer part) { return part >= 0 && part <= 0xFFFF; };
  if (!fits(hour) || !fits(minute) || !fits(second) || !fits(millisecond) ||
      !TryEncodeTime(static_cast<Word>(hour), static_cast<Word>(minute), static_cast<Word>(second),
                     static_cast<Word>(millisecond), time)) {
    time = 0;
  }
  ReplaceTime(value_, time);
}

// Reads fixed positions: yymmdd first, then text[7], the digit after the dash. "000315-3" gives
// 2000 + 0, 15 March. Adding the century here keeps SetDate from placing the year as a two-digit
// one.
void TMDate::SetFromRegiNum(const String& text) {
  Integer century = 1900;
  if (text.size() >= 8) {
    switch (text[7]) {
      case '0':
      case '9': century = 1800; break;
      case '3':
      case '4':
      case '7':
      case '8': century = 2000; break;
      default: break;
    }
  }
  SetDate(century + DigitsToInt(Copy(text, 1, 2)), DigitsToInt(Copy(text, 3, 2)),
          DigitsToInt(Copy(text, 5, 2)));
}

Integer TMDate::DaysInMonth(Integer year, Integer month) {
  // Also keeps the table index below within 0-11.
  if (month < 1 || month > 12) return 30;
  const bool leap = year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
  return month == 2 && leap ? 29 : kMonthDays[static_cast<std::size_t>(month - 1)];
}

Integer TMDate::DaysInCurrentMonth() const { return DaysInMonth(GetYear(), GetMonth()); }

void TMDate::AddOneMonth() { SetDate(GetYear(), GetMonth() + 1, GetDay()); }

void TMDate::Add(Integer years, Integer months, Integer days) {
  SetDate(GetYear() + years, GetMonth() + months, GetDay() + days);
}

// Parts may go below 1 here. 2024-01-15 less 1 month and 20 days asks for month 0, day -5, which
// SetDate turns into 2023-11-25.
void TMDate::Subtract(Integer years, Integer months, Integer days) {
  SetDate(GetYear() - years, GetMonth() - months, GetDay() - days);
}

Integer TMDate::DaysBetween(const TMDate& other) const {
  // Both sides lose their time of day first, so 23:00 to 1:00 the next morning counts as one day.
  const TDateTime days = GetDateOnly() - other.GetDateOnly();
  return static_cast<Integer>(days < 0 ? -days : days);
}

// Subtracts part by part and borrows upwards. From 2024-01-31 to 2024-03-01 the days are 1 - 31 +
// 30 = 0 and the months 3 - 1 - 1 = 1. When other is later, only Years turns negative: one day
// later gives -1, 11, 29.
TYmdSpan TMDate::DiffYmd(const TMDate& other) const {
  Word year = 0, month = 0, day = 0, otherYear = 0, otherMonth = 0, otherDay = 0;
  DecodeYmd(year, month, day);
  other.DecodeYmd(otherYear, otherMonth, otherDay);
  const Integer days = day - otherDay;
  const Integer months = month - otherMonth - (days < 0 ? 1 : 0);
  TYmdSpan span;
  span.Years = year - otherYear - (months < 0 ? 1 : 0);
  span.Months = months < 0 ? months + 12 : months;
  span.Days = days < 0 ? days + 30 : days;
  return span;
}

String TMDate::GetAgeText(const TMDate& other) const {
  const TYmdSpan span = DiffYmd(other);
  // A date of birth after the day the age is asked for has no age to print.
  if (span.Years < 0) return String();
  if (span.Years >= 2) return IntToStr(span.Years);
  // Below two years the months are added up: 1 year 11 months prints 23.
  if (span.Years != 0 || span.Months != 0)
    return IntToStr(span.Years * 12 + span.Months) + "\xB0\xB3\xBF\xF9";  // "개월"
  // Counts real days, not span.Days with its 30-day month: 20 January to 10 February is 21, where
  // the span says 20.
  return IntToStr(DaysBetween(other)) + "\xC0\xCF";                       // "일"
}

// Date and time are both decoded before anything is set, since SetDate clears the time that
// SetTime then puts back. Time parts do not roll over: hour 25 makes the whole time 0:00:00 and
// leaves the date.
void TMDate::SetPart(Integer value, Integer part) {
  if (part < dpYear || part > dpMillisecond) return;
  Word year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeYmd(year, month, day);
  DecodeHms(hour, minute, second, millisecond);
  std::array<Integer, 7> parts = {year, month, day, hour, minute, second, millisecond};
  parts[static_cast<std::size_t>(part)] = value;
  SetDate(parts[dpYear], parts[dpMonth], parts[dpDay]);
  SetTime(parts[dpHour], parts[dpMinute], parts[dpSecond], parts[dpMillisecond]);
}

Integer TMDate::GetPart(Integer part) const {
  Word year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeYmd(year, month, day);
  DecodeHms(hour, minute, second, millisecond);
  switch (part) {
    case dpYear: return year;
    case dpMonth: return month;
    case dpDay: return day;
    case dpHour: return hour;
    case dpMinute: return minute;
    case dpSecond: return second;
    case dpMillisecond: return millisecond;
    default: return 0;
  }
}

String TMDate::GetYearText() const { return ZeroPadInt(GetYear(), 4); }

Integer TMDate::YearMonthNumber() const { return GetYear() * 100 + GetMonth(); }

TDateTime TMDate::GetDateOnly() const {
  Word year = 0, month = 0, day = 0;
  DecodeYmd(year, month, day);
  return EncodeDate(year, month, day);
}

void TMDate::SetDatePart(TDateTime value) { ReplaceDate(value_, value); }

void TMDate::SetTimePart(TDateTime value) { ReplaceTime(value_, value); }

String TMDate::GetDateText() const { return DateToStr(value_); }

// Independent of the process's format settings, unlike GetDateText.
String TMDate::GetYmdText() const {
  return ZeroPadInt(GetYear(), 4) + "-" + ZeroPadInt(GetMonth(), 2) + "-" + ZeroPadInt(GetDay(), 2);
}

void TMDate::SetFromText(const String& text) {
  TDateTime date = 0;
  if (text.find(static_cast<char>(FormatSettings().DateSeparator)) != String::npos &&
      TryStrToDate(text, date)) {
    value_ = date;
    return;
  }
  ParseText(text);
  // ParseText can take a time of day from separated text; it is dropped here.
  SetTime(0, 0, 0, 0);
}

void TMDate::ParseText(const String& text) {
  if (text.empty()) {
    SetDate(1900, 1, 1);
    return;
  }
  if (std::any_of(text.begin(), text.end(), IsPartSeparator)) {
    ParseSeparatedText(text);
    return;
  }
  const String digits = DigitsOf(text);
  const Integer current = ProgramCurrentYear();
  const Integer fourDigitYear = DigitsToInt(digits.substr(0, 4));
  TDateTime unused = 0;
  // The length test comes first because substr would throw beyond the end of a shorter text. This
  // case admits distant years, such as "18500101".
  const bool eightDigitDate =
      digits.size() == 8 &&
      TryEncodeDate(static_cast<Word>(fourDigitYear), static_cast<Word>(DigitsToInt(digits.substr(4, 2))),
                    static_cast<Word>(DigitsToInt(digits.substr(6, 2))), unused);
  // "200315" is 2020-03-15 as typed, not the year 2003: six digits that make a date are yymmdd.
  const bool nearYear =
      fourDigitYear >= current - 100 && fourDigitYear <= current + 100 && !IsYymmddDate(digits);
  Integer year = 0;
  std::size_t at = 0;
  if (nearYear || eightDigitDate) {
    year = fourDigitYear;
    at = 4;
  } else {
    year = std::max(DigitsToInt(digits.substr(0, 2)), 1);
    at = 2;
  }
  // With 2024 as a near year, "2024131" tries month 13, falls back to month 1 and leaves "31" as
  // the day.
  Integer month = at < digits.size() ? DigitsToInt(digits.substr(at, 2)) : 0;
  if (month >= 1 && month <= 12) {
    at += std::min<std::size_t>(2, digits.size() - at);
  } else {
    month = at < digits.size() ? DigitsToInt(digits.substr(at, 1)) : 0;
    ++at;
  }
  Integer day = at < digits.size() ? DigitsToInt(digits.substr(at, 2)) : 0;
  // A missing month or day becomes 1, so "2024" is 1 January; passed on as 0, it would roll back
  // into the year before.
  SetDate(year, std::max(month, 1), std::max(day, 1));
}

// Walks the text once, filling year, month and day in turn. The first character that ends the day
// stops the walk, and the text from there on is read as the time.
void TMDate::ParseSeparatedText(const String& text) {
  std::array<Integer, 3> parts = {0, 0, 0};
  std::size_t part = dpYear;
  Integer digits = 0;
  std::size_t stop = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      // A month digit that would pass 12 is the first of the day.
      if (part == dpMonth && parts[dpMonth] * 10 + (c - '0') > 12) {
        // Moves on without a separator: in "2024-35" the 5 would make month 35, so the date is 5
        // March.
        part = dpDay;
        digits = 0;
      }
      AddDigit(parts[part], c);
      ++digits;
      continue;
    }
    // A blank (a tab too) after the day begins the time, also after a one-digit day:
    // "2024-3-5 10:20" is not the 510th of March.
    const bool ends = IsPartSeparator(c) || (part == dpYear ? digits > 4 : digits > 1) ||
                      (part == dpDay && IsBlank(c) && digits > 0);
    if (!ends) continue;
    if (part == dpDay) {
      stop = i;
      break;
    }
    ++part;
    digits = 0;
  }
  // SetDate has to run first, as it would clear a time already set. With nothing after the day,
  // stop is the text's length and the empty rest gives 0:00:00.
  SetDate(parts[dpYear], parts[dpMonth], parts[dpDay]);
  SetTimeFromText(text.substr(stop));
}

void TMDate::SetTimeFromText(const String& text) {
  std::array<Integer, 4> parts = {0, 0, 0, 0};
  std::size_t part = 0;
  Integer digits = 0;
  for (const char c : text) {
    if (IsDigit(c)) {
      AddDigit(parts[part], c);
      ++digits;
      continue;
    }
    // Other characters are skipped and end a part only after more than two digits.
    if (!IsPartSeparator(c) && digits <= 2) continue;
    if (part == 3) break;
    ++part;
    digits = 0;
  }
  Integer millisecond = parts[3];
  // Scales by digits typed, not by value: ".5" is 500 milliseconds, ".05" is 5 * 10 = 50.
  if (part == 3 && digits == 1) millisecond *= 100;
  if (part == 3 && digits == 2) millisecond *= 10;
  SetTime(parts[0], parts[1], parts[2], millisecond);
}

}  // namespace halvoy
