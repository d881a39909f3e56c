// Calendar arithmetic on TDateTime and TTimeStamp.
//
// A TDateTime counts days from 1899-12-30; its fraction is the time of day. For a negative
// value the fraction is still the time of day, counted forward from midnight: -1.25 is
// 1899-12-29 06:00, and -0.5 is the same moment as 0.5. Dates run from 0001-01-01 to 9999-12-31.
#pragma once

#include <array>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

inline constexpr Integer HoursPerDay = 24;
inline constexpr Integer MinsPerHour = 60;
inline constexpr Integer SecsPerMin = 60;
inline constexpr Integer MSecsPerSec = 1000;
inline constexpr Integer MinsPerDay = HoursPerDay * MinsPerHour;
inline constexpr Integer SecsPerDay = MinsPerDay * SecsPerMin;
inline constexpr Integer MSecsPerDay = SecsPerDay * MSecsPerSec;

// 1899-12-30 is day 693594 of the TTimeStamp day count (0001-01-01 is day 1).
inline constexpr Integer DateDelta = 693594;

// Milliseconds since midnight and days since 0001-01-01 plus one.
struct TTimeStamp {
  Integer Time = 0;
  Integer Date = 0;
  bool operator==(const TTimeStamp&) const = default;
};

// Days of each month, indexed [IsLeapYear(year)][month - 1].
using TDayTable = std::array<Word, 12>;
inline constexpr std::array<TDayTable, 2> MonthDays = {{
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
}};

// The value rounded to whole milliseconds (half to even). NaN and infinities raise EInvalidOp,
// a day count that does not fit an Integer EIntOverflow (here and in MSecsToTimeStamp).
TTimeStamp DateTimeToTimeStamp(TDateTime dateTime);
// Raises EConvertError "'%d.%d' is not a valid timestamp" for a day of 0 or less or a negative time.
TDateTime TimeStampToDateTime(const TTimeStamp& timeStamp);
// Milliseconds since 0001-01-01 minus one day, a whole number held in a double (the RTL's Comp);
// a fractional argument is rounded half to even first.
TTimeStamp MSecsToTimeStamp(Double mSecs);
Double TimeStampToMSecs(const TTimeStamp& timeStamp);

bool IsLeapYear(Word year);
// Days of the month; 0 for a month outside 1..12.
Word DaysInAMonth(Word year, Word month);
Word DaysInMonth(TDateTime value);

// EConvertError "Invalid argument to date encode" / "Invalid argument to time encode".
TDateTime EncodeDate(Word year, Word month, Word day);
TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec);
bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date);
bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time);

// Dates before 0001-01-01 decode as all zeros (DecodeDateFully then returns false, else it
// returns whether the year is a leap year). dayOfWeek is 1 for Sunday.
void DecodeDate(TDateTime dateTime, Word& year, Word& month, Word& day);
bool DecodeDateFully(TDateTime dateTime, Word& year, Word& month, Word& day, Word& dayOfWeek);
// DecodeDateFully of a day number (a time stamp's Date, 1 for 0001-01-01).
bool DecodeDayNumber(Integer days, Word& year, Word& month, Word& day, Word& dayOfWeek);
void DecodeTime(TDateTime dateTime, Word& hour, Word& min, Word& sec, Word& msec);
void DecodeDateTime(TDateTime value, Word& year, Word& month, Word& day, Word& hour, Word& min, Word& sec,
                    Word& msec);

// The time is added to a non-negative date and subtracted from a negative one.
bool TryEncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec,
                       TDateTime& value);
// EConvertError "'<y>-<m>-<d> <h>:<n>:<s>.<ms>' is not a valid date and time" with the process
// settings' separators.
TDateTime EncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec);

// 1 = Sunday .. 7 = Saturday.
Word DayOfWeek(TDateTime dateTime);

// Moves by whole months, clamping the day to the target month's length; keeps the time.
TDateTime IncMonth(TDateTime dateTime, Integer numberOfMonths = 1);
void IncAMonth(Word& year, Word& month, Word& day, Integer numberOfMonths = 1);

// Keeps the date of dateTime and takes the time of newTime (and the reverse).
void ReplaceTime(TDateTime& dateTime, TDateTime newTime);
void ReplaceDate(TDateTime& dateTime, TDateTime newDate);

// Local time from the C library, to the millisecond.
TDateTime Now();
// The local date and time of a moment given as seconds and nanoseconds since 1970 (a file's date).
TDateTime LocalDateTime(Int64 seconds, Int64 nanoseconds);
TDateTime Date();
TDateTime Time();
Word CurrentYear();

}  // namespace halvoy
