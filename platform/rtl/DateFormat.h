// Date and time text: FormatDateTime's format language and the RTL's date and time parsers.
//
// Every routine has a form that takes the settings and one that uses FormatSettings().
#pragma once

#include <memory>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

struct TFormatSettings;

// Specifiers (letters in any case; a run of the same letter is counted):
//   c            short date, then a blank and the long time unless the time is 00:00:00
//   d dd         day;  ddd dddd short/long day name;  ddddd dddddd short/long date format
//   aaa aaaa     short/long day name
//   m mm         month (minutes right after an h or hh);  mmm mmmm short/long month name
//   y yy         two-digit year;  yyy yyyy (and longer) four-digit year
//   e ee         year of the locale's alternate calendar: the Korean desktop's is Gregorian,
//                so this is the year, two digits for e/ee (e without a leading zero)
//   g gg         era name: "서기" (the Korean name of the Gregorian era)
//   h hh         hour, on the 12-hour clock when am/pm follows or preceded it
//   n nn  s ss   minute, second;  z zz zzz  milliseconds with at least 1, 2, 3 digits
//   t tt         short/long time format
//   am/pm a/p    the marker in the case written in the format;  ampm  TimeAMString/TimePMString
//   /  :         DateSeparator, TimeSeparator
//   "x" 'x'      literal text; any other character is copied
// Double-byte characters are copied whole. Nested formats (c, ddddd, t, ...) expand two levels
// deep. An empty format means "c".
String FormatDateTime(const String& format, TDateTime dateTime);
String FormatDateTime(const String& format, TDateTime dateTime, const TFormatSettings& settings);
// text := FormatDateTime(format, TimeStampToDateTime({0, day}), settings): a time stamp's day
// number, without the trip through a date-time where the format is one of numbers and separators.
void FormatDayNumber(const String& format, Integer day, const TFormatSettings& settings, String& text);

class TPlainDateFormat;

// A format prepared once for many values (a grid's column of dates), when it is one of numbers and
// one-byte separators alone; Write gives what FormatDateTime gives with the format and the
// separators of the settings it was prepared with.
class TDateTimeFormatter {
 public:
  TDateTimeFormatter(const String& format, const TFormatSettings& settings);
  ~TDateTimeFormatter();
  TDateTimeFormatter(const TDateTimeFormatter&) = delete;
  TDateTimeFormatter& operator=(const TDateTimeFormatter&) = delete;
  bool Prepared() const noexcept { return plain_ != nullptr; }
  // Prepared, and from format and settings' separators as they are now.
  bool PreparedFor(const String& format, const TFormatSettings& settings) const noexcept;
  // text := the value's text, in text's buffer; a prepared formatter only.
  void Write(TDateTime value, String& text) const;
  // Write(TimeStampToDateTime({0, day}), text): a time stamp's day number, without the trip
  // through a date-time.
  void WriteDay(Integer day, String& text) const;

 private:
  std::unique_ptr<const TPlainDateFormat> plain_;
};

// The fields of a date and time as FormatDateTimeFields writes them; a zero date is a time alone.
struct TDateTimeFields {
  Integer Year = 0;
  Word Month = 0;
  Word Day = 0;
  Word Hour = 0;
  Word Minute = 0;
  Word Second = 0;
  LongWord Fractions = 0;
};

// FormatDateTime over fields, so that fractions finer than milliseconds survive: z .. zzzzzzz
// write Fractions with at least that many digits and keep the first that many; c adds the long
// time also when only Fractions is non-zero; day names of a zero date are left out.
String FormatDateTimeFields(const String& format, const TDateTimeFields& fields,
                            const TFormatSettings& settings);

// ShortDateFormat, LongTimeFormat, and "c" (the date alone when the time is 00:00:00).
String DateToStr(TDateTime dateTime);
String DateToStr(TDateTime dateTime, const TFormatSettings& settings);
String TimeToStr(TDateTime dateTime);
String TimeToStr(TDateTime dateTime, const TFormatSettings& settings);
String DateTimeToStr(TDateTime dateTime);
String DateTimeToStr(TDateTime dateTime, const TFormatSettings& settings);

// Dates are three numbers in the order of ShortDateFormat (ymd, mdy or dmy) separated by
// DateSeparator, or two (month and day, or day and month for dmy) in the current year. A year
// of one or two digits falls within the TwoDigitYearCenturyWindow years before the current year
// and the years after it. Times are hours[:minutes[:seconds[.milliseconds]]] with
// TimeSeparator and DecimalSeparator, the AM/PM marker (TimeAMString/TimePMString or AM/PM, any
// case) before or after; blanks between the parts are skipped. The whole text must be used.
// StrTo* raise EConvertError "'%s' is not a valid date" / "... time" / "... date and time".
TDateTime StrToDate(const String& s);
TDateTime StrToDate(const String& s, const TFormatSettings& settings);
TDateTime StrToTime(const String& s);
TDateTime StrToTime(const String& s, const TFormatSettings& settings);
TDateTime StrToDateTime(const String& s);
TDateTime StrToDateTime(const String& s, const TFormatSettings& settings);

bool TryStrToDate(const String& s, TDateTime& value);
bool TryStrToDate(const String& s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToTime(const String& s, TDateTime& value);
bool TryStrToTime(const String& s, TDateTime& value, const TFormatSettings& settings);
// A date, optionally followed by a time; or a time alone.
bool TryStrToDateTime(const String& s, TDateTime& value);
bool TryStrToDateTime(const String& s, TDateTime& value, const TFormatSettings& settings);

TDateTime StrToDateDef(const String& s, TDateTime defaultValue);
TDateTime StrToDateDef(const String& s, TDateTime defaultValue, const TFormatSettings& settings);
TDateTime StrToTimeDef(const String& s, TDateTime defaultValue);
TDateTime StrToTimeDef(const String& s, TDateTime defaultValue, const TFormatSettings& settings);
TDateTime StrToDateTimeDef(const String& s, TDateTime defaultValue);
TDateTime StrToDateTimeDef(const String& s, TDateTime defaultValue, const TFormatSettings& settings);

}  // namespace halvoy
