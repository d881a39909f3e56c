// SQL timestamps: layout, conversions checked against PostgreSQL's fields, validation and text.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "tests/support/DateOracle.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

// Fields left out are zero. The year stays signed, so -5 can be tested, and f keeps its full
// width, so 65541 reaches the code under test uncut.
TSQLTimeStamp Stamp(int y, int m, int d, int h = 0, int n = 0, int s = 0, LongWord f = 0) {
  return TSQLTimeStamp{static_cast<SmallInt>(y),
                       static_cast<Word>(m),
                       static_cast<Word>(d),
                       static_cast<Word>(h),
                       static_cast<Word>(n),
                       static_cast<Word>(s),
                       f};
}

// Used for failure messages. Nothing is padded, so 45 ms prints as ".45" and must not be read as a
// decimal fraction.
std::string Describe(const TSQLTimeStamp& t) {
  return std::to_string(t.Year) + "-" + std::to_string(t.Month) + "-" + std::to_string(t.Day) + " " +
         std::to_string(t.Hour) + ":" + std::to_string(t.Minute) + ":" + std::to_string(t.Second) + "." +
         std::to_string(t.Fractions);
}

// The fields of the stored 16 bytes (the header holds the size).
static_assert(offsetof(TSQLTimeStamp, Month) == 2 && offsetof(TSQLTimeStamp, Second) == 10 &&
              offsetof(TSQLTimeStamp, Fractions) == 12);

// A single nonzero field, here one fraction, is enough for a stamp to count as not blank.
TEST(SqlTimeStamp, OnlyTheNullStampIsBlank) {
  EXPECT_TRUE(IsSQLTimeStampBlank(NullSQLTimeStamp));
  EXPECT_FALSE(IsSQLTimeStampBlank(Stamp(0, 0, 0, 0, 0, 0, 1)));
}

TEST(SqlTimeStamp, KnownValuesConvertBothWays) {
  struct Case {
    TDateTime value;
    TSQLTimeStamp stamp;
  };
  // Below zero the whole part counts days back from 1899-12-30 while the fraction still counts
  // forward within the day: -1.25 is one day back, 1899-12-29, and a quarter of a day on, 06:00.
  const Case cases[] = {
      {EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45), Stamp(2024, 3, 5, 14, 7, 9, 45)},
      {-1.25, Stamp(1899, 12, 29, 6)},
      {0.5, Stamp(1899, 12, 30, 12)},
      {-693593, Stamp(1, 1, 1)},
      {EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999), Stamp(9999, 12, 31, 23, 59, 59, 999)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.stamp));
    EXPECT_EQ(DateTimeToSQLTimeStamp(c.value), c.stamp);
    EXPECT_EQ(SQLTimeStampToDateTime(c.stamp), c.value);
  }
  // The null stamp does not survive a round trip: it converts to 0.0, but 0 converts back to
  // 1899-12-30.
  EXPECT_EQ(SQLTimeStampToDateTime(NullSQLTimeStamp), 0.0);
  EXPECT_EQ(DateTimeToSQLTimeStamp(0), Stamp(1899, 12, 30));   // not the null timestamp
  EXPECT_EQ(DateTimeToSQLTimeStamp(-700000), Stamp(0, 0, 0));  // before the first year
}

TEST(SqlTimeStampOracle, FieldsAgreeWithPostgres) {
  HALVOY_REQUIRE_PG();
  // The large step scatters the 3000 samples over the range, and the modulus, 3652059 days of
  // 86400000 ms, wraps them: i = 11 gives 345575191894867, which becomes 30037294294867. The "|"
  // in the to_char pattern is also the column separator, so one text column comes back as seven
  // fields.
  const auto rows = test::PsqlRows(
      "SELECT ms, to_char(ts, 'YYYY|MM|DD|HH24|MI|SS|MS') FROM (SELECT ms, " +
      test::TimestampOfMSecsSql("ms") +
      " AS ts FROM "
      "(SELECT (i * 31415926535897) % 315537897600000 AS ms FROM generate_series(1, 3000) i) a) b");
  ASSERT_EQ(rows.size(), 3000u);
  for (const auto& row : rows) {
    // One millisecond column plus the seven parts of the to_char text.
    ASSERT_EQ(row.size(), 8u);
    const TDateTime v = test::DateTimeOfMSecs(std::stoll(row[0]));
    const TSQLTimeStamp expected =
        Stamp(std::stoi(row[1]), std::stoi(row[2]), std::stoi(row[3]), std::stoi(row[4]), std::stoi(row[5]),
              std::stoi(row[6]), static_cast<LongWord>(std::stoi(row[7])));
    SCOPED_TRACE("ms " + row[0]);
    EXPECT_EQ(DateTimeToSQLTimeStamp(v), expected) << Describe(DateTimeToSQLTimeStamp(v));
    // The way back is compared after DateTimeToTimeStamp rather than as raw doubles, because two
    // ways of computing the same moment may differ in the last bits.
    EXPECT_EQ(DateTimeToTimeStamp(SQLTimeStampToDateTime(expected)), DateTimeToTimeStamp(v));
  }
}

TEST(SqlTimeStamp, FieldsOutOfRangeRaiseTheEncodeErrors) {
  struct Case {
    TSQLTimeStamp stamp;
    const char* message;
  };
  // Each stamp has one fault, so the message tells whether the date or the time was refused. Year
  // 0 is refused here because month and day are set; the wholly null stamp converts to 0.0.
  const Case cases[] = {
      {Stamp(2023, 2, 29), "Invalid argument to date encode"},
      {Stamp(0, 1, 1), "Invalid argument to date encode"},
      {Stamp(-5, 1, 1), "Invalid argument to date encode"},
      {Stamp(2024, 1, 1, 24), "Invalid argument to time encode"},
      {Stamp(2024, 1, 1, 0, 0, 0, 1000), "Invalid argument to time encode"},
      // 65541 would wrap to 5 ms if only the low 16 bits were read.
      {Stamp(2024, 1, 1, 0, 0, 0, 65541), "Invalid argument to time encode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.stamp));
    try {
      SQLTimeStampToDateTime(c.stamp);
      // Reached when the conversion returns normally; without it such a case would pass unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(SqlTimeStamp, CheckAcceptsCalendarDatesAndClockTimes) {
  struct Case {
    TSQLTimeStamp stamp;
    bool ok;
  };
  // A date of all zeros is accepted as "no date", but a zero in just some of its fields is not.
  // Passing this check does not promise a conversion: fractions of 5000 pass here, while
  // SQLTimeStampToDateTime raises from 1000 on.
  const Case cases[] = {
      {NullSQLTimeStamp, true},
      {Stamp(2024, 2, 29), true},
      {Stamp(2024, 12, 31, 23, 59, 59, 999), true},
      {Stamp(0, 0, 0, 23, 59, 59), true},        // a time without a date
      {Stamp(2024, 1, 1, 0, 0, 0, 5000), true},  // fractions are not checked
      {Stamp(2023, 2, 29), false},
      {Stamp(2021, 2, 30), false},
      {Stamp(2024, 4, 31), false},
      {Stamp(2024, 13, 1), false},
      {Stamp(2024, 20, 1), false},  // months past 12 never index the month table
      {Stamp(0, 1, 1), false},
      {Stamp(2024, 0, 1), false},
      {Stamp(2024, 1, 0), false},
      {Stamp(2024, 1, 1, 24), false},
      {Stamp(0, 0, 0, 0, 60), false},
      {Stamp(0, 0, 0, 0, 0, 60), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.stamp));
    if (c.ok) {
      EXPECT_NO_THROW(CheckSqlTimeStamp(c.stamp));
    } else {
      try {
        CheckSqlTimeStamp(c.stamp);
        ADD_FAILURE() << "no exception";
      } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Invalid SQL date/time values");
      }
    }
  }
}

TEST(SqlTimeStamp, TextFormsAndParsing) {
  // The default format settings are shared state, and the expected texts below depend on them.
  ResetFormatSettings();
  const TSQLTimeStamp afternoon = Stamp(2024, 3, 5, 14, 7, 9, 45);
  EXPECT_EQ(SQLTimeStampToStr("yyyy-mm-dd hh:nn:ss.zzz", afternoon), "2024-03-05 14:07:09.045");
  // An empty format uses the default settings: a 12-hour clock with the Korean day half, so 14
  // becomes 2, and no milliseconds. At midnight the time part is left out altogether.
  EXPECT_EQ(SQLTimeStampToStr("", afternoon), "2024-03-05 \xBF\xC0\xC8\xC4 2:07:09");  // 오후
  EXPECT_EQ(SQLTimeStampToStr("", Stamp(2024, 3, 5)), "2024-03-05");
  TFormatSettings dotted = DefaultFormatSettings();
  // The slash in a format stands for the date separator, so changing the setting changes the
  // output of the same format.
  dotted.DateSeparator = '.';
  EXPECT_EQ(SQLTimeStampToStr("yyyy/mm/dd", afternoon, dotted), "2024.03.05");

  EXPECT_EQ(StrToSQLTimeStamp("2024-03-05 14:07:09.045"), afternoon);
  EXPECT_EQ(StrToSQLTimeStamp("2024-03-05 \xBF\xC0\xC8\xC4 2:07:09.045"), afternoon);
  EXPECT_EQ(StrToSQLTimeStamp("2024-03-05"), Stamp(2024, 3, 5));
  EXPECT_EQ(StrToSQLTimeStamp("2024.03.05 14:07", dotted), Stamp(2024, 3, 5, 14, 7));
  // Starts with a real value, so the comparison below proves that a failed parse resets the result
  // to the null stamp.
  TSQLTimeStamp t = afternoon;
  EXPECT_FALSE(TryStrToSQLTimeStamp("2024-02-30", t));
  EXPECT_EQ(t, NullSQLTimeStamp);
  try {
    StrToSQLTimeStamp("x");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Could not parse SQL TimeStamp string");
  }
}

}  // namespace
}  // namespace halvoy
