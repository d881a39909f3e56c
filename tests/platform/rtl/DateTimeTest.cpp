// Calendar arithmetic, checked against PostgreSQL's proleptic Gregorian dates.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/support/DateOracle.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

// Checks conversions between TDateTime values, calendar fields and time stamps, from broad sweeps
// down to single edge values. Two tests read expected dates from PostgreSQL and one walks the
// std::chrono calendar; the others compare with literal values or the C library clock. Three
// numberings of a day meet here: TDateTime counts from 1899-12-30 as 0, the day number counts from
// 0001-01-01 as 1, and DateDelta is the distance between them. Below zero the fraction of a
// TDateTime still counts forward as time of day, a rule that returns in the decoding, time stamp,
// month and replacement tests. The tests share no state, so their order does not matter.
struct Ymd {
  Word y, m, d;
};

// Turns the three output parameters of DecodeDate into one value, so that a result can be held and
// compared as a whole.
Ymd Decoded(TDateTime dt) {
  Ymd r{};
  DecodeDate(dt, r.y, r.m, r.d);
  return r;
}

// Every 37th day of 0001-01-01..9999-12-31 and every day around the edges and the leap days
// that matter: the year count starts, 1900 (no leap day), 1600 and 2000 (leap days), the last
// days of a four-year and of a 400-year cycle, the day-count origin and the end of the range.
TEST(DateTimeOracle, DecodeEncodeAndWeekdayAgreeWithPostgres) {
  HALVOY_REQUIRE_PG();
  // Here t is the one-based day number, hence the t - 1 added to 0001-01-01. UNION drops days that
  // fall in more than one series, so a day is checked once.
  const auto rows = test::PsqlRows(
      "SELECT t, extract(year FROM d)::int, extract(month FROM d)::int, extract(day FROM d)::int, "
      "extract(dow FROM d)::int FROM (SELECT t, DATE '0001-01-01' + (t - 1) AS d FROM ("
      "SELECT generate_series(1, 3652059, 37) AS t UNION "
      "SELECT generate_series(1, 800) UNION "
      "SELECT generate_series(DATE '1899-11-25' - DATE '0001-01-01' + 1, DATE '1900-03-05' - DATE "
      "'0001-01-01' + 1) UNION "
      "SELECT generate_series(DATE '2000-02-25' - DATE '0001-01-01' + 1, DATE '2000-03-05' - DATE "
      "'0001-01-01' + 1) UNION "
      "SELECT generate_series(DATE '1600-02-25' - DATE '0001-01-01' + 1, DATE '1600-03-05' - DATE "
      "'0001-01-01' + 1) UNION "
      "SELECT generate_series(DATE '1996-12-25' - DATE '0001-01-01' + 1, DATE '1997-01-05' - DATE "
      "'0001-01-01' + 1) UNION "
      "SELECT generate_series(DATE '2000-12-25' - DATE '0001-01-01' + 1, DATE '2001-01-05' - DATE "
      "'0001-01-01' + 1) UNION "
      "SELECT generate_series(3651900, 3652059)) s) u ORDER BY t");
  // The series with step 37 gives 98705 rows by itself, so this bound also shows that the dense
  // ranges arrived. Without it an empty result would skip the loop and pass.
  ASSERT_GT(rows.size(), 99000u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 5u);
    const Integer t = std::stoi(row[0]);
    const Word y = static_cast<Word>(std::stoi(row[1]));
    const Word m = static_cast<Word>(std::stoi(row[2]));
    const Word d = static_cast<Word>(std::stoi(row[3]));
    // PostgreSQL numbers Sunday to Saturday 0 to 6, while the tested functions use 1 to 7.
    const Word dow = static_cast<Word>(std::stoi(row[4]) + 1);
    // Day number 693594 becomes 0, which is 1899-12-30, and day number 1 becomes -693593.
    const TDateTime day = t - DateDelta;
    SCOPED_TRACE("day " + row[0]);
    EXPECT_EQ(EncodeDate(y, m, d), day);
    // The time of day never moves the date, on either side of the origin.
    const TDateTime withTime = day >= 0 ? day + 0.75 : day - 0.75;
    // For day -1 the second value is -1.75, whose whole part is still -1. Adding the time instead
    // would give -0.25, which belongs to day 0.
    for (TDateTime v : {day, withTime}) {
      Word yy, mm, dd, ww;
      EXPECT_EQ(DecodeDateFully(v, yy, mm, dd, ww), IsLeapYear(y));
      EXPECT_EQ(yy, y);
      EXPECT_EQ(mm, m);
      EXPECT_EQ(dd, d);
      EXPECT_EQ(ww, dow);
      EXPECT_EQ(DayOfWeek(v), dow);
    }
    // The Date of a time stamp is the one-based day number itself, so it must equal t without any
    // shift.
    EXPECT_EQ(DateTimeToTimeStamp(withTime).Date, t);
  }
}

TEST(DateTimeOracle, LeapYearsAndFebruaryAgreeWithPostgres) {
  HALVOY_REQUIRE_PG();
  // The day before 1 March is the last of February, so the query yields 28 or 29 without stating a
  // leap year rule of its own.
  const auto rows = test::PsqlRows(
      "SELECT y, extract(day FROM make_date(y, 3, 1) - 1)::int FROM generate_series(1, 9999) y");
  ASSERT_EQ(rows.size(), 9999u);
  for (const auto& row : rows) {
    const Word y = static_cast<Word>(std::stoi(row[0]));
    const Word february = static_cast<Word>(std::stoi(row[1]));
    SCOPED_TRACE("year " + row[0]);
    EXPECT_EQ(IsLeapYear(y), february == 29);
    EXPECT_EQ(DaysInAMonth(y, 2), february);
    EXPECT_EQ(DaysInMonth(EncodeDate(y, 2, 1)), february);
    // The 29th must be accepted in leap years only, and the 30th in no year.
    TDateTime v;
    EXPECT_EQ(TryEncodeDate(y, 2, 29, v), february == 29);
    EXPECT_FALSE(TryEncodeDate(y, 2, 30, v));
  }
}

// Every day of years 1..32767 (as far as the standard library's calendar goes) decodes as that
// calendar gives it; past it, up to the largest day number, a day decodes as the day whole
// 400-year cycles (146097 days, whole weeks) before it, the year counted on and wrapped in a Word.
TEST(DateTime, EveryDayNumberDecodesAsTheCivilCalendar) {
  using namespace std::chrono;
  // Day 1 is 0001-01-01.
  constexpr Integer kDayOne = -719162;
  // The chrono count starts at 1970-01-01 as 0, so subtracting kDayOne and adding 1 gives the day
  // number: 1970-01-01 itself is 0 + 719162 + 1 = 719163.
  const Integer last = sys_days(year(32767) / December / 31).time_since_epoch().count() - kDayOne + 1;
  Integer wrong = 0;
  for (Integer t = 1; t <= last; ++t) {
    const year_month_day ymd{sys_days(days(t - 1 + kDayOne))};
    const weekday dow{sys_days(days(t - 1 + kDayOne))};
    Word y, m, d, w;
    const bool leap = DecodeDayNumber(t, y, m, d, w);
    // A plain comparison with a counter limits the output of this loop of about twelve million
    // days: the first five mismatches are printed, and the total is checked after the loop.
    if (y != static_cast<int>(ymd.year()) || m != static_cast<unsigned>(ymd.month()) ||
        d != static_cast<unsigned>(ymd.day()) || w != dow.c_encoding() + 1 || leap != ymd.year().is_leap()) {
      if (++wrong <= 5)
        ADD_FAILURE() << "day " << t << " decodes as " << y << '-' << m << '-' << d << " dow " << w;
    }
  }
  EXPECT_EQ(wrong, 0);
  constexpr Integer kCycle = 146097;
  // 23936166 is the last day of year 65535, the largest a Word holds. The next day starts year
  // 65536, which wraps to 0.
  for (const Integer t : {last + 1, 20000000, 23936166, 23936167, 100000007, 1000000000,
                          std::numeric_limits<Integer>::max() - 1, std::numeric_limits<Integer>::max()}) {
    // Dividing t - 1 keeps the reduced day within 1..146097. With t / kCycle, a multiple of 146097
    // would reduce to 0, which decodes as zeros. For 23936166 there are 163 cycles, leaving day
    // 122355 in year 335, and 335 + 163 * 400 = 65535.
    const Integer cycles = (t - 1) / kCycle;
    Word y, m, d, w, y0, m0, d0, w0;
    const bool leap = DecodeDayNumber(t, y, m, d, w);
    const bool leap0 = DecodeDayNumber(t - cycles * kCycle, y0, m0, d0, w0);
    SCOPED_TRACE("day " + std::to_string(t));
    EXPECT_EQ(y, static_cast<Word>(y0 + cycles * 400));
    EXPECT_EQ((std::array<Word, 3>{m, d, w}), (std::array<Word, 3>{m0, d0, w0}));
    EXPECT_EQ(leap, leap0);
  }
  // Starting from ones shows that the zeros are written by the call and were not there before it.
  Word y = 1, m = 1, d = 1, w = 1;
  EXPECT_FALSE(DecodeDayNumber(0, y, m, d, w));
  EXPECT_EQ((std::array<Word, 4>{y, m, d, w}), (std::array<Word, 4>{0, 0, 0, 0}));
  EXPECT_FALSE(DecodeDayNumber(std::numeric_limits<Integer>::min(), y, m, d, w));
}

TEST(DateTime, MonthLengths) {
  const Word lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (Word m = 1; m <= 12; ++m) {
    EXPECT_EQ(DaysInAMonth(2023, m), lengths[m - 1]);
    EXPECT_EQ(DaysInAMonth(2024, m), m == 2 ? 29 : lengths[m - 1]);
  }
  // Months outside 1..12 give a length of 0 and raise nothing.
  EXPECT_EQ(DaysInAMonth(2024, 0), 0);
  EXPECT_EQ(DaysInAMonth(2024, 13), 0);
}

// Rows are filled by position, in the order of DecodeDateTime's outputs. The last field counts
// weekdays from 1 for Sunday to 7 for Saturday.
struct KnownValue {
  TDateTime value;
  Word y, m, d, h, n, s, ms;
  Word dow;
};

TEST(DateTime, KnownValuesDecodeAsTheRtlDoes) {
  const KnownValue cases[] = {
      {0, 1899, 12, 30, 0, 0, 0, 0, 7},
      {-1.25, 1899, 12, 29, 6, 0, 0, 0, 6},  // the fraction is the time of day, counted forward
      {-0.5, 1899, 12, 30, 12, 0, 0, 0, 7},  // the same moment as 0.5
      {0.5, 1899, 12, 30, 12, 0, 0, 0, 7},
      {1.75, 1899, 12, 31, 18, 0, 0, 0, 1},
      {-693593, 1, 1, 1, 0, 0, 0, 0, 2},
      {-657434, 100, 1, 1, 0, 0, 0, 0, 6},
      {45292, 2024, 1, 1, 0, 0, 0, 0, 2},
      {2958465.99999, 9999, 12, 31, 23, 59, 59, 136, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Word y, m, d, h, n, s, ms;
    DecodeDateTime(c.value, y, m, d, h, n, s, ms);
    // Comparing arrays shows the seven fields together when one of them is wrong.
    EXPECT_EQ((std::array<Word, 7>{y, m, d, h, n, s, ms}),
              (std::array<Word, 7>{c.y, c.m, c.d, c.h, c.n, c.s, c.ms}));
    EXPECT_EQ(DayOfWeek(c.value), c.dow);
  }
  // 2958465.99999 days is 23:59:59.136 of the last day.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  // Both values are exact in binary, so plain equality is enough. The time is added to day 1 here
  // but subtracted from day -1 in the check before.
  EXPECT_EQ(EncodeDateTime(1899, 12, 31, 18, 0, 0, 0), 1.75);
}

TEST(DateTime, DatesBeforeTheFirstYearDecodeAsZeros) {
  Word y = 1, m = 1, d = 1, w = 1;
  // -693593 is day number 1, so this value is day number 0, the first one refused.
  EXPECT_FALSE(DecodeDateFully(-693594, y, m, d, w));
  EXPECT_EQ((std::array<Word, 4>{y, m, d, w}), (std::array<Word, 4>{0, 0, 0, 0}));
  // DayOfWeek has no zero result for such early days. The remainder of a negative number is
  // negative in C++, so the range is worth checking below day 1.
  EXPECT_GE(DayOfWeek(-700000), 1);
  EXPECT_LE(DayOfWeek(-700000), 7);
}

TEST(DateTime, TimeStampsFollowTheNegativeFractionRule) {
  // This struct lists the date first, while the braces of TTimeStamp below take the time first.
  struct Case {
    TDateTime value;
    Integer date, time;
  };
  // For -1.25 the whole part gives 693594 - 1 = 693593, and the fraction gives 0.25 * 86400000 =
  // 21600000.
  const Case cases[] = {
      {0, 693594, 0},
      {0.5, 693594, 43200000},
      {-0.5, 693594, 43200000},
      {-1.25, 693593, 21600000},
      {-693593, 1, 0},
      {1.0 / 86400000 * 1234, 693594, 1234},
      {2958465.99999, 3652059, 86399136},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const TTimeStamp ts = DateTimeToTimeStamp(c.value);
    EXPECT_EQ(ts.Date, c.date);
    EXPECT_EQ(ts.Time, c.time);
    EXPECT_EQ(MSecsToTimeStamp(TimeStampToMSecs(ts)), ts);
  }
  EXPECT_EQ(TimeStampToDateTime({43200000, 693594}), 0.5);
  EXPECT_EQ(TimeStampToDateTime({21600000, 693593}), -1.25);
  EXPECT_EQ(TimeStampToDateTime({0, 1}), -693593);
  EXPECT_EQ(TimeStampToMSecs({43200000, 693594}), 693594.0 * 86400000 + 43200000);
  // A fractional millisecond count is rounded half to even.
  EXPECT_EQ(MSecsToTimeStamp(86400000.5), (TTimeStamp{0, 1}));
  // The two halves work as a pair: truncation would pass the first check and rounding halves up
  // would pass this one, but only half to even passes both.
  EXPECT_EQ(MSecsToTimeStamp(86400001.5), (TTimeStamp{2, 1}));
}

TEST(DateTime, InvalidTimeStampsAndValuesRaise) {
  try {
    // Dates start at 1, so 0 is refused even with a valid time. The message puts the date before
    // the time.
    TimeStampToDateTime({43200000, 0});
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'0.43200000' is not a valid timestamp");
  }
  EXPECT_THROW(TimeStampToDateTime({-1, 693594}), EConvertError);
  EXPECT_THROW(DateTimeToTimeStamp(std::nan("")), EInvalidOp);
  EXPECT_THROW(DateTimeToTimeStamp(HUGE_VAL), EInvalidOp);
  // 1e11 days are 8.64e18 milliseconds, which still fit Int64, so the failure comes later, at the
  // day count. 1e13 days already fail at the milliseconds, hence the other exception type.
  EXPECT_THROW(DateTimeToTimeStamp(1e11), EIntOverflow);  // the day count leaves Integer
  EXPECT_THROW(DateTimeToTimeStamp(1e13), EInvalidOp);    // the milliseconds leave Int64
  // 1e18 milliseconds are about 1.16e10 days, more than an Integer holds.
  EXPECT_THROW(MSecsToTimeStamp(1e18), EIntOverflow);
}

TEST(DateTime, EncodeRefusesWhatIsNoDateOrTime) {
  struct DateCase {
    Word y, m, d;
    bool ok;
  };
  // Years run from 1 to 9999. 1900 and 2000 cover both sides of the century rule for 29 February.
  const DateCase dates[] = {{1, 1, 1, true},      {9999, 12, 31, true}, {0, 1, 1, false},
                            {10000, 1, 1, false}, {2024, 0, 1, false},  {2024, 13, 1, false},
                            {2024, 1, 0, false},  {2024, 4, 31, false}, {2024, 2, 29, true},
                            {2023, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true}};
  for (const auto& c : dates) {
    TDateTime v;
    EXPECT_EQ(TryEncodeDate(c.y, c.m, c.d, v), c.ok) << c.y << "-" << c.m << "-" << c.d;
  }
  struct TimeCase {
    Word h, n, s, ms;
    bool ok;
  };
  // Each refused row puts one field just past its largest value, so a missing check on a single
  // field shows up.
  const TimeCase times[] = {{23, 59, 59, 999, true}, {24, 0, 0, 0, false},   {0, 60, 0, 0, false},
                            {0, 0, 60, 0, false},    {0, 0, 0, 1000, false}, {0, 0, 0, 0, true}};
  for (const auto& c : times) {
    TDateTime v;
    EXPECT_EQ(TryEncodeTime(c.h, c.n, c.s, c.ms, v), c.ok) << c.h << ":" << c.n << ":" << c.s << "." << c.ms;
  }
  TDateTime v;
  ASSERT_TRUE(TryEncodeTime(18, 0, 0, 0, v));
  EXPECT_EQ(v, 0.75);

  // The Try functions report failure by their result, while the plain ones raise. The exact texts
  // are compared, so a change of wording fails here.
  try {
    EncodeDate(2023, 2, 29);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid argument to date encode");
  }
  try {
    EncodeTime(24, 0, 0, 0);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid argument to time encode");
  }
  try {
    EncodeDateTime(2023, 2, 29, 1, 2, 3, 4);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    // EncodeDateTime names the whole value, without zero padding, and not just the date part that
    // failed.
    EXPECT_STREQ(e.what(), "'2023-2-29 1:2:3.4' is not a valid date and time");
  }
}

TEST(DateTime, IncMonthClampsTheDayAndKeepsTheTime) {
  struct Case {
    Ymd from;
    Integer months;
    Ymd to;
  };
  // Month steps carry across years in both directions: 25 months back from January 2024 is
  // December 2021. The day is clamped only when the target month is shorter, as with 31 December
  // plus 14 months.
  const Case cases[] = {
      {{2024, 1, 31}, 1, {2024, 2, 29}},    {{2023, 1, 31}, 1, {2023, 2, 28}},
      {{2024, 3, 31}, -1, {2024, 2, 29}},   {{2024, 5, 15}, 12, {2025, 5, 15}},
      {{2024, 5, 15}, -13, {2023, 4, 15}},  {{2024, 12, 15}, 1, {2025, 1, 15}},
      {{2024, 1, 15}, -1, {2023, 12, 15}},  {{2024, 1, 15}, -12, {2023, 1, 15}},
      {{2024, 1, 15}, -25, {2021, 12, 15}}, {{2024, 6, 15}, 0, {2024, 6, 15}},
      {{2024, 11, 30}, 3, {2025, 2, 28}},   {{2024, 12, 31}, 14, {2026, 2, 28}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from.y) + "-" + std::to_string(c.from.m) + "-" + std::to_string(c.from.d) +
                 " + " + std::to_string(c.months));
    // 0.5625 is 9/16 of a day, 13:30, and exact in binary. Adding it is right because these dates
    // lie after the origin.
    const TDateTime from = EncodeDate(c.from.y, c.from.m, c.from.d) + 0.5625;
    const TDateTime to = IncMonth(from, c.months);
    const Ymd got = Decoded(to);
    EXPECT_EQ((std::array<Word, 3>{got.y, got.m, got.d}), (std::array<Word, 3>{c.to.y, c.to.m, c.to.d}));
    EXPECT_DOUBLE_EQ(to - std::trunc(to), 0.5625);
    // IncAMonth changes its arguments in place, so it gets copies and must reach the same date as
    // IncMonth.
    Word y = c.from.y, m = c.from.m, d = c.from.d;
    IncAMonth(y, m, d, c.months);
    EXPECT_EQ((std::array<Word, 3>{y, m, d}), (std::array<Word, 3>{c.to.y, c.to.m, c.to.d}));
  }
  // Across the origin the time stays the time of day.
  EXPECT_DOUBLE_EQ(IncMonth(-1.25, 1), EncodeDate(1900, 1, 29) + 0.25);
  // 1899-12-15 is day -15, so 6:00 on it is -15.25. Adding the quarter would give -14.75, which is
  // 18:00 on the 16th.
  EXPECT_DOUBLE_EQ(IncMonth(EncodeDate(1900, 1, 15) + 0.25, -1), EncodeDate(1899, 12, 15) - 0.25);
  // The result would fall in year 10000, past the last year that can be encoded.
  EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
}

TEST(DateTime, ReplaceTimeAndDateKeepTheNegativeFractionRule) {
  TDateTime v = -1.25;
  ReplaceTime(v, 0.75);
  EXPECT_EQ(v, -1.75);
  v = 5.25;
  // Only the size of the fraction counts: -3.5 supplies 0.5, and its whole part is ignored.
  ReplaceTime(v, -3.5);
  EXPECT_EQ(v, 5.5);
  v = 5.25;
  // The new date is -3 and the old time 0.25 is kept, so the fraction changes sign along with the
  // day.
  ReplaceDate(v, -3.5);
  EXPECT_EQ(v, -3.25);
}

TEST(DateTime, NowIsTheLocalTimeOfTheCLibrary) {
  const TDateTime now = Now();
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The C library counts years from 1900 and months from 0. A leap second is lowered to 59 because
  // EncodeTime refuses 60.
  const TDateTime expected = EncodeDate(static_cast<Word>(tm.tm_year + 1900),
                                        static_cast<Word>(tm.tm_mon + 1), static_cast<Word>(tm.tm_mday)) +
                             EncodeTime(static_cast<Word>(tm.tm_hour), static_cast<Word>(tm.tm_min),
                                        static_cast<Word>(tm.tm_sec > 59 ? 59 : tm.tm_sec), 0);
  // The clock is read twice and the expected value has no milliseconds, so a few seconds of
  // difference are allowed.
  EXPECT_NEAR(now, expected, 5.0 / SecsPerDay);
  // Midnight may pass between the calls, so one day of difference is accepted. The year check
  // below allows one for the same reason.
  EXPECT_NEAR(Date(), std::trunc(now), 1.0);
  EXPECT_EQ(Date(), std::trunc(Date()));
  EXPECT_GE(Time(), 0.0);
  EXPECT_LT(Time(), 1.0);
  EXPECT_NEAR(CurrentYear(), tm.tm_year + 1900, 1);
}

}  // namespace
}  // namespace halvoy
