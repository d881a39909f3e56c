// The program's date value: a date and time of day whose arithmetic rolls days and months over
// into the neighbouring months and years, a forgiving reader of what clerks type, the date of
// birth in a resident registration number, and the age texts of certificates. Dates the program
// shows or stores as text are "yyyy-mm-dd".
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// Years, months and days between two dates; a borrowed month counts 30 days.
struct TYmdSpan {
  Integer Years = 0;
  Integer Months = 0;
  Integer Days = 0;
  bool operator==(const TYmdSpan&) const = default;
};

// Sets the process's date formats to "yyyy-mm-dd", its time formats to "hh:mm:ss" and its short
// month names to "Jan" .. "Dec", as every date the program turns into text or back expects.
void ApplyDateFormats();

class TMDate {
 public:
  enum TPart { dpYear, dpMonth, dpDay, dpHour, dpMinute, dpSecond, dpMillisecond };

  // Now (ProgramClock.h). Creating a date also sets the process's date formats to "yyyy-mm-dd",
  // its time formats to "hh:mm:ss" and its short month names to "Jan" .. "Dec".
  TMDate();
  explicit TMDate(TDateTime value);

  TDateTime Value() const noexcept { return value_; }
  void SetValue(TDateTime value) noexcept { value_ = value; }

  void DecodeYmd(Word& year, Word& month, Word& day) const;
  void DecodeHms(Word& hour, Word& minute, Word& second, Word& millisecond) const;

  // The date at 0:00, rolled over: a month outside 1-12 moves the year (0 is December of the
  // year before), a day outside the month moves the month (0 is the last day of the month
  // before). A year of 0 or below is 1900; a year of 1-99 is the first of 18yy, 19yy, 20yy, 21yy
  // within 90 years before and 10 after the current year, else the current year. EConvertError
  // when the date does not exist: its year passes 9999, or 29 February of a year 0 or below, which
  // has one, lands in 1900, which has none.
  void SetDate(Integer year, Integer month, Integer day);
  // The time of day; values that make no valid time give 0:00:00.
  void SetTime(Integer hour, Integer minute, Integer second, Integer millisecond);
  // The date of birth in "yymmdd-nnnnnnn": the 8th character gives the century, "0" or "9"
  // 1800, "3", "4", "7" or "8" 2000, anything else (or none) 1900.
  void SetFromRegiNum(const String& text);

  // Days of the month; February of a leap year 29, a month outside 1-12 30.
  static Integer DaysInMonth(Integer year, Integer month);
  Integer DaysInCurrentMonth() const;

  // Jan 31 becomes Mar 2 or 3.
  void AddOneMonth();
  void Add(Integer years, Integer months, Integer days);
  void Subtract(Integer years, Integer months, Integer days);

  // Whole days between the two dates, never negative, times of day ignored.
  Integer DaysBetween(const TMDate& other) const;
  // From other to this date; negative years when other is the later date.
  TYmdSpan DiffYmd(const TMDate& other) const;
  // The age on this date of someone born on other: whole years from two years on, else months
  // with "개월", else days with "일". Empty when other is the later date.
  String GetAgeText(const TMDate& other) const;

  // Setting decodes every part, replaces one and sets date and time again, rolling over as
  // SetDate does. A part outside the list reads 0 and sets nothing.
  void SetPart(Integer value, Integer part);
  Integer GetPart(Integer part) const;
  Integer GetYear() const { return GetPart(dpYear); }
  Integer GetMonth() const { return GetPart(dpMonth); }
  Integer GetDay() const { return GetPart(dpDay); }
  void SetYear(Integer value) { SetPart(value, dpYear); }
  void SetMonth(Integer value) { SetPart(value, dpMonth); }
  void SetDay(Integer value) { SetPart(value, dpDay); }

  // The year with four digits at least.
  String GetYearText() const;
  // year * 100 + month.
  Integer YearMonthNumber() const;
  TDateTime GetDateOnly() const;
  // The date of value, keeping this time of day, and the reverse.
  void SetDatePart(TDateTime value);
  void SetTimePart(TDateTime value);
  // The value in the process's short date format.
  String GetDateText() const;
  // "yyyy-mm-dd" built from the parts.
  String GetYmdText() const;

  // A text in the short date format when it holds the date separator, else ParseText; the time
  // of day becomes 0.
  void SetFromText(const String& text);
  // What a clerk typed: with separators, ParseSeparatedText; else digits alone, a four-digit year
  // when it lies within 100 years of now (or eight digits make a valid date), else a two-digit
  // one, then the month (two digits when they make 1-12, else one) and the day. Empty text is
  // 1900-01-01.
  void ParseText(const String& text);
  // Year, month and day between "-", ".", "/" or ":", then an optional time of day.
  void ParseSeparatedText(const String& text);
  // Hour, minute, second and fraction between "-", ".", "/" or ":"; one fraction digit counts
  // tenths, two hundredths, more milliseconds.
  void SetTimeFromText(const String& text);

 private:
  TDateTime value_ = 0;
};

}  // namespace halvoy
