// Converters from Boolean, Date, Time, DateTime and the SQL timestamps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Common/types/ConvertersInt.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "tests/Common/types/ConvertHarness.h"
#include "tests/support/DateOracle.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ZoneTest.h"

namespace halvoy {
namespace {

using test::BytesValue;
using test::ValueOf;

constexpr bool I = true;
constexpr bool S = false;
// A date-time source here is a double counting milliseconds, with 0001-01-01 as day 1: 693594 *
// kDayMs is 59926521600000, the start of 1899-12-30. Being a double, the constant also keeps the
// products out of int arithmetic, where they would overflow.
constexpr double kDayMs = 86400000.0;

// The fields go through unchecked, so that rows can ask for 30 February, month 13 or hour 24. The
// last argument is milliseconds. The label holds the date alone, so stamps that differ just in
// their time share a label.
test::ConvertValue Stamp(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, unsigned f = 0) {
  return ValueOf(test::SqlStamp(y, mo, d, h, mi, s, f),
                 std::to_string(y) + "-" + std::to_string(mo) + "-" + std::to_string(d));
}

// Reuses the raw image made by Stamp and adds an offset. The minutes carry no sign of their own
// but follow the hours: -3 and 30 mean -03:30. Nothing is range-checked, so 75 minutes can be
// passed on purpose.
test::ConvertValue OffsetStamp(const test::ConvertValue& stamp, SmallInt hours, SmallInt minutes) {
  TSQLTimeStamp t;
  // The bytes must hold a whole TSQLTimeStamp, as those from Stamp do. Copying them avoids reading
  // a byte buffer through a pointer of another type.
  std::memcpy(&t, stamp.Bytes.data(), sizeof t);
  return test::OffsetStampValue(t, hours, minutes);
}

// The process settings as the program sets them at start-up, for the default texts.
class DateTimeConverters : public test::ZoneSwitchTest {
 protected:
  void SetUp() override {
    ZoneSwitchTest::SetUp();
    // The +09:00 in the expected texts comes from this zone; changing it means changing those rows
    // and the zone named in the PostgreSQL query.
    UseZone("Asia/Seoul");
    // Must come before the two assignments below, or TearDown would put the test's own formats
    // back.
    saved_ = FormatSettings();
    // Rows without a format string depend on these two: they give 2024-04-01 for a date, 12:34:56
    // for a time and both parts for a date-time.
    FormatSettings().ShortDateFormat = "yyyy-mm-dd";
    FormatSettings().LongTimeFormat = "hh:nn:ss";
  }
  // Undoes SetUp in reverse order. The settings are shared by the process, so without this the
  // formats would leak into tests that run later.
  void TearDown() override {
    FormatSettings() = saved_;
    ZoneSwitchTest::TearDown();
  }
  TFormatSettings saved_;
};

// The source is a Word in which any bits set mean true. The converters normalise it: 2, 7 and
// 0xFFFF all come out as 1, and as the bytes 0100, never as the original pattern.
TEST_F(DateTimeConverters, Booleans) {
  // Columns: converter, source, destination length or precision, scale, ignore flag, expected
  // status, expected rendering, then optionally the format and the expected length. For FmtBcd,
  // precision 3 with scale 2 leaves one integer digit, enough for 1; precision 2 with scale 2
  // leaves none, so the forced result is the largest value that fits, 0.99.
  test::RunTable({
      {"BooleanToInt8", ValueOf<Word>(2), 0, 0, S, cvOk, "1"},
      {"BooleanToUInt32", ValueOf<Word>(0xFFFF), 0, 0, S, cvOk, "1"},
      {"BooleanToInt64", ValueOf<Word>(0), 0, 0, S, cvOk, "0"},
      {"BooleanToDouble", ValueOf<Word>(2), 0, 0, S, cvOk, "1"},
      {"BooleanToExtended", ValueOf<Word>(1), 0, 0, S, cvOk, "1"},
      {"BooleanToBcd", ValueOf<Word>(1), 1, 4, S, cvOk, "1.0000"},
      {"BooleanToFmtBcd", ValueOf<Word>(1), 3, 2, S, cvOk, "1"},
      {"BooleanToFmtBcd", ValueOf<Word>(1), 2, 2, S, cvOutOfRange, nullptr},
      {"BooleanToFmtBcd", ValueOf<Word>(1), 2, 2, I, cvOutOfRange, "0.99"},
      {"BooleanToAnsiText", ValueOf<Word>(2), 10, 0, S, cvOk, "True", "", 4},
      {"BooleanToWideTextRef", ValueOf<Word>(0), 10, 0, S, cvOk, "False"},
      {"BooleanToAnsiText", ValueOf<Word>(1), 3, 0, S, cvValueTooLong, nullptr},
      {"BooleanToAnsiText", ValueOf<Word>(1), 3, 0, I, cvValueTooLong, "Tru"},
      {"BooleanToFixedBytes", ValueOf<Word>(0xFFFF), 2, 0, S, cvOk, "0100"},
      {"BooleanToFixedBytes", ValueOf<Word>(0xFFFF), 1, 0, S, cvBinaryTooLong, nullptr},
      {"BooleanToVarBytes", ValueOf<Word>(0), 4, 0, S, cvOk, "0000", "", 2},
      {"BooleanToBlob", ValueOf<Word>(7), 0, 0, S, cvOk, "0100"},
      {"BooleanToVariant", ValueOf<Word>(7), 0, 0, S, cvOk, "Boolean:True"},
  });
}

// Dates are day numbers from 1, so 0 and -3 are invalid and, when forced, become 1899-12-30, the
// day that also carries plain times. A forced text stays empty instead. Times are milliseconds and
// may pass a day: 90000000 is 25 hours, giving 1899-12-31 01:00. A negative time is invalid.
TEST_F(DateTimeConverters, DatesAndTimes) {
  // 43200000 is 12 hours in milliseconds. The sum stays far below 2^53, so the halves added in the
  // rows below are exact.
  const double noon2024 = 738977.0 * kDayMs + 43200000;  // 2024-04-01 12:00
  // Taking the time of a date-time reports truncation when its day is neither 0 nor 693594, even
  // at midnight. Halves of a millisecond round to the even neighbour: 0.5 gives .000 and 1.5 gives
  // .002. A text cut at 19 that loses just the milliseconds, or at 16 that loses the AM/PM mark,
  // is still cvOk; a cut at 10, which would lose the time, is cvValueTooLong.
  test::RunTable({
      {"DateToDateTime", ValueOf<Integer>(693594), 0, 0, S, cvOk, "59926521600000"},
      {"DateToDateTime", ValueOf<Integer>(0), 0, 0, S, cvInvalidDateTime, nullptr},
      {"DateToDateTime", ValueOf<Integer>(0), 0, 0, I, cvInvalidDateTime, "59926521600000"},
      {"DateToSqlTimeStamp", ValueOf<Integer>(738977), 0, 0, S, cvOk, "2024-04-01 00:00:00.000"},
      {"DateToSqlTimeStamp", ValueOf<Integer>(-3), 0, 0, I, cvInvalidDateTime, "1899-12-30 00:00:00.000"},
      {"DateToSqlTimeStampOffset", ValueOf<Integer>(738977), 0, 0, S, cvOk, "2024-04-01 00:00:00.000 +09:00"},
      {"DateToAnsiText", ValueOf<Integer>(738977), 10, 0, S, cvOk, "2024-04-01"},
      {"DateToAnsiText", ValueOf<Integer>(738977), 20, 0, S, cvOk, "01.04.2024", "dd.mm.yyyy"},
      {"DateToAnsiText", ValueOf<Integer>(738977), 20, 0, S, cvOk, " 01.04.2024", " dd.mm.yyyy"},
      {"DateToAnsiText", ValueOf<Integer>(738977), 9, 0, S, cvValueTooLong, nullptr},
      {"DateToAnsiText", ValueOf<Integer>(0), 10, 0, S, cvInvalidDateTime, ""},
      {"DateToWideText", ValueOf<Integer>(0), 10, 0, I, cvInvalidDateTime, ""},
      {"DateToVariant", ValueOf<Integer>(738977), 0, 0, S, cvOk, "Date:2024-04-01"},
      {"DateToVariant", ValueOf<Integer>(0), 0, 0, S, cvInvalidDateTime, nullptr},
      {"DateToFixedBytes", ValueOf<Integer>(738977), 4, 0, S, cvOk, "a1460b00"},
      {"TimeToDateTime", ValueOf<Integer>(90000000), 0, 0, S, cvOk, "59926611600000"},
      {"TimeToSqlTimeStamp", ValueOf<Integer>(90000000), 0, 0, S, cvOk, "1899-12-31 01:00:00.000"},
      {"TimeToSqlTimeStamp", ValueOf<Integer>(-1), 0, 0, S, cvInvalidDateTime, nullptr},
      {"TimeToSqlTimeStamp", ValueOf<Integer>(-1), 0, 0, I, cvInvalidDateTime, "1899-12-30 00:00:00.000"},
      {"TimeToAnsiText", ValueOf<Integer>(45296000), 10, 0, S, cvOk, "12:34:56"},
      {"TimeToAnsiText", ValueOf<Integer>(-1), 10, 0, I, cvInvalidDateTime, ""},
      {"TimeToVariant", ValueOf<Integer>(-1), 0, 0, S, cvInvalidDateTime, nullptr},
      {"TimeToVariant", ValueOf<Integer>(43200000), 0, 0, S, cvOk, "Date:1899-12-30 12:00:00"},
      // Date-times: split into day and time, each checked.
      {"DateTimeToDate", ValueOf(693594 * kDayMs + 46800000), 0, 0, S, cvDateTimeTruncated, nullptr},
      {"DateTimeToDate", ValueOf(693594 * kDayMs + 46800000), 0, 0, I, cvDateTimeTruncated, "693594"},
      {"DateTimeToDate", ValueOf(738977 * kDayMs), 0, 0, S, cvOk, "738977"},
      {"DateTimeToTime", ValueOf(737425 * kDayMs), 0, 0, S, cvDateTimeTruncated, nullptr},
      {"DateTimeToTime", ValueOf(693594 * kDayMs + 5000), 0, 0, S, cvOk, "5000"},
      {"DateTimeToTime", ValueOf(5000.0), 0, 0, S, cvOk, "5000"},
      // -1 ms is day 0 with a negative time: the time becomes 0, the day stays.
      {"DateTimeToDate", ValueOf(-1.0), 0, 0, I, cvInvalidDateTime, "0"},
      {"DateTimeToDate", ValueOf(-86400001.0), 0, 0, I, cvInvalidDateTime, "693594"},
      {"DateTimeToSqlTimeStamp", ValueOf(noon2024 + 0.5), 0, 0, S, cvOk, "2024-04-01 12:00:00.000"},
      {"DateTimeToSqlTimeStamp", ValueOf(noon2024 + 1.5), 0, 0, S, cvOk, "2024-04-01 12:00:00.002"},
      {"DateTimeToSqlTimeStamp", ValueOf(5000.0), 0, 0, S, cvInvalidDateTime, nullptr},
      {"DateTimeToSqlTimeStamp", ValueOf(1e300), 0, 0, I, cvInvalidDateTime, "1899-12-30 00:00:00.000"},
      {"DateTimeToSqlTimeStampOffset", ValueOf(noon2024), 0, 0, S, cvOk, "2024-04-01 12:00:00.000 +09:00"},
      {"DateTimeToVariant", ValueOf(5000.0), 0, 0, S, cvInvalidDateTime, nullptr},
      {"DateTimeToAnsiText", ValueOf(noon2024), 19, 0, S, cvOk, "2024-04-01 12:00:00"},
      {"DateTimeToAnsiText", ValueOf(noon2024 + 123), 19, 0, S, cvOk, "2024-04-01 12:00:00",
       "yyyy-mm-dd hh:nn:ss.zzz"},
      {"DateTimeToAnsiText", ValueOf(noon2024), 16, 0, S, cvOk, "2024-04-01 12:00", "yyyy-mm-dd hh:nn AM/PM"},
      {"DateTimeToAnsiText", ValueOf(noon2024), 10, 0, S, cvValueTooLong, nullptr, "yyyy-mm-dd hh:nn AM/PM"},
      {"DateTimeToAnsiText", ValueOf(std::nan("")), 19, 0, S, cvInvalidDateTime, ""},
  });
}

// An all-zero stamp is accepted as 1899-12-30, while other impossible fields are refused.
// Converting to a date reports even one lost millisecond, and converting to a time reports a date
// other than 1899-12-30.
TEST_F(DateTimeConverters, Timestamps) {
  // Moving to local time can change the day: 15:00 at +00:00 is midnight of 2 January in Seoul,
  // hence 738887 and no truncation. It can also leave the range: 0001-01-01 at +14:00 would fall
  // five hours before the first day. The text converter does not move the stamp; it prints the
  // stored time and appends its offset, though the format does not mention one.
  test::RunTable({
      {"SqlTimeStampToDate", Stamp(2021, 2, 30), 0, 0, S, cvInvalidSqlTimeStamp, nullptr},
      {"SqlTimeStampToDate", Stamp(2021, 2, 30), 0, 0, I, cvInvalidSqlTimeStamp, "693594"},
      {"SqlTimeStampToDate", Stamp(2021, 13, 1), 0, 0, S, cvInvalidSqlTimeStamp, nullptr},
      {"SqlTimeStampToDate", Stamp(2024, 1, 1, 24), 0, 0, S, cvInvalidSqlTimeStamp, nullptr},
      {"SqlTimeStampToDate", Stamp(-5, 1, 1), 0, 0, S, cvInvalidSqlTimeStamp, nullptr},
      {"SqlTimeStampToDate", Stamp(2024, 4, 1), 0, 0, S, cvOk, "738977"},
      {"SqlTimeStampToDate", Stamp(2024, 4, 1, 0, 0, 0, 1), 0, 0, S, cvDateTimeTruncated, nullptr},
      {"SqlTimeStampToTime", Stamp(1899, 12, 30, 1, 2, 3, 4), 0, 0, S, cvOk, "3723004"},
      {"SqlTimeStampToTime", Stamp(2024, 4, 1, 1), 0, 0, I, cvDateTimeTruncated, "3600000"},
      {"SqlTimeStampToDateTime", Stamp(0, 0, 0), 0, 0, S, cvOk, "59926521600000"},
      {"SqlTimeStampToSqlTimeStampOffset", Stamp(2024, 4, 1, 5), 0, 0, S, cvOk,
       "2024-04-01 05:00:00.000 +09:00"},
      {"SqlTimeStampToSqlTimeStampOffset", Stamp(2024, 4, 31), 0, 0, I, cvInvalidSqlTimeStamp,
       "1899-12-30 00:00:00.000 +09:00"},
      {"SqlTimeStampToAnsiText", Stamp(2024, 4, 1, 13, 5, 6, 7), 30, 0, S, cvOk, "2024-04-01 13:05:06.007",
       "yyyy-mm-dd hh:nn:ss.zzz"},
      {"SqlTimeStampToVariant", Stamp(2024, 4, 1, 13), 0, 0, S, cvOk, "Date:2024-04-01 13:00:00"},
      {"SqlTimeStampToVariant", Stamp(2024, 4, 31), 0, 0, S, cvInvalidSqlTimeStamp, nullptr},
      {"SqlTimeStampToBytesRef", Stamp(2024, 4, 1), 16, 0, S, cvOk, "e8070400010000000000000000000000"},
      // With offset: moved to the local zone (+09:00 here).
      {"SqlTimeStampOffsetToSqlTimeStamp", OffsetStamp(Stamp(2024, 1, 1), 0, 0), 0, 0, S, cvOk,
       "2024-01-01 09:00:00.000"},
      {"SqlTimeStampOffsetToSqlTimeStamp", OffsetStamp(Stamp(2024, 1, 1, 0, 0, 0, 250), -3, 30), 0, 0, S,
       cvOk, "2024-01-01 12:30:00.250"},
      {"SqlTimeStampOffsetToSqlTimeStamp", OffsetStamp(Stamp(2024, 1, 1), 9, 75), 0, 0, S,
       cvInvalidSqlTimeStamp, nullptr},
      // Forced, the offset's minute becomes 0 and the stamp is still moved; a bad stamp is the zero one.
      {"SqlTimeStampOffsetToSqlTimeStamp", OffsetStamp(Stamp(2024, 1, 1, 10), 5, 75), 0, 0, I,
       cvInvalidSqlTimeStamp, "2024-01-01 14:00:00.000"},
      {"SqlTimeStampOffsetToSqlTimeStamp", OffsetStamp(Stamp(2024, 2, 30, 10), 9, 0), 0, 0, I,
       cvInvalidSqlTimeStamp, "1899-12-30 00:00:00.000"},
      {"SqlTimeStampOffsetToDate", OffsetStamp(Stamp(2024, 1, 1, 15), 0, 0), 0, 0, S, cvOk, "738887"},
      {"SqlTimeStampOffsetToDate", OffsetStamp(Stamp(2024, 2, 30), 0, 0), 0, 0, I, cvInvalidSqlTimeStamp,
       "693594"},
      {"SqlTimeStampOffsetToDateTime", OffsetStamp(Stamp(1, 1, 1), 14, 0), 0, 0, S, cvInvalidSqlTimeStamp,
       nullptr},
      {"SqlTimeStampOffsetToAnsiText", OffsetStamp(Stamp(2024, 1, 1, 10), 9, 0), 40, 0, S, cvOk,
       "2024-01-01 10:00:00 +09:00", "yyyy-mm-dd hh:nn:ss"},
      {"SqlTimeStampOffsetToAnsiText", OffsetStamp(Stamp(2024, 1, 1, 10), -3, 30), 40, 0, S, cvOk,
       "2024-01-01 10:00:00 -03:30", "yyyy-mm-dd hh:nn:ss"},
      {"SqlTimeStampOffsetToVariant", OffsetStamp(Stamp(2024, 1, 1), 9, 0), 0, 0, S, cvOk, "Date:2024-01-01"},
  });
}

TEST_F(DateTimeConverters, LocalOffsetWestOfUtc) {
  // In a POSIX zone string the number counts westward, so 3:30 means UTC-03:30; the part in angle
  // brackets is just the name. This replaces the zone chosen in SetUp.
  UseZone("<-0330>3:30");
  test::ConvertCase c("SqlTimeStampToSqlTimeStampOffset");
  c.Source(Stamp(2024, 1, 1));
  ASSERT_EQ(c.Run(), cvOk);
  EXPECT_EQ(c.Render(), "2024-01-01 00:00:00.000 -03:30");
  // The first result's bytes become the second source, so the stored hour and minute signs must be
  // what the text converter expects. That is why the first status is asserted, not just expected.
  test::ConvertCase text("SqlTimeStampOffsetToAnsiText");
  text.Source(test::BytesValue(c.Result())).Dst(40).Format("yyyy-mm-dd");
  ASSERT_EQ(text.Run(), cvOk);
  EXPECT_EQ(text.Render(), "2024-01-01 -03:30");
}

// Moving a timestamp with offset to local time agrees with the server's AT TIME ZONE.
TEST_F(DateTimeConverters, OffsetToLocalAgreesWithPostgreSql) {
  HALVOY_REQUIRE_PG();
  // AT TIME ZONE turns a timestamptz into the wall clock of that zone, which must match SetUp. For
  // example 2023-12-31 22:15:00.5 at -03:30 is 01:45:00.5 UTC and so 2024-01-01 10:45:00.500 in
  // Seoul.
  const auto rows = test::PsqlRows(
      "SELECT to_char((t::timestamptz AT TIME ZONE 'Asia/Seoul'), 'YYYY-MM-DD HH24:MI:SS.MS') FROM (VALUES "
      "('2024-01-01 00:00:00+00'), "
      "('2023-12-31 22:15:00.5-03:30'), ('2024-02-29 23:59:59.999+14'), ('2024-06-15 12:00:00-07')) AS v(t)");
  // Same moments in the same order as the VALUES list, since the results are paired by index; the
  // server's .5 seconds is 500 milliseconds here.
  const std::vector<test::ConvertValue> values = {
      OffsetStamp(Stamp(2024, 1, 1), 0, 0), OffsetStamp(Stamp(2023, 12, 31, 22, 15, 0, 500), -3, 30),
      OffsetStamp(Stamp(2024, 2, 29, 23, 59, 59, 999), 14, 0), OffsetStamp(Stamp(2024, 6, 15, 12), -7, 0)};
  // Guards the indexing below if the query returns fewer rows.
  ASSERT_EQ(rows.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    test::ConvertCase c("SqlTimeStampOffsetToSqlTimeStamp");
    c.Source(values[i]);
    ASSERT_EQ(c.Run(), cvOk) << values[i].Label;
    EXPECT_EQ(c.Render(), rows[i][0]) << values[i].Label;
  }
}

// A date-time's text agrees with the server's text of the same moment, and reads back to it.
TEST_F(DateTimeConverters, DateTimeTextAgreesWithPostgreSql) {
  HALVOY_REQUIRE_PG();
  // 0001-01-01, 1899-12-30, 2024-04-01, 1999-12-31 and 9999-12-31: both ends of the four-digit
  // years, the zero day of the timestamps and a century's last day.
  const std::vector<long long> days = {1, 693594, 738977, 730119, 3652059};
  // Midnight, its next millisecond, 12:34:56.789 and the last millisecond of a day, where a
  // rounding slip would show up as another second or day.
  const std::vector<long long> times = {0, 1, 45296789, 86399999};
  std::vector<long long> values;
  std::string list;
  for (long long day : days) {
    for (long long time : times) {
      // The largest value is about 3.2e14, well below 2^53, so the later casts to double lose
      // nothing.
      values.push_back(day * 86400000 + time);
      // The oracle counts from 0001-01-01, which is day 1 here.
      list += (list.empty() ? "(" : ",(") + std::to_string(values.back() - 86400000) + "::bigint)";
    }
  }
  const auto rows = test::PsqlRows("SELECT to_char(" + test::TimestampOfMSecsSql("ms") +
                                   ", 'YYYY-MM-DD HH24:MI:SS.MS') FROM (VALUES " + list + ") AS v(ms)");
  ASSERT_EQ(rows.size(), values.size());
  // Its output is exactly 23 characters, the destination length given below.
  const char* format = "yyyy-mm-dd hh:nn:ss.zzz";
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(rows[i][0]);
    test::ConvertCase text("DateTimeToAnsiText");
    text.Source(ValueOf(static_cast<double>(values[i]))).Dst(23).Format(format);
    ASSERT_EQ(text.Run(), cvOk);
    EXPECT_EQ(text.Render(), rows[i][0]);
    test::ConvertCase back("AnsiTextToDateTime");
    // Parses the server's text and not our own, so that matching mistakes in the writer and the
    // reader cannot cancel out.
    back.Source(test::TextValue(rows[i][0])).Format(format);
    ASSERT_EQ(back.Run(), cvOk);
    // Exact comparison is right here: whole milliseconds of this size are exact in a double.
    EXPECT_EQ(back.As<double>(), static_cast<double>(values[i]));
  }
}

}  // namespace
}  // namespace halvoy
