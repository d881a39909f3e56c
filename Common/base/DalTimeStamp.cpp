/*
 * Converts SQL timestamps that carry a UTC offset to and from text, date-times and variants, and
 * compares them by the instant they stand for. Parsing takes two passes: the run-time library
 * reads the date and time, then the written text is searched again for fraction digits finer than
 * a millisecond. Shifting and comparing both go through one helper that moves the clock by whole
 * minutes and carries over midnight. Text with an offset is read under StartupFormatSettings, so
 * InitializeDalTypes has to run first. The variant functions share one registered type object,
 * which exists between InitializeDalTimeStamp and FinalizeDalTimeStamp.
 */
#include "Common/base/DalTimeStamp.h"

#include <cstdlib>

#include "Common/CommonConsts.h"
#include "Common/base/DalFunctions.h"
#include "Common/base/DalTypes.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/VarUtils.h"

namespace halvoy {

namespace {

// The tests run from left to right on purpose: DaysInAMonth is reached only once year and month
// are in range, so the cast to Word loses nothing.
bool IsCalendarDate(Integer year, Word month, Word day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInAMonth(static_cast<Word>(year), month);
}

bool IsClockTime(Word hour, Word minute, Word second) { return hour <= 23 && minute <= 59 && second <= 59; }

// The offset in minutes, its minutes counted in the direction of its hours.
Integer OffsetMinutes(const TSQLTimeStampOffset& value) {
  // TimeZoneMinute is stored without a sign of its own, so it takes that of the hours: -5 and 30
  // give -300 - 30 = -330, not -270.
  const Integer minutes = value.TimeZoneHour >= 0 ? value.TimeZoneMinute : -value.TimeZoneMinute;
  return value.TimeZoneHour * MinsPerHour + minutes;
}

// value's plain timestamp moved by delta minutes, the date following across midnight.
TSQLTimeStamp MovedByMinutes(const TSQLTimeStampOffset& value, Integer delta) {
  TSQLTimeStamp result{value.Year,   value.Month,  value.Day,      value.Hour,
                       value.Minute, value.Second, value.Fractions};
  // Without a shift the fields go back as they stand, and an out-of-range value is not normalised.
  if (delta == 0) return result;
  // Seconds and fractions stay out of this, because an offset is whole minutes. For 00:30 with
  // delta -540 the sum is -510; one turn of the first loop makes it 930 with dayShift -1, which is
  // 15:30 on the day before.
  Integer minuteOfDay = value.Hour * MinsPerHour + value.Minute + delta;
  Integer dayShift = 0;
  while (minuteOfDay < 0) {
    minuteOfDay += MinsPerDay;
    --dayShift;
  }
  while (minuteOfDay >= MinsPerDay) {
    minuteOfDay -= MinsPerDay;
    ++dayShift;
  }
  result.Hour = static_cast<Word>(minuteOfDay / MinsPerHour);
  result.Minute = static_cast<Word>(minuteOfDay % MinsPerHour);
  // A time alone has no date to move.
  if (dayShift != 0 && !(value.Year == 0 && value.Month == 0 && value.Day == 0)) {
    // EncodeDate gives a whole number of days, so adding dayShift also works for dates before the
    // TDateTime epoch and crosses month and year ends.
    const TDateTime date = EncodeDate(static_cast<Word>(value.Year), value.Month, value.Day) + dayShift;
    Word year, month, day;
    DecodeDate(date, year, month, day);
    result.Year = static_cast<SmallInt>(year);
    result.Month = month;
    result.Day = day;
  }
  return result;
}

// Fits a LongWord for n up to 9; the tenth power would wrap. Zero or a negative n gives 1.
LongWord TenTo(Integer n) {
  LongWord result = 1;
  for (Integer i = 0; i < n; ++i) result *= 10;
  return result;
}

// A fraction of fromDigits digits as one of toDigits digits (cut, not rounded).
LongWord ScaleFraction(LongWord value, Integer fromDigits, Integer toDigits) {
  if (fromDigits > toDigits) return value / TenTo(fromDigits - toDigits);
  // Multiplied in 64 bits so that an oversized value is capped instead of wrapping: 5000000 taken
  // from 6 to 9 digits would be 5000000000, which exceeds a LongWord.
  const UInt64 scaled = static_cast<UInt64>(value) * TenTo(toDigits - fromDigits);
  return scaled > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<LongWord>(scaled);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The run-time library reads at most milliseconds; finer fractions after the seconds are cut
// to three digits before the text is handed to it (the digits themselves are read by
// ParseFractionDigits).
bool TryStrToDateTimeDigits(const String& text, TDateTime& value, const TFormatSettings& settings) {
  if (TryStrToDateTime(text, value, settings)) return true;
  const std::size_t time = text.find(settings.TimeSeparator);
  if (time == String::npos) return false;
  // Starting after the first time separator keeps dots in a date such as 10.03.2024 from being
  // taken for the decimal separator. The digit required before it passes over dots that follow
  // letters.
  for (std::size_t i = time + 1; i + 1 < text.size(); ++i) {
    if (text[i] != settings.DecimalSeparator || !IsDigit(text[i - 1])) continue;
    std::size_t end = i + 1;
    while (end < text.size() && IsDigit(text[end])) ++end;
    // With three digits or fewer, precision was not what made the first attempt fail, so cutting
    // cannot help.
    if (end - (i + 1) <= 3) return false;
    String cut = text;
    // Index i + 4 is just past the third fraction digit: «30.123456» becomes «30.123».
    cut.erase(i + 4, end - (i + 4));
    return TryStrToDateTime(cut, value, settings);
  }
  return false;
}

// The fractions of a parsed text: its written digits when found, else the milliseconds of
// the date-time in fractionDigits digits.
LongWord FractionsOf(const String& text, const TFormatSettings& settings, LongWord milliseconds,
                     Integer fractionDigits) {
  const LongWord written = ParseFractionDigits(text, settings, fractionDigits);
  // A written fraction of zero looks the same as none, and both fall back to the milliseconds.
  // With no digit count to scale to, these are returned unscaled; otherwise 500 for 6 digits
  // becomes 500000.
  if (written != 0 || fractionDigits <= 0) return written != 0 ? written : milliseconds;
  return ScaleFraction(milliseconds, 3, fractionDigits);
}

class TSQLTimeStampOffsetVariantType : public TValueVariantType<TSQLTimeStampOffset> {
  HALVOY_CLASS(TSQLTimeStampOffsetVariantType, TValueVariantType<TSQLTimeStampOffset>)
 public:
  void Copy(TVarData& dest, const TVarData& source) const override {
    // Checked before the base class copies, so an invalid payload raises and dest is not given it.
    CheckOffsetTimeStampValues(*static_cast<const TSQLTimeStampOffset*>(source.VPointer));
    TValueVariantType<TSQLTimeStampOffset>::Copy(dest, source);
  }

  TVarCompareResult Compare(const Variant& left, const Variant& right) const override {
    const Integer result = CompareOffsetTimeStamps(ValueOf(left), ValueOf(right));
    return result < 0 ? crLessThan : (result > 0 ? crGreaterThan : crEqual);
  }
};

HALVOY_CLASS_IMPL(TSQLTimeStampOffsetVariantType, TValueVariantType<TSQLTimeStampOffset>)

TOwned<TSQLTimeStampOffsetVariantType> g_offset_type;

// Every variant function goes through here, so even asking whether a variant is of this kind
// requires InitializeDalTimeStamp to have run.
const TSQLTimeStampOffsetVariantType& OffsetType() {
  Assert(g_offset_type != nullptr, "SQL timestamp offset variant type not registered");
  return *g_offset_type;
}

}  // namespace

// The offset and the fractions count too: midnight on a zero date with offset +01:00 is not blank.
bool IsOffsetTimeStampBlank(const TSQLTimeStampOffset& value) { return value == NullSQLTimeStampOffset; }

// Stricter than CheckOffsetTimeStampValues: a real date is required, the hours stop at -12 and the
// minutes may not be negative. Parsed text must pass this one, while variants pass the looser
// check.
bool IsOffsetTimeStampValid(const TSQLTimeStampOffset& value) {
  return IsCalendarDate(value.Year, value.Month, value.Day) &&
         IsClockTime(value.Hour, value.Minute, value.Second) && value.TimeZoneHour >= -12 &&
         value.TimeZoneHour <= 14 && value.TimeZoneMinute >= 0 && value.TimeZoneMinute <= 59 &&
         !(value.TimeZoneHour == 14 && value.TimeZoneMinute != 0);
}

void CheckOffsetTimeStampValues(const TSQLTimeStampOffset& value) {
  TSQLTimeStampOffset withoutFractions = value;
  // Cleared in a copy, as fractions are not judged here; their range depends on a digit count this
  // function does not know.
  withoutFractions.Fractions = 0;
  if (IsOffsetTimeStampBlank(withoutFractions)) return;
  // Only a date that is zero in all three parts counts as empty; year 2024 with month 0 is
  // refused.
  const bool noDate = value.Year == 0 && value.Month == 0 && value.Day == 0;
  const bool dateOk = noDate || IsCalendarDate(value.Year, value.Month, value.Day);
  const Integer zoneHours = std::abs(static_cast<Integer>(value.TimeZoneHour));
  const Integer zoneMinutes = std::abs(static_cast<Integer>(value.TimeZoneMinute));
  const bool timeOk = IsClockTime(value.Hour, value.Minute, value.Second) && zoneHours <= 14 &&
                      zoneMinutes < 60 && !(zoneHours == 14 && zoneMinutes != 0);
  if (!dateOk || !timeOk) throw EConvertError(SInvalidSQLTimeStampValues);
}

bool IsTimeStampValid(const TSQLTimeStamp& value) {
  return IsCalendarDate(value.Year, value.Month, value.Day) &&
         IsClockTime(value.Hour, value.Minute, value.Second);
}

TDateTime OffsetTimeStampToDateTime(const TSQLTimeStampOffset& value, Integer fractionDigits) {
  if (IsOffsetTimeStampBlank(value)) return 0;
  // Has to come before the cast to Word below: with 3 digits, 65541 would wrap to a plausible 5
  // ms. Nine digits need no test here, since even the largest LongWord scales to 4294, which fits
  // a Word and is refused by EncodeTime.
  if (fractionDigits < 0 || fractionDigits > 9 ||
      (fractionDigits < 9 && value.Fractions >= TenTo(fractionDigits)))
    throw EConvertError(SInvalidSQLTimeStampValues);
  const Word msec = static_cast<Word>(ScaleFraction(value.Fractions, fractionDigits, 3));
  const TDateTime time = EncodeTime(value.Hour, value.Minute, value.Second, msec);
  if (value.Year == 0 && value.Month == 0 && value.Day == 0) return time;
  // Tested before the cast, which would turn a negative year into a large positive one.
  if (value.Year < 1) throw EConvertError(SInvalidSQLTimeStampValues);
  const TDateTime date = EncodeDate(static_cast<Word>(value.Year), value.Month, value.Day);
  // In a TDateTime the fraction counts away from zero even for negative days. 06:00 on 1899-12-29
  // is -1 - 0.25 = -1.25; adding would give -0.75, which is 18:00 on the following day.
  return date >= 0 ? date + time : date - time;
}

void ShiftTimeStampByOffset(const TSQLTimeStampOffset& value, TSQLTimeStamp& timeStamp) {
  timeStamp = MovedByMinutes(value, OffsetMinutes(value));
}

void OffsetTimeStampToUtc(const TSQLTimeStampOffset& value, TSQLTimeStamp& timeStamp) {
  timeStamp = MovedByMinutes(value, -OffsetMinutes(value));
}

// Attaches the offset without moving the clock: the fields stay the wall-clock time of dateTime,
// and hours and minutes are stored unchecked.
void DateTimeToOffsetTimeStamp(SmallInt hours, SmallInt minutes, TSQLTimeStampOffset& value,
                               TDateTime dateTime) {
  const TSQLTimeStamp plain = DateTimeToSQLTimeStamp(dateTime);
  value = TSQLTimeStampOffset{plain.Year,   plain.Month,     plain.Day, plain.Hour, plain.Minute,
                              plain.Second, plain.Fractions, hours,     minutes};
}

void DateTimeToLocalOffsetTimeStamp(TSQLTimeStampOffset& value, TDateTime dateTime) {
  const Integer offset = GetUtcOffsetMinutes();
  // Division and remainder both truncate toward zero, so -210 splits into -3 and -30, and abs
  // leaves the sign to the hours.
  DateTimeToOffsetTimeStamp(static_cast<SmallInt>(offset / MinsPerHour),
                            static_cast<SmallInt>(std::abs(offset % MinsPerHour)), value, dateTime);
}

Integer CompareTimeStamps(const TSQLTimeStamp& a, const TSQLTimeStamp& b) {
  // Int64 holds both the signed year and the full unsigned range of Fractions. These are compared
  // as bare integers, so both sides must use the same digit count: 5 and 500 differ even if each
  // means half a second.
  const Int64 left[] = {a.Year, a.Month, a.Day, a.Hour, a.Minute, a.Second, a.Fractions};
  const Int64 right[] = {b.Year, b.Month, b.Day, b.Hour, b.Minute, b.Second, b.Fractions};
  for (int i = 0; i < 7; ++i) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  }
  return 0;
}

// Equal here does not mean equal under operator==: 10:00 +02:00 and 08:00 +00:00 on the same date
// both become 08:00 and give 0.
Integer CompareOffsetTimeStamps(const TSQLTimeStampOffset& a, const TSQLTimeStampOffset& b) {
  TSQLTimeStamp utcA, utcB;
  OffsetTimeStampToUtc(a, utcA);
  OffsetTimeStampToUtc(b, utcB);
  return CompareTimeStamps(utcA, utcB);
}

bool TryStrToOffsetTimeStamp(const String& text, TSQLTimeStampOffset& value, Integer fractionDigits) {
  // Set first, so that the caller holds the null value even when StrToTime raises on a malformed
  // offset.
  value = NullSQLTimeStampOffset;
  if (text.empty()) return false;
  const TFormatSettings& settings = StartupFormatSettings();
  String dateTimePart = text;
  bool negative = false;
  Word zoneHours = 0, zoneMinutes = 0;
  const std::size_t separator = text.find(settings.TimeSeparator);
  // Searching from the time separator skips the blank between date and time, so the one found is
  // that before the offset.
  const std::size_t blank = separator == String::npos ? String::npos : text.find(' ', separator);
  if (blank != String::npos) {
    std::size_t sign = blank;
    while (sign < text.size() && text[sign] == ' ') ++sign;
    dateTimePart = text.substr(0, blank);
    if (sign < text.size()) {
      negative = text[sign] == '-';
      Word second, msec;
      // The offset is read as a time of day after its sign character: «+09:00» gives 9 and 0. An
      // offset outside the allowed range is caught by IsOffsetTimeStampValid below.
      DecodeTime(StrToTime(text.substr(sign + 1), settings), zoneHours, zoneMinutes, second, msec);
    }
  }
  TDateTime dateTime;
  if (!TryStrToDateTimeDigits(dateTimePart, dateTime, settings)) return false;
  DateTimeToLocalOffsetTimeStamp(value, dateTime);
  value.Fractions = FractionsOf(dateTimePart, settings, value.Fractions, fractionDigits);
  // Replaces the local offset filled in just above. Text without an offset leaves both parts 0, so
  // such a value is compared as UTC.
  value.TimeZoneHour = static_cast<SmallInt>(negative ? -zoneHours : zoneHours);
  value.TimeZoneMinute = static_cast<SmallInt>(zoneMinutes);
  if (IsOffsetTimeStampValid(value)) return true;
  value = NullSQLTimeStampOffset;
  return false;
}

void StrToOffsetTimeStamp(const String& text, Integer fractionDigits, TSQLTimeStampOffset& value) {
  if (!TryStrToOffsetTimeStamp(text, value, fractionDigits)) throw EConvertError(SCannotParseOffsetTimeStamp);
}

bool TryStrToTimeStampDigits(const String& text, TSQLTimeStamp& timeStamp, const TFormatSettings& settings,
                             Integer fractionDigits) {
  TDateTime dateTime;
  if (!TryStrToDateTimeDigits(text, dateTime, settings)) {
    timeStamp = NullSQLTimeStamp;
    return false;
  }
  timeStamp = DateTimeToSQLTimeStamp(dateTime);
  // The date-time carries milliseconds at best, so the fraction is taken again from the text.
  timeStamp.Fractions = FractionsOf(text, settings, timeStamp.Fractions, fractionDigits);
  return true;
}

// Parses the text to learn its hour, minute and second, then finds these in order in the original
// to reach the digits behind them. In «14:05:30.123456» it matches «14:», then «5:» inside «05:»,
// then «:30», and reads 123456.
LongWord ParseFractionDigits(const String& text, const TFormatSettings& settings, Integer digits) {
  TDateTime dateTime;
  if (!TryStrToDateTimeDigits(text, dateTime, settings)) return 0;
  Word hour, minute, second, msec;
  DecodeTime(dateTime, hour, minute, second, msec);
  const String sep(1, settings.TimeSeparator);
  // The separator is part of the search, so in «2024-03-14 14:05:30» the day 14 does not match. An
  // unpadded hour is still found inside a padded one.
  std::size_t pos = text.find(IntToStr(hour) + sep);
  std::size_t length = IntToStr(hour).size();
  // The text may use a 12-hour clock: hour 14 is then looked for as «2:».
  if (pos == String::npos && hour > 12) {
    pos = text.find(IntToStr(hour - 12) + sep);
    length = IntToStr(hour - 12).size();
  }
  if (pos == String::npos) return 0;
  pos += length;
  const std::size_t minutePos = text.find(IntToStr(minute) + sep, pos);
  if (minutePos == String::npos) return 0;
  // Stops on the separator after the minute, because the search for the second begins with it.
  pos = minutePos + IntToStr(minute).size();
  String secondText = IntToStr(second);
  // Second 5 is tried as «:05» first, and as «:5» only if that is not found.
  if (second < 10) secondText.insert(secondText.begin(), '0');
  std::size_t secondPos = text.find(sep + secondText, pos);
  if (secondPos == String::npos && second < 10) {
    secondText = IntToStr(second);
    secondPos = text.find(sep + secondText, pos);
  }
  if (secondPos == String::npos) return 0;
  // Past the separator, the second and the decimal separator.
  std::size_t start = secondPos + 1 + secondText.size() + 1;
  LongWord value = 0;
  Integer count = 0;
  for (; start < text.size() && IsDigit(text[start]); ++start) {
    // Nine digits are at most 999999999 and fit a LongWord; a tenth could overflow it, so further
    // digits are passed over.
    if (count == 9) continue;
    value = value * 10 + static_cast<LongWord>(text[start] - '0');
    ++count;
  }
  if (count == 0) return 0;
  for (; count < digits && count < 9; ++count) value *= 10;
  return value;
}

void FormatDateTimeStr(String& text, const String& format, const TSQLTimeStamp& timeStamp,
                       const TFormatSettings& settings) {
  // Passed on as fields, not as a TDateTime, which would lose fractions below a millisecond.
  const TDateTimeFields fields{timeStamp.Year,   timeStamp.Month,  timeStamp.Day,      timeStamp.Hour,
                               timeStamp.Minute, timeStamp.Second, timeStamp.Fractions};
  text = FormatDateTimeFields(format, fields, settings);
}

TVarType VarSQLTimeStampOffset() { return OffsetType().VarType(); }

bool VarIsSQLTimeStampOffset(const Variant& v) { return v.VType() == VarSQLTimeStampOffset(); }

Variant VarSQLTimeStampOffsetCreate(const TSQLTimeStampOffset& value) {
  CheckOffsetTimeStampValues(value);
  return OffsetType().Make(value);
}

const TSQLTimeStampOffset& VarToSQLTimeStampOffset(const Variant& v) {
  if (!VarIsSQLTimeStampOffset(v)) VarCastError();
  return TSQLTimeStampOffsetVariantType::ValueOf(v);
}

void InitializeDalTimeStamp() {
  // Repeated calls keep the existing type object, and with it the variant type code already in
  // use.
  if (g_offset_type == nullptr) g_offset_type = MakeOwned<TSQLTimeStampOffsetVariantType>();
}

void FinalizeDalTimeStamp() { g_offset_type.reset(); }

}  // namespace halvoy
