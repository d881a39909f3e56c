/*
 * Converts dates, times and timestamps between (days, ticks) pairs and text, date-time numbers and
 * SQL timestamps. The value objects hold a pair plus null and zone flags; their setters clear the
 * null flag through the base class, then pass the value to static conversions that also work
 * without an object. Text in the server's ISO form is read directly, and other text goes to
 * ParseDateTime. A timestamp with a zone passes through UTC into local time. Infinities are
 * extreme tick values in a timestamp and extreme day numbers in a date, so they have to be
 * recognised before any calendar or zone arithmetic.
 */
#include "PostgreSql/values/PgTimeStamp.h"

#include <cmath>

#include "Common/base/DalFunctions.h"
#include "PostgreSql/PgConsts.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/LiteralFormatSettings.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TCustomPgTimeStamp, TSharedObject)
HALVOY_CLASS_IMPL(TPgTimeStamp, TCustomPgTimeStamp)
HALVOY_CLASS_IMPL(TPgDate, TCustomPgTimeStamp)
HALVOY_CLASS_IMPL(TPgTime, TCustomPgTimeStamp)

namespace {

// Added to a day number it gives the Julian day, and negated it is the lowest day number
// DecodeDateDays accepts.
constexpr Integer kJulianOfDay0 = -kPgFirstDay;  // of 2000-01-01
constexpr Int64 kTicksPerMSec = 1000;

// Limits a date-time number to the supported range. 0001-01-01 18:00 is -693593.75, which is less
// than kPgMinDateTime, yet its whole part passes and the value is kept. NaN fails the negated
// comparison and becomes kPgMinDateTime.
TDateTime Clamp(TDateTime value) {
  // Before 1899-12-30 the time of day lies below the whole day, so the day decides.
  if (!(std::trunc(value) >= kPgMinDateTime)) return kPgMinDateTime;
  if (value > kPgMaxDateTime) return kPgMaxDateTime;
  return value;
}

// Compares rather than subtracts, because the difference of two extreme Int64 values would
// overflow.
int Sign(Int64 a, Int64 b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The day number of a date of the calendar, checked before.
Integer DaysOfDate(Int64 y, Integer month, Integer day) {
  // Counts the year from March, so a leap day falls at its end and January and February belong to
  // the year before. Adding 4800 keeps the year positive for the whole calendar, so the truncating
  // divisions below round down.
  Int64 m;
  if (month > 2) {
    y += 4800;
    m = month + 1;
  } else {
    y += 4799;
    m = month + 13;
  }
  const Int64 c = y / 100;
  // 7834 * m / 256 gives the days of the months gone by, with its truncation producing the 30 and
  // 31 day steps. For 2000-01-01, y is 6799, m is 14 and c is 67, which gives Julian day 2451545
  // and so day 0.
  const Int64 julian = y * 365 - 32167 + y / 4 - c + c / 4 + 7834 * m / 256 + day;
  return static_cast<Integer>(julian - kJulianOfDay0);
}

// The day of a date-time number; EConvertError for a number (NaN, 1e300) outside the calendar.
Integer DayOfDateTime(TDateTime value) {
  // Computed once, on the first call. EncodeDateDays accepts this date as the last one of its
  // range, so both directions share the same upper limit.
  static const Integer kLastDay = TCustomPgTimeStamp::EncodeDateDays(5874897, 12, 31);
  const double whole = std::trunc(value);
  // The test is negated so that NaN, for which both comparisons are false, is rejected too. It
  // must come before the cast, since converting a double outside the Integer range is undefined.
  if (!(whole >= static_cast<double>(kPgFirstDay) + kPgDateTimeDelta &&
        whole <= static_cast<double>(kLastDay) + kPgDateTimeDelta))
    throw EConvertError(SPgTimeStampRange);
  return static_cast<Integer>(whole - kPgDateTimeDelta);
}

// The date-time number of a (days, ticks) pair, unclamped; the time of day counts forward from
// the whole day also before 1899-12-30.
TDateTime PairToDateTime(Integer days, Int64 ticks) {
  // A plain sum would be wrong before 1899-12-30: 06:00 on 1899-12-29 is -1.25, not -1 + 0.25. Day
  // 0 at noon gives 36526.5.
  return AddDateTimes(static_cast<double>(days) + kPgDateTimeDelta,
                      static_cast<double>(ticks) / static_cast<double>(kPgTicksPerDay));
}

}  // namespace

// The month must already be known to be 1 to 12, as it indexes the table. Year 2000 gives 29 days
// for February, 1900 gives 28, and year 0 is a leap year.
Integer PgDaysInMonth(Integer astronomicalYear, Integer month) {
  static constexpr Integer kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const Integer y = astronomicalYear;
  return month == 2 && y % 4 == 0 && (y % 100 != 0 || y % 400 == 0) ? 29 : kDays[month - 1];
}

const TFormatSettings& PgWireFormatSettings() { return LiteralFormatSettings(); }

// ---- calendar ----

Integer TCustomPgTimeStamp::EncodeDateDays(Integer year, Integer month, Integer day) {
  // Turns the year into an astronomical one, where 1 BC is 0, so that the leap year rule holds
  // across the change of era. Both -1 and 0 therefore mean 1 BC here.
  Int64 y = year < 0 ? static_cast<Int64>(year) + 1 : year;
  // 4714 BC is astronomical year -4713, and its dates before 24 November lie before Julian day 0.
  const bool beforeStart = y < -4713 || (y == -4713 && (month < 11 || (month == 11 && day < 24)));
  if (beforeStart || y >= 5874898) throw EConvertError(SPgTimeStampRange);
  if (month < 1 || month > 12) throw EConvertError(SPgMonthRange);
  // Relies on the two checks above: the year now fits an Integer, and the month is a valid index
  // for PgDaysInMonth.
  if (day < 1 || day > PgDaysInMonth(static_cast<Integer>(y), month)) throw EConvertError(SPgDayRange);
  return DaysOfDate(y, month, day);
}

void TCustomPgTimeStamp::DecodeDateDays(Integer days, Integer& year, Word& month, Word& day) {
  if (days < -kJulianOfDay0) throw EAssertionFailed(SPgJulianDayRange);
  // Widened to Int64 first, because adding the Julian offset to a day number near the Integer
  // limit would overflow.
  Int64 j = static_cast<Int64>(days) + kJulianOfDay0 + 32044;
  Int64 quad = j / 146097;
  const Int64 extra = (j - quad * 146097) * 4 + 3;
  // Puts back the three leap days that the Gregorian rule drops in every 400 years, so that from
  // here each block of four years has exactly 1461 days.
  j += 60 + quad * 3 + extra / 146097;
  quad = j / 1461;
  j -= quad * 1461;
  const Int64 y = j * 4 / 1461;
  // Turns the day of the year into a day counted from 1 March, starting at 123. Year 0 of each
  // four-year block is the leap one, hence 366 there. For day number 0 this gives 429, then t is
  // 14, the day 429 - 428 = 1 and the month 1.
  j = (y != 0 ? (j + 305) % 365 : (j + 306) % 366) + 123;
  Int64 fullYear = y + quad * 4 - 4800;
  const Int64 t = j * 2141 / 65536;
  day = static_cast<Word>(j - 7834 * t / 256);
  month = static_cast<Word>((t + 10) % 12 + 1);
  // There is no year 0 in the result: astronomical 0 becomes -1, the form EncodeDateDays takes
  // back.
  if (fullYear < 1) --fullYear;
  year = static_cast<Integer>(fullYear);
}

Int64 TCustomPgTimeStamp::EncodeTicks(Integer hour, Integer minute, Integer second, Integer msec) {
  // 24:00:00 is the server's own end of a day (a time column holds it).
  const bool endOfDay = hour == 24 && minute == 0 && second == 0 && msec == 0;
  if ((hour < 0 || hour > 23) && !endOfDay) throw EConvertError(SPgHourRange);
  if (minute < 0 || minute > 59) throw EConvertError(SPgMinuteRange);
  if (second < 0 || second > 59) throw EConvertError(SPgSecondRange);
  // The product is formed in Int64 so that a huge msec cannot overflow before it is rejected. The
  // largest value accepted is 999.
  if (msec < 0 || static_cast<Int64>(msec) * 1000 > 999999) throw EConvertError(SPgMicrosecondRange);
  // 13:45:30.250 is 49530 seconds and 250 milliseconds, so 49530250000 ticks. 24:00:00 gives
  // exactly kPgTicksPerDay.
  return (static_cast<Int64>(hour) * 3600 + minute * 60 + second) * kPgTicksPerSecond + msec * kTicksPerMSec;
}

void TCustomPgTimeStamp::EncodeTimeStamp(Integer year, Integer month, Integer day, Integer hour,
                                         Integer minute, Integer second, Integer msec, Integer& days,
                                         Int64& ticks) {
  // The day is held in a local until the time has been accepted, so when either part throws, both
  // outputs keep their old values.
  const Integer d = EncodeDateDays(year, month, day);
  ticks = EncodeTicks(hour, minute, second, msec);
  days = d;
}

// Splits a finite time of day from the largest unit down. Microseconds below a millisecond are
// cut, not rounded, so 23:59:59.999999 gives 999 and never runs into the next second. A full day
// of ticks gives hour 24.
void TCustomPgTimeStamp::DecodeTicks(Int64 ticks, Word& hour, Word& minute, Word& second, Word& msec) {
  hour = static_cast<Word>(ticks / 3600000000LL);
  ticks -= static_cast<Int64>(hour) * 3600000000LL;
  minute = static_cast<Word>(ticks / 60000000LL);
  ticks -= static_cast<Int64>(minute) * 60000000LL;
  second = static_cast<Word>(ticks / kPgTicksPerSecond);
  ticks -= static_cast<Int64>(second) * kPgTicksPerSecond;
  msec = static_cast<Word>(ticks / kTicksPerMSec);
}

void TCustomPgTimeStamp::DecodeTimeStamp(Integer days, Int64 ticks, Integer& year, Word& month, Word& day,
                                         Word& hour, Word& minute, Word& second, Word& msec) {
  DecodeDateDays(days, year, month, day);
  DecodeTicks(ticks, hour, minute, second, msec);
}

// ---- zone arithmetic ----

void TCustomPgTimeStamp::IncTimeStampTicks(Integer& days, Int64& ticks, Int64 microseconds) {
  // With a single carry, the shift may be at most one day either way, and infinite ticks must be
  // kept out because the sum would overflow. Taking two hours from 01:00 on day 0 gives
  // -3600000000, which becomes 82800000000 (23:00) on day -1. A time of 24:00:00 turns into 00:00
  // of the next day even for a shift of zero.
  ticks += microseconds;
  if (ticks >= kPgTicksPerDay) {
    ++days;
    ticks -= kPgTicksPerDay;
  } else if (ticks < 0) {
    --days;
    ticks += kPgTicksPerDay;
  }
}

void TCustomPgTimeStamp::AddTimeZoneOffset(Integer& days, Int64& ticks, Integer seconds) {
  IncTimeStampTicks(days, ticks, static_cast<Int64>(seconds) * kPgTicksPerSecond);
}

void TCustomPgTimeStamp::SubTimeZoneOffset(Integer& days, Int64& ticks, Integer seconds) {
  IncTimeStampTicks(days, ticks, -static_cast<Int64>(seconds) * kPgTicksPerSecond);
}

Integer TCustomPgTimeStamp::LocalOffsetAt(Integer days, Int64 ticks) {
  // Days beyond the range of a date-time number take the offset of the nearest end of that range.
  return LocalTimeZoneOffset(true, Clamp(PairToDateTime(days, ticks)));
}

// A value being moved into local time is a UTC one: its offset is the one in force at that
// instant (read as a local time, an instant in the hour the clocks skip would land in it).
Integer TCustomPgTimeStamp::UtcOffsetAt(Integer days, Int64 ticks) {
  return UtcTimeZoneOffset(true, Clamp(PairToDateTime(days, ticks)));
}

void TCustomPgTimeStamp::AddLocalTimeZoneOffset(Integer& days, Int64& ticks) {
  // The pair is still UTC when its offset is looked up; the shift comes after.
  // SubLocalTimeZoneOffset goes the other way and so looks its offset up by local time.
  AddTimeZoneOffset(days, ticks, UtcOffsetAt(days, ticks));
}

void TCustomPgTimeStamp::SubLocalTimeZoneOffset(Integer& days, Int64& ticks) {
  SubTimeZoneOffset(days, ticks, LocalOffsetAt(days, ticks));
}

void TCustomPgTimeStamp::TimeZoneOffsetToLocal(Integer& days, Int64& ticks, Integer& zoneOffset) {
  // The value has to be in UTC before UtcOffsetAt is asked. 12:00 at an offset of 7200 becomes
  // 10:00 UTC, and with a local offset of 3600 it ends as 11:00, with zoneOffset set to 3600.
  SubTimeZoneOffset(days, ticks, zoneOffset);
  zoneOffset = UtcOffsetAt(days, ticks);
  AddTimeZoneOffset(days, ticks, zoneOffset);
}

// ---- the value objects ----

Integer TCustomPgTimeStamp::GetTimeZoneOffset() const {
  if (!has_time_zone_) return 0;
  return LocalOffsetAt(days_, ticks_);
}

void TCustomPgTimeStamp::Assign(const TCustomPgTimeStamp& source) {
  // The fields are copied directly because SetDays and SetTicks would clear the null flag, and a
  // null source has to stay null in the copy.
  days_ = source.days_;
  ticks_ = source.ticks_;
  has_time_zone_ = source.has_time_zone_;
  is_null_ = source.is_null_;
}

String TPgTimeStamp::GetAsString() const {
  // The zone written is the local offset at the value's own date and time, not time_zone_offset_,
  // which keeps the zone obtained when a text was read.
  return FormatDateTime(days_, has_time_zone_, "C", GetTimeZoneOffset(), ticks_);
}

void TPgTimeStamp::SetAsString(const String& value) {
  TCustomPgTimeStamp::SetAsString(value);
  FromString(value, kPgOrderYMD, kPgStyleLocale, days_, ticks_, time_zone_offset_);
}

void TPgTimeStamp::SetAsDateTime(TDateTime value) {
  TCustomPgTimeStamp::SetAsDateTime(value);
  FromDateTime(value, days_, ticks_);
}

void TPgTimeStamp::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  TCustomPgTimeStamp::SetAsSQLTimeStamp(value);
  FromSQLTimeStamp(value, days_, ticks_);
}

void TPgTimeStamp::Assign(const TCustomPgTimeStamp& source) {
  TCustomPgTimeStamp::Assign(source);
  // Only an object of exactly this class has the field the cast reaches. For another kind of
  // source, the offset already held here stays.
  if (source.ClassType() == ClassType())
    time_zone_offset_ = static_cast<const TPgTimeStamp&>(source).time_zone_offset_;
}

int TPgTimeStamp::Compare(const TCustomPgTimeStamp& other) const {
  // An infinity is told by its ticks alone and its days are ignored, so it is ranked before days
  // are compared. Otherwise plus infinity with day 0 would sort below a finite value on day 1000.
  // Two infinities of the same sign are equal.
  const auto rank = [](Int64 ticks) { return IsInfinity(ticks) ? 1 : (IsMinusInfinity(ticks) ? -1 : 0); };
  const int a = rank(ticks_), b = rank(other.Ticks());
  if (a != 0 || b != 0) return Sign(a, b);
  if (days_ != other.Days()) return Sign(days_, other.Days());
  return Sign(ticks_, other.Ticks());
}

namespace {

// "YYYY-MM-DD HH:MM:SS" and up to six fraction digits, as the server writes a timestamp without
// zone in the ISO style (whose date order is year, month, day): its days and ticks, or false for
// any other text (the parser then reads it, or tells what is wrong with it).
bool FromIsoTimeStampText(std::string_view text, Integer& days, Int64& ticks) {
  const std::size_t size = text.size();
  // The length is tested first, so the fixed positions read after it exist. Length 20 would be a
  // point with no digit after it.
  if (size < 19 || size == 20 || size > 26 || text[10] != ' ' || text[13] != ':' || text[16] != ':' ||
      (size > 19 && text[19] != '.'))
    return false;
  const auto digit = [text](std::size_t at) {
    // A character below '0' wraps around to a large unsigned number, so the one test against 9
    // catches characters on both sides of the digits.
    return static_cast<unsigned>(static_cast<Byte>(text[at]) - '0');
  };
  const unsigned h0 = digit(11), h1 = digit(12), m0 = digit(14), m1 = digit(15), s0 = digit(17),
                 s1 = digit(18);
  if ((h0 > 9) | (h1 > 9) | (m0 > 9) | (m1 > 9) | (s0 > 9) | (s1 > 9)) return false;
  const unsigned hour = h0 * 10 + h1, minute = m0 * 10 + m1, second = s0 * 10 + s1;
  // The end of a day and leap seconds are the parser's.
  if (hour > 23 || minute > 59 || second > 59) return false;
  // The fraction as microseconds: "5" is 500000.
  Int64 usec = 0;
  for (std::size_t at = 20; at < 26; ++at) {
    // Places missing from the text count as zeros, which scales a short fraction to microseconds.
    const unsigned v = at < size ? digit(at) : 0;
    if (v > 9) return false;
    usec = usec * 10 + v;
  }
  // A local, so that days and ticks are written only once the whole text has been accepted.
  // FromIsoText checks the dashes and the calendar.
  Integer d = 0;
  if (!TPgDate::FromIsoText(text.substr(0, 10), d)) return false;
  days = d;
  ticks = (Int64{hour} * 3600 + minute * 60 + second) * kPgTicksPerSecond + usec;
  return true;
}

// A timestamp text's value, moved into local time when the text gives a zone; zone is that zone,
// kPgNoTimeZone for none and for an infinity.
void ReadTimeStamp(std::string_view text, Integer order, Integer style, Integer& days, Int64& ticks,
                   Integer& zone) {
  Integer d;
  Int64 t;
  // The server's own form read straight, without the general parser.
  if (style == kPgStyleISO && order == kPgOrderYMD && FromIsoTimeStampText(text, d, t))
    zone = kPgNoTimeZone;
  else
    TPgTimeStamp::ParseDateTime(text, order, style, style != kPgStyleLocale, true, true, d, t, zone);
  // Infinities must leave before the zone shift, since adding an offset to the extreme tick values
  // would overflow.
  if (TPgTimeStamp::IsInfinity(t) || TPgTimeStamp::IsMinusInfinity(t)) {
    zone = kPgNoTimeZone;
  } else if (zone != kPgNoTimeZone) {
    Integer local = zone;  // the given zone is kept; local receives the one moved into
    TPgTimeStamp::TimeZoneOffsetToLocal(d, t, local);
  }
  days = d;
  ticks = t;
}

}  // namespace

void TPgTimeStamp::FromString(std::string_view text, Integer order, Integer style, Integer& days,
                              Int64& ticks, Integer& zoneOffset) {
  Integer zone;
  // After this, kPgNoTimeZone can stand for a finite value without a zone or for an infinity; only
  // the infinity keeps it as the result.
  ReadTimeStamp(text, order, style, days, ticks, zone);
  // A finite value without a zone is in local time: the offset now.
  if (zone == kPgNoTimeZone && !IsInfinity(ticks) && !IsMinusInfinity(ticks))
    zone = LocalTimeZoneOffset(true, Now());
  zoneOffset = zone;
}

void TPgTimeStamp::FromString(std::string_view text, Integer order, Integer style, Integer& days,
                              Int64& ticks) {
  Integer zone;
  ReadTimeStamp(text, order, style, days, ticks, zone);
}

TDateTime TPgTimeStamp::ToDateTime(Integer days, Int64 ticks) {
  // The days of an infinity carry no meaning, so ticks are tested first. The ends of the range are
  // returned, and FromDateTime reads them back as ordinary finite values.
  if (IsInfinity(ticks)) return kPgMaxDateTime;
  if (IsMinusInfinity(ticks)) return kPgMinDateTime;
  return Clamp(PairToDateTime(days, ticks));
}

void TPgTimeStamp::FromDateTime(TDateTime value, Integer& days, Int64& ticks) {
  // Done first so that NaN and numbers outside the calendar throw before the time is decoded.
  const Integer day = DayOfDateTime(value);
  Word hour, minute, second, msec;
  // Qualified because the inherited member DecodeTime would otherwise hide the free function. The
  // result has millisecond resolution.
  halvoy::DecodeTime(value, hour, minute, second, msec);
  ticks = EncodeTicks(hour, minute, second, msec);
  days = day;
}

TSQLTimeStamp TPgTimeStamp::ToSQLTimeStamp(Integer days, Int64 ticks) {
  if (IsMinusInfinity(ticks)) return TSQLTimeStamp{1, 1, 1, 0, 0, 0, 0};
  if (IsInfinity(ticks)) return TSQLTimeStamp{9999, 12, 31, 23, 59, 59, 999};
  Integer year;
  TSQLTimeStamp result;
  DecodeDateDays(days, year, result.Month, result.Day);
  // DecodeDateDays returns years before Christ as negative numbers, so those dates become the
  // first day. The upper limit is also applied before the year is narrowed to SmallInt.
  if (year < 1) return TSQLTimeStamp{1, 1, 1, 0, 0, 0, 0};
  if (year > 9999) return TSQLTimeStamp{9999, 12, 31, 23, 59, 59, 999};
  Word msec;
  result.Year = static_cast<SmallInt>(year);
  DecodeTicks(ticks, result.Hour, result.Minute, result.Second, msec);
  result.Fractions = msec;
  return result;
}

void TPgTimeStamp::FromSQLTimeStamp(const TSQLTimeStamp& value, Integer& days, Int64& ticks) {
  // Fractions are taken as milliseconds. A stamp with month 0 is refused with EConvertError rather
  // than read as an empty date.
  EncodeTimeStamp(value.Year, value.Month, value.Day, value.Hour, value.Minute, value.Second,
                  static_cast<Integer>(value.Fractions), days, ticks);
}

String TPgDate::GetAsString() const { return ToString(days_, {}); }

void TPgDate::SetAsString(const String& value) {
  TCustomPgTimeStamp::SetAsString(value);
  days_ = FromString(value, kPgOrderYMD, kPgStyleLocale);
}

void TPgDate::SetAsDateTime(TDateTime value) {
  TCustomPgTimeStamp::SetAsDateTime(value);
  days_ = FromDateTime(value);
}

TSQLTimeStamp TPgDate::GetAsSQLTimeStamp() const {
  // A date column's -infinity arrives as the lowest day number, below the calendar.
  if (days_ < -kJulianOfDay0) return TSQLTimeStamp{1, 1, 1, 0, 0, 0, 0};
  TSQLTimeStamp result = TPgTimeStamp::ToSQLTimeStamp(days_, 0);
  // A day past 9999, plus infinity included, comes back clamped with 23:59:59.999. A date has no
  // time of day, so it is reset; a true 9999-12-31 already has zeros and does not change.
  if (result.Year == 9999 && result.Month == 12 && result.Day == 31) result = {9999, 12, 31, 0, 0, 0, 0};
  return result;
}

void TPgDate::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  TCustomPgTimeStamp::SetAsSQLTimeStamp(value);
  days_ = FromSQLTimeStamp(value);
}

// The infinities are the extreme Integer values, so they sort correctly with no special case.
int TPgDate::Compare(const TCustomPgTimeStamp& other) const { return Sign(days_, other.Days()); }

bool TPgDate::FromIsoText(std::string_view text, Integer& days) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // The digits checked together, with no branch for each.
  const auto digit = [text](std::size_t at) {
    return static_cast<unsigned>(static_cast<Byte>(text[at]) - '0');
  };
  const unsigned y0 = digit(0), y1 = digit(1), y2 = digit(2), y3 = digit(3);
  const unsigned m0 = digit(5), m1 = digit(6), d0 = digit(8), d1 = digit(9);
  if ((y0 > 9) | (y1 > 9) | (y2 > 9) | (y3 > 9) | (m0 > 9) | (m1 > 9) | (d0 > 9) | (d1 > 9)) return false;
  const auto year = static_cast<Integer>(y0 * 1000 + y1 * 100 + y2 * 10 + y3);
  const auto month = static_cast<Integer>(m0 * 10 + m1);
  const auto day = static_cast<Integer>(d0 * 10 + d1);
  // The order matters: PgDaysInMonth is reached only with a month from 1 to 12, and DaysOfDate
  // below does no checking of its own.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > PgDaysInMonth(year, month)) return false;
  days = DaysOfDate(year, month, day);
  return true;
}

Integer TPgDate::FromString(std::string_view text, Integer order, Integer style) {
  // The ISO form read straight, without the general parser.
  Integer days = 0;
  // In the locale style too, a text of the exact ISO form is read this way, whatever the order. A
  // false result leaves the text for the steps below.
  if (ReadsIsoText(order, style) && FromIsoText(text, days)) return days;
  // A date column's infinities, as the server writes them: the day numbers the binary form gives.
  const String word = Trim(String(text));
  // Recognised here because only the day number is returned, and the ticks the parser fills in are
  // dropped. Case and surrounding spaces do not matter.
  if (SameText(word, "infinity") || SameText(word, "+infinity")) return kPgDateInfinityDays;
  if (SameText(word, "-infinity")) return kPgDateMinusInfinityDays;
  Integer zone;
  Int64 ticks;
  ParseDateTime(text, order, style, style != kPgStyleLocale, false, true, days, ticks, zone);
  return days;
}

String TPgDate::ToString(Integer days, std::string_view format, const TFormatSettings* settings) {
  // Tested before any formatting, so the format has no effect on an infinity and FromString can
  // read the word back.
  if (days == kPgDateInfinityDays) return "infinity";
  if (days == kPgDateMinusInfinityDays) return "-infinity";
  const TFormatSettings& s = settings != nullptr ? *settings : FormatSettings();
  return FormatDateTime(days, false, format.empty() ? std::string_view(s.ShortDateFormat) : format, 0, 0, &s);
}

// The sum is made in double, so the infinite day numbers do not overflow and are clamped to the
// ends of the range.
TDateTime TPgDate::ToDateTime(Integer days) { return Clamp(static_cast<double>(days) + kPgDateTimeDelta); }

Integer TPgDate::FromDateTime(TDateTime value) { return DayOfDateTime(value); }

Integer TPgDate::FromSQLTimeStamp(const TSQLTimeStamp& value) {
  // The time fields are ignored, even when they are out of range.
  return EncodeDateDays(value.Year, value.Month, value.Day);
}

String TPgTime::GetAsString() const { return ToString(ticks_, has_time_zone_, GetTimeZoneOffset(), {}); }

void TPgTime::SetAsString(const String& value) {
  TCustomPgTimeStamp::SetAsString(value);
  FromString(value, kPgOrderYMD, kPgStyleLocale, ticks_, time_zone_offset_);
}

void TPgTime::SetAsDateTime(TDateTime value) {
  TCustomPgTimeStamp::SetAsDateTime(value);
  ticks_ = FromDateTime(value);
}

TSQLTimeStamp TPgTime::GetAsSQLTimeStamp() const {
  TSQLTimeStamp result;
  Word msec;
  DecodeTicks(ticks_, result.Hour, result.Minute, result.Second, msec);
  result.Fractions = msec;
  return result;
}

void TPgTime::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  TCustomPgTimeStamp::SetAsSQLTimeStamp(value);
  ticks_ = FromSQLTimeStamp(value);
}

Integer TPgTime::GetTimeZoneOffset() const {
  if (!has_time_zone_) return 0;
  return LocalTimeZoneOffset(true, Now());
}

void TPgTime::Assign(const TCustomPgTimeStamp& source) {
  TCustomPgTimeStamp::Assign(source);
  if (source.ClassType() == ClassType())
    time_zone_offset_ = static_cast<const TPgTime&>(source).time_zone_offset_;
}

int TPgTime::Compare(const TCustomPgTimeStamp& other) const { return Sign(ticks_, other.Ticks()); }

void TPgTime::FromString(std::string_view text, Integer order, Integer style, Int64& ticks,
                         Integer& zoneOffset) {
  // Read into locals, so a text that fails to parse leaves the caller's ticks and offset as they
  // were.
  Integer days, zone;
  Int64 t;
  ParseDateTime(text, order, style, style != kPgStyleLocale, true, false, days, t, zone);
  if (zone == kPgNoTimeZone && style == kPgStyleLocale) zone = LocalTimeZoneOffset(true, Now());
  ticks = t;
  zoneOffset = zone;
}

String TPgTime::ToString(Int64 ticks, bool withZone, Integer zoneOffset, std::string_view format,
                         const TFormatSettings* settings) {
  const TFormatSettings& s = settings != nullptr ? *settings : FormatSettings();
  // Day 0 is passed as the date, so date parts in a custom format would refer to 2000-01-01.
  return FormatDateTime(0, withZone, format.empty() ? std::string_view(s.LongTimeFormat) : format, zoneOffset,
                        ticks, &s);
}

Int64 TPgTime::FromDateTime(TDateTime value) {
  if (!std::isfinite(value)) throw EConvertError(SPgTimeStampRange);
  // A time of day is a fraction below 1: exactly 1 is how a time field holds 24:00:00, the end of
  // the day, which goes back to the server as it came.
  if (value == 1.0) return kPgTicksPerDay;
  // The whole days and the sign are dropped, because the time counts forward before 1899-12-30
  // too: -1.25 gives 0.25, or 21600000000 ticks. Only exactly 1 means the end of a day; 2.0 gives
  // 0.
  const double fraction = std::fabs(value - std::trunc(value));
  // Rounded rather than cut, since a binary fraction can fall just below the microsecond it stands
  // for.
  return static_cast<Int64>(std::nearbyint(fraction * static_cast<double>(kPgTicksPerDay)));
}

Int64 TPgTime::FromSQLTimeStamp(const TSQLTimeStamp& value) {
  // The date fields are ignored, and hour 24 is accepted only with the other time fields at zero.
  return EncodeTicks(value.Hour, value.Minute, value.Second, static_cast<Integer>(value.Fractions));
}

}  // namespace halvoy
