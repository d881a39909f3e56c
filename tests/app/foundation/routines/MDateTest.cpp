/*
 * Pins down how TMDate builds, changes, reads and prints a date with its time of day. Many tests
 * walk a table: they set a starting value, make a call and compare the whole value through Stamp
 * or only the date through Ymd. Where two-digit years or the default value depend on the current
 * time, the clock is pinned first and must stay pinned during the calls. Rollover and day counts
 * are also compared with results that std::chrono works out separately.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <random>
#include <string>

#include "app/foundation/routines/MDate.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/app/foundation/FoundationTestSupport.h"

namespace halvoy {
namespace {

using test::Cp949;
using test::PinnedClock;

// "yyyy-mm-dd hh:nn:ss.zzz" of a date, from its parts.
std::string Stamp(const TMDate& date) {
  Word hour = 0, minute = 0, second = 0, millisecond = 0;
  date.DecodeHms(hour, minute, second, millisecond);
  char time[16];
  std::snprintf(time, sizeof time, " %02u:%02u:%02u.%03u", hour, minute, second, millisecond);
  return date.GetYmdText() + time;
}

std::string Ymd(const TMDate& date) { return date.GetYmdText(); }

TMDate DateOf(Word year, Word month, Word day, Word hour = 0, Word minute = 0, Word second = 0) {
  return TMDate(EncodeDateTime(year, month, day, hour, minute, second, 0));
}

// The calendar of the C++ library, an oracle of its own.
std::chrono::sys_days Days(int year, unsigned month, unsigned day) {
  return std::chrono::sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day));
}

std::string YmdOf(std::chrono::sys_days days) {
  const std::chrono::year_month_day ymd(days);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

// Months outside 1 to 12 carry into the year, and days outside the month carry into the months
// around it. Month 0 of 2024 is December 2023 and month -12 is December 2022; day 0 is the last
// day of the month before, so day 0 of March 2024 is 29 February.
TEST(MDateTest, SetDateRollsMonthsAndDaysOver) {
  const PinnedClock clock(2026, 6, 15);
  const struct {
    Integer year, month, day;
    const char* expected;
  } cases[] = {
      {2024, 2, 30, "2024-03-01"},
      {2024, 0, 1, "2023-12-01"},
      {2024, 14, 1, "2025-02-01"},
      {2024, 3, 0, "2024-02-29"},
      {2023, 3, 0, "2023-02-28"},
      {2024, -12, 1, "2022-12-01"},
      {2024, -11, 5, "2023-01-05"},
      {2024, 25, 1, "2026-01-01"},
      {2024, 12, 32, "2025-01-01"},
      {2024, 1, -30, "2023-12-01"},
      {2000, 2, 29, "2000-02-29"},
      {1900, 2, 29, "1900-03-01"},
      {2100, 2, 29, "2100-03-01"},
      {2024, 1, 366, "2024-12-31"},
      {2023, 1, 366, "2024-01-01"},
      // Years 0 and below are 1900; years 1-99 land within 90 years before and 10 after now.
      {0, 5, 5, "1900-05-05"},
      {-3, 1, 1, "1900-01-01"},
      {35, 1, 1, "2035-01-01"},
      {36, 1, 1, "1936-01-01"},
      {99, 12, 31, "1999-12-31"},
      {1, 1, 1, "2001-01-01"},
      // The leap rule sees the two-digit year: year 1 has no 29 February, year 4 has.
      {1, 2, 29, "2001-03-01"},
      {4, 2, 29, "2004-02-29"},
      {9999, 12, 31, "9999-12-31"},
  };
  for (const auto& c : cases) {
    // The starting time of 13:14:15 shows that SetDate also clears the time of day.
    TMDate date = DateOf(2020, 7, 7, 13, 14, 15);
    date.SetDate(c.year, c.month, c.day);
    EXPECT_EQ(Stamp(date), std::string(c.expected) + " 00:00:00.000")
        << c.year << ", " << c.month << ", " << c.day;
  }
}

// A two-digit year lands between 90 years before the clock's year and 9 after it. With the clock
// at 2026 that is 1936 to 2035, so 35 gives 2035 and 36 gives 1936; at 2095 the year 4 runs on
// into 2104. The last row is the exception and gets the clock's own year.
TEST(MDateTest, TwoDigitYearsFollowTheClock) {
  const struct {
    Word now;
    Integer year;
    Integer expected;
  } cases[] = {
      {2026, 35, 2035}, {2026, 36, 1936}, {2026, 37, 1937}, {1950, 59, 1959},
      {1950, 60, 1860}, {2095, 4, 2104},  {2100, 9, 2109},  {2200, 5, 2200},  // no century fits: now
  };
  for (const auto& c : cases) {
    const PinnedClock clock(c.now, 6, 15);
    TMDate date;
    date.SetDate(c.year, 1, 1);
    EXPECT_EQ(date.GetYear(), c.expected) << "now " << c.now << ", year " << c.year;
  }
}

TEST(MDateTest, DaysAndMonthsRollLikeTheCalendar) {
  const PinnedClock clock(2026, 6, 15);
  TMDate date;
  // Day n lies n - 1 days from 1 January, so day 0 is 2023-12-31. The range reaches more than two
  // years each way and crosses both leap and common years.
  for (int day = -800; day <= 800; ++day) {
    date.SetDate(2024, 1, day);
    ASSERT_EQ(Ymd(date), YmdOf(Days(2024, 1, 1) + std::chrono::days(day - 1))) << "day " << day;
  }
  for (int month = -40; month <= 40; ++month) {
    date.SetDate(2024, month, 1);
    const std::chrono::year_month first =
        std::chrono::year(2024) / std::chrono::January + std::chrono::months(month - 1);
    ASSERT_EQ(Ymd(date), YmdOf(std::chrono::sys_days(first / 1))) << "month " << month;
  }
}

TEST(MDateTest, DatesThatCannotBeRaiseAConversionError) {
  const PinnedClock clock(2026, 6, 15);
  TMDate date;
  // Year 0 has a 29 February, the 1900 it becomes has none.
  EXPECT_THROW(date.SetDate(0, 2, 29), EConvertError);
  // Rollover can leave the calendar: month 13 of 9999 is January 10000, and so is 32 December.
  // Such a date raises the error instead of being clipped to the last valid day.
  EXPECT_THROW(date.SetDate(9999, 13, 1), EConvertError);
  EXPECT_THROW(date.SetDate(9999, 12, 32), EConvertError);
  EXPECT_THROW(date.SetDate(30000, 1, 1), EConvertError);
}

// Times do not roll over as dates do: one part out of range turns the whole time into midnight,
// and the date stays. 65546 is 65536 + 10 and would pass for hour 10 if it were cut to 16 bits
// before the check.
TEST(MDateTest, SetTimeTakesOnlyValidTimes) {
  const struct {
    Integer hour, minute, second, millisecond;
    const char* expected;
  } cases[] = {
      {10, 20, 30, 500, " 10:20:30.500"}, {23, 59, 59, 999, " 23:59:59.999"},
      {24, 0, 0, 0, " 00:00:00.000"},     {10, 60, 0, 0, " 00:00:00.000"},
      {-1, 0, 0, 0, " 00:00:00.000"},     {10, 0, 0, 1000, " 00:00:00.000"},
      {65546, 0, 0, 0, " 00:00:00.000"},
  };
  for (const auto& c : cases) {
    TMDate date = DateOf(2024, 3, 15, 8, 8, 8);
    date.SetTime(c.hour, c.minute, c.second, c.millisecond);
    EXPECT_EQ(Stamp(date), std::string("2024-03-15") + c.expected) << c.hour << ":" << c.minute;
  }
  // Before 1899-12-30 the value is negative; the time of day still counts forward.
  TMDate old = DateOf(1850, 1, 2);
  // Added to a negative whole day, 0.25 would read as 18:00 of the following day, so the fraction
  // has to be subtracted.
  old.SetTime(6, 0, 0, 0);
  EXPECT_EQ(Stamp(old), "1850-01-02 06:00:00.000");
}

// In these rows 1, 2 and 5 give 19xx, 3, 4, 7 and 8 give 20xx, and 9 and 0 give 18xx. Days the
// month lacks roll over as in SetDate, so 850230 becomes 2 March 1985.
TEST(MDateTest, SetFromRegiNumTakesTheCenturyFromTheEighthCharacter) {
  const PinnedClock clock(2026, 6, 15);
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"850101-1000000", "1985-01-01"}, {"850101-2000000", "1985-01-01"}, {"050101-3000000", "2005-01-01"},
      {"000229-4000000", "2000-02-29"}, {"100101-7000000", "2010-01-01"}, {"100101-8000000", "2010-01-01"},
      {"990101-9000000", "1899-01-01"}, {"850101-0000000", "1885-01-01"}, {"850101-5000000", "1985-01-01"},
      {"850101", "1985-01-01"},         {"8501011000000", "1885-01-01"},  // no hyphen: "0" is the 8th
      {"850230-1000000", "1985-03-02"},
  };
  for (const auto& c : cases) {
    TMDate date;
    date.SetFromRegiNum(c.text);
    EXPECT_EQ(Ymd(date), c.expected) << c.text;
  }
}

// Years, months and days are subtracted separately, then a negative day count borrows 30 from the
// months and a negative month count 12 from the years. From 2020-01-10 to 2026-01-09 the days are
// 9 - 10 + 30 = 29, the months 1 - 1 - 1 + 12 = 11 and the years 6 - 1 = 5. In the reversed pair
// only the years turn negative.
TEST(MDateTest, DiffYmdBorrowsThirtyDaysForAMonth) {
  const struct {
    TDateTime from, to;
    TYmdSpan expected;
  } cases[] = {
      {EncodeDate(2020, 1, 10), EncodeDate(2026, 1, 9), {5, 11, 29}},
      {EncodeDate(2024, 1, 31), EncodeDate(2024, 3, 1), {0, 1, 0}},
      {EncodeDate(2024, 2, 29), EncodeDate(2025, 2, 28), {0, 11, 29}},
      {EncodeDate(2024, 3, 15), EncodeDate(2024, 3, 15), {0, 0, 0}},
      {EncodeDate(2000, 12, 31), EncodeDate(2026, 1, 1), {25, 0, 0}},
      {EncodeDate(2026, 1, 10), EncodeDate(2026, 1, 9), {-1, 11, 29}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TMDate(c.to).DiffYmd(TMDate(c.from)), c.expected) << TMDate(c.from).GetYmdText();
}

// From two full years on, the text is a bare number; below that it counts months, and under one
// month days. The 23 months are one year and 11 months, 12 + 11. The 30 days are real calendar
// days, where the borrowing in DiffYmd would give 29 for the same pair.
TEST(MDateTest, AgeTextsInYearsMonthsOrDays) {
  const struct {
    TDateTime born, on;
    std::string expected;
  } cases[] = {
      {EncodeDate(2020, 1, 10), EncodeDate(2026, 1, 9), "5"},
      {EncodeDate(2024, 1, 9), EncodeDate(2026, 1, 9), "2"},
      {EncodeDate(2024, 1, 10), EncodeDate(2026, 1, 9), Cp949("23개월")},
      {EncodeDate(2025, 3, 10), EncodeDate(2026, 1, 9), Cp949("9개월")},
      {EncodeDate(2025, 1, 9), EncodeDate(2026, 1, 9), Cp949("12개월")},
      {EncodeDate(2025, 12, 10), EncodeDate(2026, 1, 9), Cp949("30일")},
      {EncodeDate(2026, 1, 1), EncodeDate(2026, 1, 9), Cp949("8일")},
      {EncodeDate(2026, 1, 9) + 0.75, EncodeDate(2026, 1, 9) + 0.25, Cp949("0일")},
      // Born after the day asked for: no age rather than a wrapped-around number.
      {EncodeDate(2026, 1, 10), EncodeDate(2026, 1, 9), ""},
      {EncodeDate(2030, 1, 1), EncodeDate(2026, 1, 9), ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TMDate(c.on).GetAgeText(TMDate(c.born)), c.expected) << TMDate(c.born).GetYmdText();
}

// The date at that time of day; before 1899-12-30 the fraction is negative.
TDateTime AtTime(TDateTime date, double time) { return date < 0 ? date - time : date + time; }

TEST(MDateTest, DaysBetweenCountsCalendarDaysEitherWay) {
  // The list has 1899-12-30, day zero of TDateTime, with dates on either side of it, and the days
  // around the end of February in 1900 and 2000. Each pair runs in both orders, so the sign has to
  // be dropped.
  const int dates[][3] = {{1850, 6, 1}, {1899, 12, 30}, {1900, 2, 28}, {1900, 3, 1},  {2000, 2, 28},
                          {2000, 3, 1}, {2024, 1, 31},  {2024, 3, 1},  {2026, 12, 14}};
  for (const auto& a : dates) {
    for (const auto& b : dates) {
      // The times 0.3 and 0.9 make even two values of the same day differ by 0.6, which must not
      // be rounded up to a day.
      const TMDate first(AtTime(EncodeDate(a[0], a[1], a[2]), 0.3));
      const TMDate second(AtTime(EncodeDate(b[0], b[1], b[2]), 0.9));
      const auto expected = (Days(b[0], b[1], b[2]) - Days(a[0], a[1], a[2])).count();
      EXPECT_EQ(first.DaysBetween(second), expected < 0 ? -expected : expected)
          << first.GetYmdText() << " .. " << second.GetYmdText();
    }
  }
}

TEST(MDateTest, ArithmeticRollsOver) {
  const PinnedClock clock(2026, 6, 15);
  TMDate date = DateOf(2024, 1, 31, 9, 30);
  // The month goes up and the day number stays, then rolls over: 31 February 2024 is two days past
  // the 29th, so 2 March. In 2023 it is three days past the 28th, so 3 March. The time of day is
  // lost.
  date.AddOneMonth();
  EXPECT_EQ(Stamp(date), "2024-03-02 00:00:00.000");
  date = DateOf(2023, 1, 31);
  date.AddOneMonth();
  EXPECT_EQ(Ymd(date), "2023-03-03");
  date = DateOf(2024, 2, 29);
  date.Add(1, 0, 0);
  EXPECT_EQ(Ymd(date), "2025-03-01");
  date = DateOf(2024, 12, 31);
  date.Add(0, 1, 1);
  EXPECT_EQ(Ymd(date), "2025-02-01");
  date = DateOf(2024, 3, 1);
  date.Subtract(0, 0, 1);
  EXPECT_EQ(Ymd(date), "2024-02-29");
  date = DateOf(2024, 1, 15);
  // 2024 - 1 is 2023, 1 - 13 is -12 and 15 - 15 is 0. Month -12 of 2023 is December 2021, and its
  // day 0 is 30 November.
  date.Subtract(1, 13, 15);
  EXPECT_EQ(Ymd(date), "2021-11-30");
  EXPECT_EQ(DateOf(2024, 2, 1).DaysInCurrentMonth(), 29);
  EXPECT_EQ(DateOf(1900, 2, 1).DaysInCurrentMonth(), 28);
  // A month outside 1 to 12 answers 30 and raises no error.
  EXPECT_EQ(TMDate::DaysInMonth(2024, 13), 30);
  EXPECT_EQ(TMDate::DaysInMonth(2024, 0), 30);
  // The leap rule takes year 0 as it stands, which is why SetDate(0, 2, 29) does not roll over to
  // March before the year becomes 1900.
  EXPECT_EQ(TMDate::DaysInMonth(0, 2), 29);
}

TEST(MDateTest, PartsReadAndRollOver) {
  const PinnedClock clock(2026, 6, 15);
  TMDate date = DateOf(2024, 3, 10, 10, 20, 30);
  EXPECT_EQ(date.GetPart(TMDate::dpYear), 2024);
  EXPECT_EQ(date.GetPart(TMDate::dpMonth), 3);
  EXPECT_EQ(date.GetPart(TMDate::dpDay), 10);
  EXPECT_EQ(date.GetPart(TMDate::dpHour), 10);
  EXPECT_EQ(date.GetPart(TMDate::dpMinute), 20);
  EXPECT_EQ(date.GetPart(TMDate::dpSecond), 30);
  EXPECT_EQ(date.GetPart(TMDate::dpMillisecond), 0);
  EXPECT_EQ(date.GetPart(7), 0);
  EXPECT_EQ(date.GetPart(-1), 0);

  const struct {
    Integer part, value;
    const char* expected;
  } cases[] = {
      {TMDate::dpDay, 0, "2024-02-29 10:20:30.000"},
      {TMDate::dpDay, 11, "2024-03-11 10:20:30.000"},
      {TMDate::dpMonth, 13, "2025-01-10 10:20:30.000"},
      {TMDate::dpMonth, 0, "2023-12-10 10:20:30.000"},
      {TMDate::dpYear, 26, "2026-03-10 10:20:30.000"},
      {TMDate::dpYear, 0, "1900-03-10 10:20:30.000"},
      {TMDate::dpHour, 23, "2024-03-10 23:20:30.000"},
      {TMDate::dpMillisecond, 5, "2024-03-10 10:20:30.005"},
      {TMDate::dpMinute, 70, "2024-03-10 00:00:00.000"},  // no valid time: midnight
      {7, 1, "2024-03-10 10:20:30.000"},
      {-1, 1, "2024-03-10 10:20:30.000"},
  };
  for (const auto& c : cases) {
    TMDate changed = date;
    // SetPart takes the value before the part, the other way round from the table. Changing the
    // year, month or day keeps the time, unlike SetDate, and an unknown part changes nothing.
    changed.SetPart(c.value, c.part);
    EXPECT_EQ(Stamp(changed), c.expected) << "part " << c.part << " = " << c.value;
  }
  date.SetDay(31);
  // The day is still 31 here, and 31 April rolls over to 1 May.
  date.SetMonth(4);
  EXPECT_EQ(Ymd(date), "2024-05-01");
  date.SetYear(2023);
  EXPECT_EQ(Ymd(date), "2023-05-01");
  EXPECT_EQ(date.GetYear() * 10000 + date.GetMonth() * 100 + date.GetDay(), 20230501);
  EXPECT_EQ(date.YearMonthNumber(), 202305);
}

TEST(MDateTest, TextsAndPartsOfTheValue) {
  TMDate date = DateOf(999, 1, 5, 7, 8, 9);
  EXPECT_EQ(date.GetYmdText(), "0999-01-05");
  EXPECT_EQ(date.GetYearText(), "0999");
  EXPECT_EQ(DateOf(2024, 3, 15, 10, 20, 30).GetDateText(), "2024-03-15");

  date = DateOf(2024, 3, 15, 10, 20, 30);
  EXPECT_EQ(date.GetDateOnly(), EncodeDate(2024, 3, 15));
  // Only the date of the argument counts here, and only the time in the SetTimePart call; the
  // other half of the value stays.
  date.SetDatePart(EncodeDateTime(2020, 2, 29, 1, 2, 3, 0));
  EXPECT_EQ(Stamp(date), "2020-02-29 10:20:30.000");
  date.SetTimePart(EncodeDateTime(2001, 1, 1, 4, 5, 6, 7));
  EXPECT_EQ(Stamp(date), "2020-02-29 04:05:06.007");
  // This date lies before 1899-12-30 and makes the value negative, so the fraction has to change
  // sign to still read 04:05:06.007.
  date.SetDatePart(EncodeDate(1850, 6, 1));
  EXPECT_EQ(Stamp(date), "1850-06-01 04:05:06.007");
  EXPECT_EQ(TMDate(date.GetDateOnly()).GetYmdText(), "1850-06-01");
}

TEST(MDateTest, CreatingADateSetsTheProcessFormats) {
  // A reference to the settings the whole process shares, spoiled first so that the formats
  // expected below cannot be leftovers.
  TFormatSettings& changed = FormatSettings();
  changed.ShortDateFormat = changed.LongDateFormat = "dd/mm/yy";
  changed.ShortTimeFormat = changed.LongTimeFormat = "h:nn";
  changed.ShortMonthNames.fill("?");
  const PinnedClock clock(2026, 6, 15, 9, 10, 11);
  const TMDate now;
  EXPECT_EQ(Stamp(now), "2026-06-15 09:10:11.000");
  const TFormatSettings& settings = FormatSettings();
  EXPECT_EQ(settings.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(settings.LongDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(settings.ShortTimeFormat, "hh:mm:ss");
  EXPECT_EQ(settings.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(settings.ShortMonthNames[0], "Jan");
  EXPECT_EQ(settings.ShortMonthNames[4], "May");
  EXPECT_EQ(settings.ShortMonthNames[11], "Dec");
  EXPECT_EQ(now.GetDateText(), "2026-06-15");
}

// A run of digits is split by its length. In these rows six digits are yymmdd if the middle pair
// can be a month, else yyyymm: 200315 is 15 March 2020, but 202403 has no month 24 and becomes
// March 2024. 2024315 splits into 2024, 3 and 15, and 1234 into 12, 3 and 4. A missing month or
// day counts as 1, and text without a time ends at midnight.
TEST(MDateTest, ParseTextReadsWhatClerksType) {
  const PinnedClock clock(2026, 6, 15);
  const struct {
    std::string text;
    const char* expected;
  } cases[] = {
      {"20240315", "2024-03-15 00:00:00.000"},
      {"240315", "2024-03-15 00:00:00.000"},
      {"1234", "2012-03-04 00:00:00.000"},
      {"", "1900-01-01 00:00:00.000"},
      {"2024", "2024-01-01 00:00:00.000"},
      {"202403", "2024-03-01 00:00:00.000"},
      // Six digits that make a date are yymmdd, even when they begin like a nearby year.
      {"200315", "2020-03-15 00:00:00.000"},
      {"201231", "2020-12-31 00:00:00.000"},
      {"199912", "1999-12-01 00:00:00.000"},
      {"19000101", "1900-01-01 00:00:00.000"},
      {"99991231", "9999-12-31 00:00:00.000"},
      {"2024315", "2024-03-15 00:00:00.000"},
      {"12", "2012-01-01 00:00:00.000"},
      {"000000", "2001-01-01 00:00:00.000"},
      {"240230", "2024-03-01 00:00:00.000"},
      {Cp949("2024년 3월 15일"), "2024-03-15 00:00:00.000"},
      {"2024-03-15 10:20:30", "2024-03-15 10:20:30.000"},
      {"2024.3.5", "2024-03-05 00:00:00.000"},
      {"2024/315", "2024-03-15 00:00:00.000"},
      {"24-3-5", "2024-03-05 00:00:00.000"},
      {"2024-02-30", "2024-03-01 00:00:00.000"},
      {"2024-03-15T10:20", "2024-03-15 10:20:00.000"},
      {"2024-3-5 10:20", "2024-03-05 10:20:00.000"},
      {"2024-3-5 7:8", "2024-03-05 07:08:00.000"},
      {"2024-3-5\t10:20", "2024-03-05 10:20:00.000"},
      {"2024-3-5x 7:8", "2024-03-05 07:08:00.000"},
  };
  for (const auto& c : cases) {
    TMDate date = DateOf(2000, 1, 1, 1, 1, 1);
    date.ParseText(c.text);
    EXPECT_EQ(Stamp(date), c.expected) << AnsiToUtf8(c.text);
  }
  // A run of digits too long for any date ends past the calendar, not in an overflow.
  TMDate date;
  EXPECT_THROW(date.ParseText("2024-03-99999999999999"), EConvertError);
  EXPECT_THROW(date.ParseText("99999999999999-1-1"), EConvertError);
}

// Whatever is typed gives a date, or the conversion error of a date past the calendar.
TEST(MDateTest, AnyTypedTextGivesADateOrAConversionError) {
  const PinnedClock clock(2026, 6, 15);
  const std::string pieces[] = {"0", "1", "2", "9", "99", "-", ".", "/", ":", " ", "x", Cp949("년")};
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(1087);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 16);
    for (int i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
    for (const bool fromText : {false, true}) {
      TMDate date(EncodeDate(2000, 1, 1));
      try {
        fromText ? date.SetFromText(text) : date.ParseText(text);
      } catch (const EConvertError&) {
        // The conversion error is the one failure accepted; another exception type fails the test.
        // This goes on to the next reader only, and the time check below still runs for the same
        // text.
        continue;
      }
      EXPECT_TRUE(date.GetYear() >= 1 && date.GetYear() <= 9999) << AnsiToUtf8(text);
      if (fromText) EXPECT_EQ(date.GetDateOnly(), date.Value()) << AnsiToUtf8(text);
    }
    TMDate time(EncodeDate(2000, 1, 1));
    EXPECT_NO_THROW(time.SetTimeFromText(text)) << AnsiToUtf8(text);
    EXPECT_EQ(time.GetYmdText(), "2000-01-01") << AnsiToUtf8(text);
  }
}

// Digits after the point are a decimal fraction: .5 is 500 ms and .25 is 250 ms. A fourth digit
// makes the whole time invalid and so midnight, as hour 25 does. What follows the fraction is
// ignored, as in 10:20:30.5:99.
TEST(MDateTest, SetTimeFromTextReadsFractions) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"10:20:30.5", "10:20:30.500"},
      {"10:20:30.25", "10:20:30.250"},
      {"10:20:30.123", "10:20:30.123"},
      {"10:20", "10:20:00.000"},
      {"", "00:00:00.000"},
      {" 7:08", "07:08:00.000"},
      {"25:00", "00:00:00.000"},
      {"10:20:30.1234", "00:00:00.000"},
      {"10:20:30.5:99", "10:20:30.500"},
  };
  for (const auto& c : cases) {
    TMDate date = DateOf(2024, 3, 15, 1, 2, 3);
    date.SetTimeFromText(c.text);
    EXPECT_EQ(Stamp(date), std::string("2024-03-15 ") + c.expected) << c.text;
  }
}

// Unlike ParseText, SetFromText keeps no time, so "2024-03-15 10:20" ends at midnight. A day the
// month lacks is still accepted and rolls over: 2024-02-30 becomes 1 March.
TEST(MDateTest, SetFromTextUsesTheDateFormatThenTheForgivingReader) {
  const PinnedClock clock(2026, 6, 15);
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"2024-03-15", "2024-03-15 00:00:00.000"},       {"20240315", "2024-03-15 00:00:00.000"},
      {"2024-03-15 10:20", "2024-03-15 00:00:00.000"}, {"2024-02-30", "2024-03-01 00:00:00.000"},
      {"240315", "2024-03-15 00:00:00.000"},           {"2024.03.15", "2024-03-15 00:00:00.000"},
  };
  for (const auto& c : cases) {
    TMDate date = DateOf(2000, 1, 1, 1, 1, 1);
    date.SetFromText(c.text);
    EXPECT_EQ(Stamp(date), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace halvoy
