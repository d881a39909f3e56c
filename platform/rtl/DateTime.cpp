/*
 * Converts between fractional day counts, time stamps and calendar fields. Decoding first rounds
 * the value to whole milliseconds in DateTimeToTimeStamp, then works in integers on the stamp's
 * day number and its milliseconds of the day. Encoding rests on TryEncodeDate and TryEncodeTime,
 * which check the fields before computing and report failure by result; the raising forms wrap
 * them. Below zero the time is a magnitude subtracted from the day, so code that joins or splits
 * the two has to mind the sign.
 */
#include "platform/rtl/DateTime.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/MathUtils.h"

namespace halvoy {

namespace {

const char* const kDateEncodeError = "Invalid argument to date encode";
const char* const kTimeEncodeError = "Invalid argument to time encode";

// The product is taken in extended precision, as the x87 did, before rounding to milliseconds.
Int64 DateTimeToMSecs(TDateTime dateTime) { return Round(static_cast<Extended>(dateTime) * MSecsPerDay); }

// A day count that does not fit the stamp raises instead of wrapping.
Integer DayCount(Int64 days) {
  if (days < std::numeric_limits<Integer>::min() || days > std::numeric_limits<Integer>::max())
    throw EIntOverflow("Integer overflow");
  return static_cast<Integer>(days);
}

}  // namespace

TTimeStamp DateTimeToTimeStamp(TDateTime dateTime) {
  const Int64 ms = DateTimeToMSecs(dateTime);
  TTimeStamp result;
  result.Date = DayCount(DateDelta + ms / MSecsPerDay);  // toward zero: -1.25 lies in day -1
  // The absolute value makes the time count forward from midnight below zero too: -1.25 is
  // -108000000 ms, which gives day 693593 and 21600000 ms, 06:00.
  result.Time = static_cast<Integer>(std::llabs(ms) % MSecsPerDay);
  return result;
}

TDateTime TimeStampToDateTime(const TTimeStamp& timeStamp) {
  if (timeStamp.Time < 0 || timeStamp.Date <= 0)
    throw EConvertError("'%d.%d' is not a valid timestamp", {timeStamp.Date, timeStamp.Time});
  const double days = static_cast<double>(timeStamp.Date) - DateDelta;
  const double time = static_cast<double>(timeStamp.Time) / MSecsPerDay;
  // Mirrors DateTimeToTimeStamp: day 693593 with 21600000 ms gives -1 and 0.25, joined as -1.25.
  // Adding instead would give -0.75, which lies in another day.
  return days >= 0 ? days + time : days - time;
}

TTimeStamp MSecsToTimeStamp(Double mSecs) {
  const Int64 ms = Round(mSecs);
  TTimeStamp result;
  // DateDelta is not added, because the millisecond count already starts at the stamp's day 0:
  // 86400000 ms is Date 1, Time 0. Quotient and remainder share a sign, so TimeStampToMSecs
  // rebuilds a negative count as well.
  result.Date = DayCount(ms / MSecsPerDay);
  result.Time = static_cast<Integer>(ms % MSecsPerDay);
  return result;
}

Double TimeStampToMSecs(const TTimeStamp& timeStamp) {
  // The day is widened before multiplying; day 693594 alone is about 6e13 ms, far beyond 32 bits.
  return static_cast<Double>(static_cast<Int64>(timeStamp.Date) * MSecsPerDay + timeStamp.Time);
}

bool IsLeapYear(Word year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

Word DaysInAMonth(Word year, Word month) {
  // This guard also keeps month - 1 inside the table below.
  if (month < 1 || month > 12) return 0;
  return MonthDays[IsLeapYear(year)][month - 1];
}

Word DaysInMonth(TDateTime value) {
  Word y, m, d;
  // A date before 0001-01-01 decodes to month 0, for which the result is 0.
  DecodeDate(value, y, m, d);
  return DaysInAMonth(y, m);
}

bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date) {
  // The month has to be checked before it indexes the table; the upper bound of the day depends on
  // that lookup and follows separately.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const TDayTable& table = MonthDays[IsLeapYear(year)];
  if (day > table[month - 1]) return false;
  Integer days = day;
  for (int m = 0; m < month - 1; ++m) days += table[m];
  const Integer y = year - 1;
  // Counts the days of the completed years with their leap days, then the days of this year. For
  // 1899-12-30, y is 1898: 692770 + 474 - 18 + 4 + 364 = 693594, and less DateDelta that is 0.
  date = static_cast<double>(y * 365 + y / 4 - y / 100 + y / 400 + days - DateDelta);
  return true;
}

bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time) {
  if (hour >= HoursPerDay || min >= MinsPerHour || sec >= SecsPerMin || msec >= MSecsPerSec) return false;
  // At most 86399999, so the sum fits 32 bits and the fraction stays below 1.
  const Integer ms = hour * 3600000 + min * 60000 + sec * 1000 + msec;
  time = static_cast<double>(ms) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(Word year, Word month, Word day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result)) throw EConvertError(kDateEncodeError);
  return result;
}

TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec) {
  TDateTime result;
  if (!TryEncodeTime(hour, min, sec, msec, result)) throw EConvertError(kTimeEncodeError);
  return result;
}

bool DecodeDateFully(TDateTime dateTime, Word& year, Word& month, Word& day, Word& dayOfWeek) {
  return DecodeDayNumber(DateTimeToTimeStamp(dateTime).Date, year, month, day, dayOfWeek);
}

bool DecodeDayNumber(Integer t, Word& year, Word& month, Word& day, Word& dayOfWeek) {
  if (t <= 0) {
    year = month = day = dayOfWeek = 0;
    return false;
  }
  // Day 1 gives 2, a Monday; day 693594 leaves remainder 6 and gives 7, a Saturday.
  dayOfWeek = static_cast<Word>(t % 7 + 1);
  // Counted from 0000-03-01 (306 days before day 1), so that a leap day ends its year and the
  // months from March on follow one rule: divisions by constants, no walk over the month table.
  // Unsigned 32 bits hold every positive day. era: whole 400-year cycles; doe, yoe, doy: the day
  // and year within the cycle and the day within the year; mp: the month counted from March.
  const auto z = static_cast<std::uint32_t>(t) + 305u;
  // Day 693594 traced through: z = 693899, era = 4, doe = 109511, yoe = 299, doy = 304, mp = 9, so
  // month 12, year 1899 and day 304 - 275 + 1 = 30.
  const std::uint32_t era = z / 146097u;
  const std::uint32_t doe = z - era * 146097u;                                          // [0, 146096]
  // Takes the leap days out so that division by 365 is exact at year ends. The last term serves
  // the cycle's final day: doe 146096 gives 145999 / 365 = 399, where 146000 would give 400.
  const std::uint32_t yoe = (doe - doe / 1460u + doe / 36524u - doe / 146096u) / 365u;  // [0, 399]
  const std::uint32_t doy = doe - (365u * yoe + yoe / 4u - yoe / 100u);                 // [0, 365]
  const std::uint32_t mp = (5u * doy + 2u) / 153u;                                      // March is 0
  const std::uint32_t m = mp < 10u ? mp + 3u : mp - 9u;
  // January and February close a year that began the previous March, so they belong to the next
  // calendar year.
  const std::uint32_t y = era * 400u + yoe + (m <= 2u ? 1u : 0u);
  // Years past 65535 only wrap in the result.
  year = static_cast<Word>(y);
  month = static_cast<Word>(m);
  day = static_cast<Word>(doy - (153u * mp + 2u) / 5u + 1u);
  // Tested on the full 32-bit year, since the Word result may have wrapped.
  return y % 4u == 0 && (y % 100u != 0 || y % 400u == 0);
}

void DecodeDate(TDateTime dateTime, Word& year, Word& month, Word& day) {
  Word dow;
  DecodeDateFully(dateTime, year, month, day, dow);
}

void DecodeTime(TDateTime dateTime, Word& hour, Word& min, Word& sec, Word& msec) {
  const Integer t = DateTimeToTimeStamp(dateTime).Time;
  // Splitting off whole minutes first leaves two small numbers: 45296789 ms is 754 minutes and
  // 56789 ms, thus 12:34:56.789.
  const Integer minutes = t / 60000;
  const Integer ms = t % 60000;
  hour = static_cast<Word>(minutes / MinsPerHour);
  min = static_cast<Word>(minutes % MinsPerHour);
  sec = static_cast<Word>(ms / MSecsPerSec);
  msec = static_cast<Word>(ms % MSecsPerSec);
}

void DecodeDateTime(TDateTime value, Word& year, Word& month, Word& day, Word& hour, Word& min, Word& sec,
                    Word& msec) {
  // Both calls round the same value the same way, so they agree near midnight: a value a hair
  // below 1.0 rounds to 86400000 ms and decodes as the next day at 00:00, not as the old day at
  // 00:00.
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, min, sec, msec);
}

bool TryEncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec,
                       TDateTime& value) {
  TDateTime date, time;
  // On failure value is left untouched.
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, min, sec, msec, time)) return false;
  value = date >= 0 ? date + time : date - time;
  return true;
}

TDateTime EncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec) {
  TDateTime result;
  if (!TryEncodeDateTime(year, month, day, hour, min, sec, msec, result)) {
    const TFormatSettings& fs = FormatSettings();
    const String ds(1, static_cast<char>(fs.DateSeparator));
    const String ts(1, static_cast<char>(fs.TimeSeparator));
    const String dp(1, static_cast<char>(fs.DecimalSeparator));
    const String text = std::to_string(year) + ds + std::to_string(month) + ds + std::to_string(day) + " " +
                        std::to_string(hour) + ts + std::to_string(min) + ts + std::to_string(sec) + dp +
                        std::to_string(msec);
    throw EConvertError("'%s' is not a valid date and time", {text});
  }
  return result;
}

Word DayOfWeek(TDateTime dateTime) {
  // Days before 0001-01-01 still give 1..7.
  const Integer r = DateTimeToTimeStamp(dateTime).Date % 7;
  // The remainder takes the sign of the day number: day 0 gives 1, and day -1 gives -1 + 7 + 1 =
  // 7.
  return static_cast<Word>((r < 0 ? r + 7 : r) + 1);
}

void IncAMonth(Word& year, Word& month, Word& day, Integer numberOfMonths) {
  const Integer sign = numberOfMonths >= 0 ? 1 : -1;
  Integer y = year + numberOfMonths / 12;
  Integer m = month + numberOfMonths % 12;
  // For a month in 1..12 the remainder moves it by at most 11, so one correction is enough.
  // November 2023 plus 3 gives month 14, hence February 2024; January 2024 minus 2 gives month -1,
  // hence November 2023.
  if (m < 1 || m > 12) {
    y += sign;
    m -= 12 * sign;
  }
  year = static_cast<Word>(y);
  month = static_cast<Word>(m);
  // The length is looked up for the target year: January 31 plus one month is February 29 in 2024
  // and February 28 in 2023.
  const Word last = DaysInAMonth(year, month);
  if (day > last) day = last;
}

TDateTime IncMonth(TDateTime dateTime, Integer numberOfMonths) {
  Word y, m, d;
  DecodeDate(dateTime, y, m, d);
  IncAMonth(y, m, d, numberOfMonths);
  // A source before 0001-01-01 arrives with day 0, which EncodeDate refuses with EConvertError.
  TDateTime result = EncodeDate(y, m, d);
  ReplaceTime(result, dateTime);
  return result;
}

void ReplaceTime(TDateTime& dateTime, TDateTime newTime) {
  dateTime = static_cast<double>(Trunc(dateTime));
  // The fraction of a negative value is negative, so its magnitude is taken and the sign of the
  // kept date decides the direction: -1.25 with the time of 0.5 becomes -1.5.
  const double time = std::abs(static_cast<double>(Frac(newTime)));
  dateTime = dateTime >= 0 ? dateTime + time : dateTime - time;
}

void ReplaceDate(TDateTime& dateTime, TDateTime newDate) {
  TDateTime temp = newDate;
  // Works on a copy, because the old time must still be readable in dateTime while the new date
  // receives it.
  ReplaceTime(temp, dateTime);
  dateTime = temp;
}

TDateTime LocalDateTime(Int64 seconds, Int64 nanoseconds) {
  const auto at = static_cast<time_t>(seconds);
  std::tm tm{};
  localtime_r(&at, &tm);
  // The results of the two encoders are not examined; a refused date or time leaves its part at
  // this zero.
  TDateTime date = 0;
  TDateTime time = 0;
  TryEncodeDate(static_cast<Word>(tm.tm_year + 1900), static_cast<Word>(tm.tm_mon + 1),
                static_cast<Word>(tm.tm_mday), date);
  // A leap second (tm_sec 60) is held at 59.
  TryEncodeTime(static_cast<Word>(tm.tm_hour), static_cast<Word>(tm.tm_min),
                static_cast<Word>(tm.tm_sec > 59 ? 59 : tm.tm_sec), static_cast<Word>(nanoseconds / 1000000),
                time);
  return date + time;
}

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return LocalDateTime(ts.tv_sec, ts.tv_nsec);
}

// Date and Time each read the clock anew. Code that needs a matching pair should split one Now
// value, or midnight may fall between the two readings.
TDateTime Date() { return static_cast<double>(Trunc(Now())); }

TDateTime Time() { return static_cast<double>(Frac(Now())); }

Word CurrentYear() {
  Word y, m, d;
  DecodeDate(Now(), y, m, d);
  return y;
}

}  // namespace halvoy
