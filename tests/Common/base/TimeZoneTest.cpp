// Local time and UTC against the C library's zone rules, switched through TZ.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Common/base/DalFunctions.h"
#include "platform/rtl/DateTime.h"
#include "tests/support/ZoneTest.h"

namespace halvoy {
namespace {

constexpr double kUnixEpoch = 25569;  // 1970-01-01 as a date-time

TDateTime DateTimeOfSeconds(long long s) {
  const long long days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  const double date = kUnixEpoch + static_cast<double>(days);
  const double time = static_cast<double>(s - days * 86400) / 86400;
  return date >= 0 ? date + time : date - time;
}

long COffset(std::time_t t) {
  std::tm lt{};
  localtime_r(&t, &lt);
  return lt.tm_gmtoff;
}

std::time_t UtcSeconds(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  return timegm(&t);
}

class TimeZoneTest : public test::ZoneSwitchTest {
 protected:
  // Moments every step seconds through the years, and every 15 minutes for a day on either
  // side of each change of the C library's offset.
  static std::vector<std::time_t> Moments(int firstYear, int lastYear, std::time_t step) {
    std::vector<std::time_t> result;
    const std::time_t from = UtcSeconds(firstYear, 1, 1), to = UtcSeconds(lastYear + 1, 1, 1);
    for (std::time_t t = from; t < to; t += step) {
      result.push_back(t);
      if (COffset(t) != COffset(t + step))
        for (std::time_t u = t - 86400; u <= t + step + 86400; u += 900) result.push_back(u);
    }
    return result;
  }
};

struct RecordCase {
  const char* zone;
  LongInt bias, daylightBias;
  Word dMonth, dDay, dHour;  // daylight start: month, occurrence (5 = last), hour (Sunday)
  Word sMonth, sDay, sHour;  // standard start
};
// Shown by its zone: gtest's byte dump of the case would read the struct's padding.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.zone; }

class TimeZoneRecord : public TimeZoneTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(TimeZoneRecord, FromTheZoneRules) {
  const RecordCase& c = GetParam();
  UseZone(c.zone);
  const TTimeZoneInformation& tz = TimeZoneInformation();
  EXPECT_EQ(tz.Bias, c.bias);
  EXPECT_EQ(tz.DaylightDate.wMonth, c.dMonth);
  if (c.dMonth == 0) return;
  EXPECT_EQ(tz.DaylightBias, c.daylightBias);
  EXPECT_EQ(tz.DaylightDate.wDayOfWeek, 0);
  EXPECT_EQ(tz.DaylightDate.wDay, c.dDay);
  EXPECT_EQ(tz.DaylightDate.wHour, c.dHour);
  EXPECT_EQ(tz.StandardDate.wMonth, c.sMonth);
  EXPECT_EQ(tz.StandardDate.wDayOfWeek, 0);
  EXPECT_EQ(tz.StandardDate.wDay, c.sDay);
  EXPECT_EQ(tz.StandardDate.wHour, c.sHour);
}

INSTANTIATE_TEST_SUITE_P(TimeZone, TimeZoneRecord,
                         ::testing::Values(RecordCase{"America/New_York", 300, -60, 3, 2, 2, 11, 1, 2},
                                           RecordCase{"Australia/Sydney", -600, -60, 10, 1, 2, 4, 1, 3},
                                           RecordCase{"Europe/London", 0, -60, 3, 5, 1, 10, 5, 2},
                                           RecordCase{"Asia/Seoul", -540, 0, 0, 0, 0, 0, 0, 0},
                                           RecordCase{"UTC", 0, 0, 0, 0, 0, 0, 0, 0}));

class TimeZoneOracle : public TimeZoneTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TimeZoneOracle, UtcOffsetAndLocalTimeAsTheCLibrary) {
  UseZone(GetParam());
  for (const std::time_t t : Moments(2010, 2035, 6 * 3600)) {
    const TDateTime utc = DateTimeOfSeconds(t);
    ASSERT_EQ(UtcTimeZoneOffset(true, utc), COffset(t)) << GetParam() << " at " << t;
    const TDateTime local = UtcToLocalDateTime(true, utc);
    ASSERT_NEAR(local, DateTimeOfSeconds(t + COffset(t)), 1e-8) << GetParam() << " at " << t;
  }
}

// A local time that two UTC moments share (the hour repeated when the clocks go back) counts
// as daylight time; one that no UTC moment has (the hour skipped) as standard time.
TEST_P(TimeZoneOracle, LocalOffsetAsTheCLibrary) {
  UseZone(GetParam());
  const TTimeZoneInformation& tz = TimeZoneInformation();
  const long standard = -tz.Bias * 60L, daylight = -(tz.Bias + tz.DaylightBias) * 60L;
  for (const std::time_t t : Moments(2010, 2035, 6 * 3600)) {
    const long offset = COffset(t);
    const long other = offset == standard ? daylight : standard;
    const std::time_t wall = t + offset;
    const bool repeated = other != offset && COffset(wall - other) == other;
    const long expected = repeated ? daylight : offset;
    ASSERT_EQ(LocalTimeZoneOffset(true, DateTimeOfSeconds(wall)), expected) << GetParam() << " at " << t;
  }
}

TEST_P(TimeZoneOracle, WithoutDaylightOnlyTheBias) {
  UseZone(GetParam());
  const Integer bias = TimeZoneInformation().Bias;
  for (const std::time_t t : Moments(2024, 2024, 7 * 3600)) {
    const TDateTime moment = DateTimeOfSeconds(t);
    ASSERT_EQ(UtcTimeZoneOffset(false, moment), -bias * 60);
    ASSERT_EQ(LocalTimeZoneOffset(false, moment), -bias * 60);
  }
}

TEST_P(TimeZoneOracle, CurrentOffsetInMinutes) {
  UseZone(GetParam());
  EXPECT_EQ(GetUtcOffsetMinutes(), COffset(std::time(nullptr)) / 60);
}

INSTANTIATE_TEST_SUITE_P(TimeZone, TimeZoneOracle,
                         ::testing::Values("America/New_York", "Australia/Sydney", "Europe/London",
                                           "Europe/Dublin", "Asia/Seoul", "UTC"));

TEST_F(TimeZoneTest, TimeZoneWithoutDaylightRuleKeepsOneOffset) {
  UseZone("Asia/Seoul");
  TDateTime start = 0, end = 0;
  GetDaylightBounds(2024, start, end, true);
  EXPECT_TRUE(std::isnan(start));
  EXPECT_TRUE(std::isnan(end));
  for (const TDateTime moment : {-700000.0, -1.25, 0.0, 45000.5, 2958465.9})
    EXPECT_EQ(UtcTimeZoneOffset(true, moment), 32400) << moment;
}

TEST_F(TimeZoneTest, TimeZoneSouthernSummerOnNewYearsDay) {
  UseZone("Australia/Sydney");
  EXPECT_EQ(UtcTimeZoneOffset(true, EncodeDate(2025, 1, 1)), 11 * 3600);
  EXPECT_EQ(LocalTimeZoneOffset(true, EncodeDate(2025, 1, 1)), 11 * 3600);
  EXPECT_EQ(UtcTimeZoneOffset(true, EncodeDate(2025, 7, 1)), 10 * 3600);
}

TEST_F(TimeZoneTest, TimeZoneDaylightBoundsInLocalTime) {
  UseZone("America/New_York");
  TDateTime start = 0, end = 0;
  GetDaylightBounds(2024, start, end, true);
  EXPECT_EQ(start, EncodeDateTime(2024, 3, 10, 2, 0, 0, 0));
  EXPECT_EQ(end, EncodeDateTime(2024, 11, 3, 2, 0, 0, 0));
  GetDaylightBounds(2024, start, end, false);
  EXPECT_TRUE(std::isnan(start) && std::isnan(end));
  GetDaylightBounds(0, start, end, true);
  EXPECT_TRUE(std::isnan(start) && std::isnan(end));
  // Before 0001-01-01 the date routines give year 0: the bias alone.
  EXPECT_EQ(UtcTimeZoneOffset(true, -700000.5), -5 * 3600);
  EXPECT_EQ(LocalTimeZoneOffset(true, -700000.5), -5 * 3600);
}

struct WeekdayCase {
  Word year, month, weekday, occurrence;
  Word hour, minute;
  double expected;  // the date-time; days before 1899-12-30 carry the time as a negative fraction
};

TEST(TimeZone, EncodeDayOfWeekInMonth) {
  const WeekdayCase cases[] = {
      {2024, 3, 0, 2, 2, 0, 45361 + 2 / 24.0},   // second Sunday of March
      {2024, 11, 0, 1, 2, 0, 45599 + 2 / 24.0},  // first Sunday of November
      {2024, 3, 0, 5, 1, 0, 45382 + 1 / 24.0},   // last Sunday of March
      {2024, 2, 4, 5, 0, 0, 45351},              // last Thursday of a leap February
      {2023, 2, 2, 5, 0, 0, 44985},              // last Tuesday of February
      {2026, 2, 5, 4, 12, 0, 46080.5},           // the fourth Friday is also the last
      {2026, 2, 5, 5, 12, 0, 46080.5},           //
      {2026, 2, 5, 9, 12, 0, 46080.5},           // any occurrence above 4 is the last
      {1899, 12, 5, 5, 6, 0, -1.25},             // before day 0
      {9999, 12, 5, 5, 23, 59, 2958465 + (23 * 60 + 59) / 1440.0},
      {1, 1, 1, 1, 0, 0, -693593},
  };
  for (const WeekdayCase& c : cases)
    EXPECT_NEAR(EncodeDayOfWeekInMonth(c.year, c.month, c.weekday, c.hour, c.minute, 0, 0, c.occurrence),
                c.expected, 1e-9)
        << c.year << "-" << c.month << " weekday " << c.weekday << " #" << c.occurrence;
}

TEST(TimeZone, AddDateTimesTable) {
  struct {
    double offset, value, expected;
  } const cases[] = {
      {-0.25, -1.25, -1.0},                     // six hours back from 1899-12-29 06:00: midnight of that day
      {0.5, -1.25, -1.75},                      // to 18:00 of the same day
      {-0.5, 0.25, -1.75},                      // across day 0 backwards
      {1.0, -0.5, 1.5},                         // -0.5 is 1899-12-30 12:00
      {-1.0, 0.25, -1.25},  {0.75, 0.5, 1.25},  // carried into the next day
      {-2.5, 3.25, 0.75},   {0.0, 45000.125, 45000.125},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(AddDateTimes(c.offset, c.value), c.expected, 1e-12) << c.offset << " " << c.value;
}

// Moving a value by whole minutes agrees with the millisecond count of its timestamp.
TEST(TimeZone, AddDateTimesAgreesWithTimeStamps) {
  for (int day = -800; day <= 800; day += 37)
    for (int minute = 0; minute < 1440; minute += 97)
      for (int shift : {-3000, -1441, -540, -1, 1, 300, 1439, 2881}) {
        const double time = minute / 1440.0;
        const TDateTime value = day >= 0 ? day + time : day - time;
        const TDateTime moved = AddDateTimes(shift / 1440.0, value);
        const double expected = TimeStampToMSecs(DateTimeToTimeStamp(value)) + shift * 60000.0;
        ASSERT_EQ(TimeStampToMSecs(DateTimeToTimeStamp(moved)), expected) << value << " + " << shift;
      }
}

TEST(TimeZone, AddDateTimesBoundedStopsAtTheFirstDate) {
  EXPECT_EQ(AddDateTimesBounded(-1.0, -657434.5), -657434.0);
  EXPECT_EQ(AddDateTimesBounded(-0.25, -657434.0), -657434.0);
  // The bound is numeric: a later time of that first day is cut to its midnight too.
  EXPECT_EQ(AddDateTimesBounded(0.25, -657434.0), -657434.0);
  EXPECT_EQ(AddDateTimesBounded(0.25, -657433.0), -657433.25);
}

}  // namespace
}  // namespace halvoy
