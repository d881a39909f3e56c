// The SQL timestamp record and its conversions.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

struct TFormatSettings;

// Fractions are milliseconds (0..999).
struct TSQLTimeStamp {
  SmallInt Year = 0;
  Word Month = 0;
  Word Day = 0;
  Word Hour = 0;
  Word Minute = 0;
  Word Second = 0;
  LongWord Fractions = 0;
  bool operator==(const TSQLTimeStamp&) const = default;
};
static_assert(sizeof(TSQLTimeStamp) == 16, "TSQLTimeStamp is stored as 16 bytes");

// All fields zero: the null timestamp.
inline constexpr TSQLTimeStamp NullSQLTimeStamp{};
bool IsSQLTimeStampBlank(const TSQLTimeStamp& timeStamp);

// The null timestamp gives 0. Otherwise the date plus (before 1899-12-30: minus) the time;
// EConvertError "Invalid argument to date encode" / "Invalid argument to time encode" for fields
// out of range, Fractions of 1000 or more included.
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& timeStamp);
// Dates before 0001-01-01 give zero date fields.
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime dateTime);

// FormatDateTime of the timestamp's date-time (an empty format means "c").
String SQLTimeStampToStr(const String& format, const TSQLTimeStamp& timeStamp);
String SQLTimeStampToStr(const String& format, const TSQLTimeStamp& timeStamp,
                         const TFormatSettings& settings);

// Text read as by TryStrToDateTime. A failure gives the null timestamp; StrToSQLTimeStamp raises
// EConvertError "Could not parse SQL TimeStamp string".
bool TryStrToSQLTimeStamp(const String& s, TSQLTimeStamp& timeStamp);
bool TryStrToSQLTimeStamp(const String& s, TSQLTimeStamp& timeStamp, const TFormatSettings& settings);
TSQLTimeStamp StrToSQLTimeStamp(const String& s);
TSQLTimeStamp StrToSQLTimeStamp(const String& s, const TFormatSettings& settings);

// EConvertError "Invalid SQL date/time values" unless the timestamp is null or its date (when
// any date field is set) is a calendar date and its time (when any time field is set) lies
// within 00:00:00..23:59:59. Fractions are not checked.
void CheckSqlTimeStamp(const TSQLTimeStamp& timeStamp);

}  // namespace halvoy
