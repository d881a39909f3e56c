// The SQL timestamp with its offset from UTC: validation, conversions, comparison in UTC, text
// in and out, and its custom variant kind.
#pragma once

#include <cstddef>

#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

struct TFormatSettings;

// The first 16 bytes have TSQLTimeStamp's layout. Fractions is an integer of the field's digit
// count (milliseconds when the value comes from a date-time). TimeZoneHour carries the offset's
// sign; TimeZoneMinute counts in the same direction. All zero is the null value.
struct TSQLTimeStampOffset {
  SmallInt Year = 0;
  Word Month = 0;
  Word Day = 0;
  Word Hour = 0;
  Word Minute = 0;
  Word Second = 0;
  LongWord Fractions = 0;
  SmallInt TimeZoneHour = 0;
  SmallInt TimeZoneMinute = 0;
  bool operator==(const TSQLTimeStampOffset&) const = default;
};
static_assert(sizeof(TSQLTimeStampOffset) == 20, "TSQLTimeStampOffset is stored as 20 bytes");
static_assert(offsetof(TSQLTimeStampOffset, Fractions) == 12 &&
                  offsetof(TSQLTimeStampOffset, TimeZoneHour) == 16,
              "TSQLTimeStampOffset starts with TSQLTimeStamp's layout");

inline constexpr TSQLTimeStampOffset NullSQLTimeStampOffset{};

bool IsOffsetTimeStampBlank(const TSQLTimeStampOffset& value);
// A calendar date (years 1..9999), a time of day, an offset from -12:00 to +14:00.
bool IsOffsetTimeStampValid(const TSQLTimeStampOffset& value);
// EConvertError "Invalid SQL date/time values" unless the value is null apart from its
// fractions, or has an empty or valid date with an empty or valid time and offset.
void CheckOffsetTimeStampValues(const TSQLTimeStampOffset& value);
// The calendar and clock ranges of a plain timestamp (Fractions not checked).
bool IsTimeStampValid(const TSQLTimeStamp& value);

// The value's own wall-clock time (the offset is not applied); 0 for a blank value; a time alone
// for a zero date. Fractions are read as fractionDigits digits and cut to milliseconds;
// EConvertError for fields out of range (Fractions of 10^fractionDigits or more included).
TDateTime OffsetTimeStampToDateTime(const TSQLTimeStampOffset& value, Integer fractionDigits = 3);

// The plain timestamp with the offset added (as shown), or subtracted (UTC). Minutes count in
// the direction of the hours, zero hours counting as positive; the date moves across midnight.
void ShiftTimeStampByOffset(const TSQLTimeStampOffset& value, TSQLTimeStamp& timeStamp);
void OffsetTimeStampToUtc(const TSQLTimeStampOffset& value, TSQLTimeStamp& timeStamp);

void DateTimeToOffsetTimeStamp(SmallInt hours, SmallInt minutes, TSQLTimeStampOffset& value,
                               TDateTime dateTime);
// With the current local offset (GetUtcOffsetMinutes).
void DateTimeToLocalOffsetTimeStamp(TSQLTimeStampOffset& value, TDateTime dateTime);

// Field by field (Year .. Fractions): -1, 0 or 1.
Integer CompareTimeStamps(const TSQLTimeStamp& a, const TSQLTimeStamp& b);
// Both taken to UTC first.
Integer CompareOffsetTimeStamps(const TSQLTimeStampOffset& a, const TSQLTimeStampOffset& b);

// «2024-03-10 14:05:30.123456 +09:00»: a date-time under StartupFormatSettings(), then blanks and
// a signed offset read as a time. Fractions carry fractionDigits digits (more when written). A
// text that is no valid timestamp gives false and the null value; a malformed offset raises the
// time conversion error. StrToOffsetTimeStamp raises EConvertError "Could not parse SQL
// TimeStamp Offset string" where the Try form returns false.
bool TryStrToOffsetTimeStamp(const String& text, TSQLTimeStampOffset& value, Integer fractionDigits);
void StrToOffsetTimeStamp(const String& text, Integer fractionDigits, TSQLTimeStampOffset& value);
// The same without an offset part; false and the null timestamp for no valid timestamp.
bool TryStrToTimeStampDigits(const String& text, TSQLTimeStamp& timeStamp, const TFormatSettings& settings,
                             Integer fractionDigits);
// The fraction digits written after the seconds, padded with zeros to at least digits digits
// («30.5», 3 -> 500); 0 when there are none or the text is no date-time. At most nine digits count.
LongWord ParseFractionDigits(const String& text, const TFormatSettings& settings, Integer digits);

// FormatDateTime's language over the timestamp's fields (see FormatDateTimeFields); fractions
// up to seven digits. An empty format means "C".
void FormatDateTimeStr(String& text, const String& format, const TSQLTimeStamp& timeStamp,
                       const TFormatSettings& settings);

// The custom variant kind (registered by InitializeDalTimeStamp after the run-time library's
// kinds). Copies are checked with CheckOffsetTimeStampValues; comparison is in UTC.
TVarType VarSQLTimeStampOffset();
bool VarIsSQLTimeStampOffset(const Variant& v);
Variant VarSQLTimeStampOffsetCreate(const TSQLTimeStampOffset& value);
// The payload of a variant of the kind; EVariantError "Invalid variant type conversion" otherwise.
const TSQLTimeStampOffset& VarToSQLTimeStampOffset(const Variant& v);

void InitializeDalTimeStamp();
void FinalizeDalTimeStamp();

}  // namespace halvoy
