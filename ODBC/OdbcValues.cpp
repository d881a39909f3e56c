/*
 * Turns the ODBC date and time structures into date variants, giving a fixed fallback value
 * instead of an error when the parts do not encode.
 */
#include "ODBC/OdbcValues.h"

#include "platform/rtl/DateTime.h"

namespace halvoy::odbc {

Variant DateValue(const SQL_DATE_STRUCT& d) {
  TDateTime date;
  // The year is signed and must be checked before the cast, which would turn -1 into 65535.
  if (d.year < 0 || !TryEncodeDate(static_cast<Word>(d.year), d.month, d.day, date)) date = kMinDateValue;
  return VarFromDateTime(date);
}

Variant TimeValue(const SQL_TIME_STRUCT& t) {
  TDateTime time;
  if (!TryEncodeTime(t.hour, t.minute, t.second, 0, time)) time = 0;
  return VarFromDateTime(time);
}

Variant TimeStampValue(const SQL_TIMESTAMP_STRUCT& ts) {
  TDateTime value;
  // The fraction counts billionths of a second, so 123456789 gives 123 milliseconds and the finer
  // digits are dropped.
  if (ts.year < 0 || !TryEncodeDateTime(static_cast<Word>(ts.year), ts.month, ts.day, ts.hour, ts.minute,
                                        ts.second, static_cast<Word>(ts.fraction / 1000000), value))
    value = kMinDateValue;
  return VarFromDateTime(value);
}

}  // namespace halvoy::odbc
