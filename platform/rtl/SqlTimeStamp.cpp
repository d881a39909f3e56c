/*
 * Converts between the timestamp record, date-times and text. TDateTime is the hub: formatting
 * first turns the record into a date-time, and parsing reads a date-time that is then split into
 * fields. The overloads without settings pass on the current FormatSettings(). CheckSqlTimeStamp
 * stands apart and judges the fields without converting them.
 */
#include "platform/rtl/SqlTimeStamp.h"

#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

namespace halvoy {

// Fractions count too: a record with only Fractions set is not blank.
bool IsSQLTimeStampBlank(const TSQLTimeStamp& timeStamp) { return timeStamp == NullSQLTimeStamp; }

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& timeStamp) {
  // Must come before EncodeDate, which has no date for month 0 and day 0. A record with only a
  // time set is not blank, so it goes on and fails there.
  if (IsSQLTimeStampBlank(timeStamp)) return 0;
  const TDateTime date = EncodeDate(static_cast<Word>(timeStamp.Year), timeStamp.Month, timeStamp.Day);
  // The whole of Fractions is checked: a value past 65535 must not wrap into a valid millisecond.
  if (timeStamp.Fractions >= static_cast<LongWord>(MSecsPerSec))
    throw EConvertError("Invalid argument to time encode");
  const TDateTime time =
      EncodeTime(timeStamp.Hour, timeStamp.Minute, timeStamp.Second, static_cast<Word>(timeStamp.Fractions));
  // The fraction is the time of day on both sides of day 0, so it has to move a negative date away
  // from zero: 1899-12-29 18:00 is -1 - 0.75 = -1.75.
  return date >= 0 ? date + time : date - time;
}

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime dateTime) {
  TSQLTimeStamp result;
  Word year, msec;
  // The null timestamp does not survive a round trip: it converts to 0, and 0 decodes as
  // 1899-12-30.
  DecodeDate(dateTime, year, result.Month, result.Day);
  result.Year = static_cast<SmallInt>(year);
  DecodeTime(dateTime, result.Hour, result.Minute, result.Second, msec);
  result.Fractions = msec;
  return result;
}

String SQLTimeStampToStr(const String& format, const TSQLTimeStamp& timeStamp,
                         const TFormatSettings& settings) {
  return FormatDateTime(format, SQLTimeStampToDateTime(timeStamp), settings);
}
String SQLTimeStampToStr(const String& format, const TSQLTimeStamp& timeStamp) {
  return SQLTimeStampToStr(format, timeStamp, FormatSettings());
}

bool TryStrToSQLTimeStamp(const String& s, TSQLTimeStamp& timeStamp, const TFormatSettings& settings) {
  TDateTime value;
  if (!TryStrToDateTime(s, value, settings)) {
    timeStamp = NullSQLTimeStamp;
    return false;
  }
  timeStamp = DateTimeToSQLTimeStamp(value);
  return true;
}
bool TryStrToSQLTimeStamp(const String& s, TSQLTimeStamp& timeStamp) {
  return TryStrToSQLTimeStamp(s, timeStamp, FormatSettings());
}

TSQLTimeStamp StrToSQLTimeStamp(const String& s, const TFormatSettings& settings) {
  TSQLTimeStamp result;
  if (!TryStrToSQLTimeStamp(s, result, settings)) throw EConvertError("Could not parse SQL TimeStamp string");
  return result;
}
TSQLTimeStamp StrToSQLTimeStamp(const String& s) { return StrToSQLTimeStamp(s, FormatSettings()); }

void CheckSqlTimeStamp(const TSQLTimeStamp& ts) {
  // Date and time are judged apart, so a time without a date passes here. A partly filled date
  // fails, as does 2023-02-29, because that month has 28 days.
  const bool hasDate = ts.Year != 0 || ts.Month != 0 || ts.Day != 0;
  const bool hasTime = ts.Hour != 0 || ts.Minute != 0 || ts.Second != 0;
  if (hasDate) {
    // Months run 1..12 (a bound of 31 would index past the month table).
    if (ts.Year == 0 || ts.Month == 0 || ts.Day == 0 || ts.Month > 12 ||
        ts.Day > DaysInAMonth(static_cast<Word>(ts.Year), ts.Month))
      throw EConvertError("Invalid SQL date/time values");
  }
  if (hasTime && (ts.Hour > 23 || ts.Minute > 59 || ts.Second > 59))
    throw EConvertError("Invalid SQL date/time values");
}

}  // namespace halvoy
