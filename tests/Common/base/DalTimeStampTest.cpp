// Timestamps with an offset from UTC: parsing, validity, shifting, UTC order, text, and the
// variant kind; PostgreSQL's timestamptz is the oracle for UTC and order.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Common/base/DalTimeStamp.h"
#include "Common/base/DalTypes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/VarUtils.h"
#include "tests/support/DateOracle.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

// The casts are needed because brace initialisation rejects narrowing from int. The fraction is a
// bare count whose unit depends on the digit count used with it: 500 means half a second only when
// read with three digits.
TSQLTimeStampOffset Ts(int y, int mo, int d, int h, int mi, int s, unsigned f, int zh, int zm) {
  return TSQLTimeStampOffset{static_cast<SmallInt>(y),
                             static_cast<Word>(mo),
                             static_cast<Word>(d),
                             static_cast<Word>(h),
                             static_cast<Word>(mi),
                             static_cast<Word>(s),
                             f,
                             static_cast<SmallInt>(zh),
                             static_cast<SmallInt>(zm)};
}

TSQLTimeStamp Plain(int y, int mo, int d, int h, int mi, int s, unsigned f) {
  return TSQLTimeStamp{static_cast<SmallInt>(y),
                       static_cast<Word>(mo),
                       static_cast<Word>(d),
                       static_cast<Word>(h),
                       static_cast<Word>(mi),
                       static_cast<Word>(s),
                       f};
}

// The digit count sets the unit of the fraction: .5 read with three digits is 500, and .25 with
// four is 2500. The fields stay in local time. For a negative offset only the hour carries the
// sign, so -05:30 is stored as -5 and 30, and text without an offset gets 0:00.
TEST(TimeStampOffset, ParsesTextWithAndWithoutOffset) {
  struct Case {
    const char* text;
    int digits;
    TSQLTimeStampOffset expected;
  };
  const Case cases[] = {
      {"2024-03-10 14:05:30 +09:00", 3, Ts(2024, 3, 10, 14, 5, 30, 0, 9, 0)},
      {"2024-03-10 14:05:30 -05:30", 3, Ts(2024, 3, 10, 14, 5, 30, 0, -5, 30)},
      {"2024-03-10", 3, Ts(2024, 3, 10, 0, 0, 0, 0, 0, 0)},
      {"2024-03-10 14:05:30", 3, Ts(2024, 3, 10, 14, 5, 30, 0, 0, 0)},
      {"2024-03-10 14:05:30.5 +01:00", 3, Ts(2024, 3, 10, 14, 5, 30, 500, 1, 0)},
      {"2024-03-10 14:05:30.123456   +14:00", 6, Ts(2024, 3, 10, 14, 5, 30, 123456, 14, 0)},
      {"2024-03-10 14:05:30.000005 -12:00", 6, Ts(2024, 3, 10, 14, 5, 30, 5, -12, 0)},
      {"1850-01-02 23:59:59.25 +00:30", 4, Ts(1850, 1, 2, 23, 59, 59, 2500, 0, 30)},
  };
  for (const Case& c : cases) {
    TSQLTimeStampOffset value;
    ASSERT_TRUE(TryStrToOffsetTimeStamp(c.text, value, c.digits)) << c.text;
    EXPECT_EQ(value, c.expected) << c.text;
  }
}

// Text offsets run from -12:00 to +14:00, so +14:30 and -13:00 fail although both are well formed.
TEST(TimeStampOffset, RefusesOutOfRangeOffsetsAndBadText) {
  for (const char* text :
       {"2024-03-10 14:05:30 +14:30", "2024-03-10 14:05:30 -13:00", "", "2024-13-10 10:00:00", "yesterday"}) {
    // Starts with nonzero fields, so the comparison with the null value proves that a failed parse
    // resets the output.
    TSQLTimeStampOffset value = Ts(1, 1, 1, 1, 1, 1, 1, 1, 1);
    EXPECT_FALSE(TryStrToOffsetTimeStamp(text, value, 3)) << text;
    EXPECT_EQ(value, NullSQLTimeStampOffset) << text;
    EXPECT_EQ(test::RaisedMessage<EConvertError>([&] { StrToOffsetTimeStamp(text, 3, value); }),
              "Could not parse SQL TimeStamp Offset string")
        << text;
  }
  // A malformed offset is the time conversion error, also from the Try form.
  TSQLTimeStampOffset value;
  EXPECT_EQ(test::RaisedMessage<EConvertError>(
                [&] { TryStrToOffsetTimeStamp("2024-03-10 14:05:30 +nine", value, 3); }),
            "'nine' is not a valid time");
  EXPECT_TRUE(IsOffsetTimeStampValid(Ts(2024, 2, 29, 0, 0, 0, 0, 14, 0)));
  EXPECT_TRUE(IsOffsetTimeStampValid(Ts(2024, 2, 29, 0, 0, 0, 0, -12, 0)));
  EXPECT_FALSE(IsOffsetTimeStampValid(Ts(2023, 2, 29, 0, 0, 0, 0, 0, 0)));
  EXPECT_FALSE(IsOffsetTimeStampValid(Ts(2024, 2, 1, 24, 0, 0, 0, 0, 0)));
  EXPECT_FALSE(IsTimeStampValid(Plain(2024, 4, 31, 0, 0, 0, 0)));
  EXPECT_TRUE(IsTimeStampValid(Plain(2024, 4, 30, 23, 59, 59, 0)));
}

// These checks are wider than those for text: a zero date is accepted, with or without a time, an
// offset may reach -14:00, and the offset minutes may be negative.
TEST(TimeStampOffset, ChecksValuesOfAPayload) {
  const TSQLTimeStampOffset accepted[] = {
      Ts(0, 0, 0, 0, 0, 0, 77, 0, 0), Ts(0, 0, 0, 10, 30, 0, 0, 9, 0), Ts(2024, 1, 31, 0, 0, 0, 0, 0, 0),
      Ts(2024, 1, 31, 23, 59, 59, 999, -14, 0), Ts(2024, 1, 31, 23, 59, 59, 999, 5, -30)};
  for (const auto& v : accepted) EXPECT_NO_THROW(CheckOffsetTimeStampValues(v));
  // Each value breaks one rule only: day 32, month 0, hour 24, offset hour 15, an offset of 14:01,
  // and 60 offset minutes.
  const TSQLTimeStampOffset refused[] = {Ts(2024, 1, 32, 0, 0, 0, 0, 0, 0), Ts(2024, 0, 1, 0, 0, 0, 0, 0, 0),
                                         Ts(0, 0, 0, 24, 0, 0, 0, 0, 0),    Ts(0, 0, 0, 1, 0, 0, 0, 15, 0),
                                         Ts(0, 0, 0, 1, 0, 0, 0, 14, 1),    Ts(0, 0, 0, 1, 0, 0, 0, 1, 60)};
  for (const auto& v : refused)
    EXPECT_EQ(test::RaisedMessage<EConvertError>([&] { CheckOffsetTimeStampValues(v); }),
              "Invalid SQL date/time values");
}

TEST(TimeStampOffset, ShiftsAndTakesToUtcAcrossMidnight) {
  TSQLTimeStamp shifted;
  // Shifting adds the offset to the fields, while the conversion to UTC subtracts it, so the first
  // two cases undo each other.
  ShiftTimeStampByOffset(Ts(2024, 3, 10, 23, 30, 0, 0, 1, 0), shifted);
  EXPECT_EQ(shifted, Plain(2024, 3, 11, 0, 30, 0, 0));
  TSQLTimeStamp utc;
  OffsetTimeStampToUtc(Ts(2024, 3, 11, 0, 30, 0, 0, 1, 0), utc);
  EXPECT_EQ(utc, Plain(2024, 3, 10, 23, 30, 0, 0));
  // 00:10 less 9:30 is 14:40 on the day before, which here also changes month and year. The
  // fraction is carried over untouched.
  OffsetTimeStampToUtc(Ts(2024, 1, 1, 0, 10, 0, 7, 9, 30), utc);
  EXPECT_EQ(utc, Plain(2023, 12, 31, 14, 40, 0, 7));
  // The minutes follow the sign of the hour, so -5 and 30 mean minus five and a half hours.
  // Subtracting that adds 5:30 to 20:00 and ends on the leap day.
  OffsetTimeStampToUtc(Ts(2024, 2, 28, 20, 0, 0, 0, -5, 30), utc);
  EXPECT_EQ(utc, Plain(2024, 2, 29, 1, 30, 0, 0));
  // Minutes of a zero hour count as positive.
  OffsetTimeStampToUtc(Ts(2024, 2, 28, 0, 15, 0, 0, 0, 30), utc);
  EXPECT_EQ(utc, Plain(2024, 2, 27, 23, 45, 0, 0));
  // With a zero offset the fields are passed on as they are.
  ShiftTimeStampByOffset(Ts(2024, 2, 28, 5, 6, 7, 8, 0, 0), shifted);
  EXPECT_EQ(shifted, Plain(2024, 2, 28, 5, 6, 7, 8));
}

TEST(TimeStampOffset, ComparesInUtc) {
  // 10:00 at +09:00 and 01:00 at +00:00 are the same instant, so values with different fields can
  // compare equal.
  EXPECT_EQ(CompareOffsetTimeStamps(Ts(2024, 5, 1, 10, 0, 0, 0, 9, 0), Ts(2024, 5, 1, 1, 0, 0, 0, 0, 0)), 0);
  EXPECT_EQ(CompareOffsetTimeStamps(Ts(2024, 5, 1, 10, 0, 0, 0, 9, 0), Ts(2024, 5, 1, 0, 59, 59, 0, 0, 0)),
            1);
  // Equal local times are ordered by offset: 10:00 at +10:00 is midnight UTC, an hour before 10:00
  // at +09:00.
  EXPECT_EQ(CompareOffsetTimeStamps(Ts(2024, 5, 1, 10, 0, 0, 0, 9, 0), Ts(2024, 5, 1, 10, 0, 0, 0, 10, 0)),
            1);
  EXPECT_EQ(CompareOffsetTimeStamps(Ts(2024, 5, 1, 0, 0, 0, 1, 0, 0), Ts(2024, 5, 1, 0, 0, 0, 2, 0, 0)), -1);
  // The year is signed, so -1 sorts before 1.
  EXPECT_EQ(CompareTimeStamps(Plain(-1, 1, 1, 0, 0, 0, 0), Plain(1, 1, 1, 0, 0, 0, 0)), -1);
}

// Fractions are read in their own digit count, not as milliseconds from their low 16 bits.
TEST(TimeStampOffset, ConvertsToDateTimeWithTheFractionDigits) {
  EXPECT_EQ(OffsetTimeStampToDateTime(NullSQLTimeStampOffset), 0);
  const TDateTime expected = EncodeDateTime(2024, 3, 10, 14, 5, 30, 123);
  // The offset plays no part in this conversion: 14:05:30 at +09:00 stays 14:05:30. The default
  // digit count reads 123 as milliseconds.
  EXPECT_EQ(OffsetTimeStampToDateTime(Ts(2024, 3, 10, 14, 5, 30, 123, 9, 0)), expected);
  // Digits finer than a millisecond are dropped: 123456 read with six digits, like 1234567 with
  // seven, gives 123 ms.
  EXPECT_EQ(OffsetTimeStampToDateTime(Ts(2024, 3, 10, 14, 5, 30, 123456, 9, 0), 6), expected);
  EXPECT_EQ(OffsetTimeStampToDateTime(Ts(2024, 3, 10, 14, 5, 30, 1234567, 9, 0), 7), expected);
  EXPECT_EQ(OffsetTimeStampToDateTime(Ts(2024, 3, 10, 14, 5, 30, 5, 9, 0), 1),
            EncodeDateTime(2024, 3, 10, 14, 5, 30, 500));
  // Before day zero the time is added to the magnitude of the day: 29 December 1899 is -1, and
  // 06:00 makes it -1.25.
  EXPECT_EQ(OffsetTimeStampToDateTime(Ts(1899, 12, 29, 6, 0, 0, 0, 0, 0)), -1.25);
  // A zero date stands for a time alone and adds no days.
  EXPECT_EQ(OffsetTimeStampToDateTime(Ts(0, 0, 0, 6, 0, 0, 0, 0, 0)), 0.25);
  // 123456 is no millisecond count: refused rather than read as a wrong time.
  EXPECT_EQ(test::RaisedMessage<EConvertError>(
                [] { OffsetTimeStampToDateTime(Ts(2024, 3, 10, 14, 5, 30, 123456, 9, 0)); }),
            "Invalid SQL date/time values");
}

TEST(TimeStampOffset, ParsesFractionDigits) {
  const TFormatSettings& fs = StartupFormatSettings();
  // The digit count is the least scale, not a limit: .5 becomes 500 with three digits and 500000
  // with six, but .1234567 keeps its seven digits even when three are asked for. Leading zeros
  // count as places, so .010 is 10. Text without a valid date gives 0.
  struct Case {
    const char* text;
    int digits;
    LongWord expected;
  };
  const Case cases[] = {
      {"2024-01-02 10:05:30.5", 3, 500},
      {"2024-01-02 10:05:30.5", 6, 500000},
      {"2024-01-02 10:05:30.1234567", 3, 1234567},
      {"2024-01-02 10:05:30", 3, 0},
      {"2024-01-02 10:05:00.25", 3, 250},
      {"2024-01-02 10:05:07.010", 3, 10},
      {"2024-01-02 10:05:07.0100000", 7, 100000},
      {"2024-01-02 00:00:00.9", 1, 9},
      {"not a date", 3, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFractionDigits(c.text, fs, c.digits), c.expected) << c.text;
  TSQLTimeStamp ts;
  ASSERT_TRUE(TryStrToTimeStampDigits("2024-01-02 10:05:30.000123", ts, fs, 6));
  EXPECT_EQ(ts, Plain(2024, 1, 2, 10, 5, 30, 123));
  EXPECT_FALSE(TryStrToTimeStampDigits("2024-01-02 25:05:30", ts, fs, 6));
  // The value parsed before must not survive the failure.
  EXPECT_EQ(ts, NullSQLTimeStamp);
}

TEST(TimeStampOffset, FormatsFieldsWithSevenFractionDigits) {
  TFormatSettings fs = DefaultFormatSettings();
  // Both patterns are set here because the empty format and "c" take their layout from the
  // settings.
  fs.LongTimeFormat = "hh:nn:ss";
  fs.ShortDateFormat = "yyyy-mm-dd";
  struct Case {
    const char* format;
    TSQLTimeStamp value;
    const char* expected;
  };
  // The fraction is padded on the left to the number of z's and cut on the right: 5 under six z's
  // gives 000005 and 123456 under three gives 123. Nine z's still print no more than seven digits.
  // An m after an h means minutes, otherwise the month, and quoted text is copied as it stands. A
  // day name for a zero date is empty.
  const Case cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzzzzz", Plain(2024, 3, 10, 14, 5, 30, 5), "2024-03-10 14:05:30.000005"},
      {"zzz", Plain(2024, 3, 10, 14, 5, 30, 123456), "123"},
      {"z", Plain(2024, 3, 10, 14, 5, 30, 123456), "1"},
      {"zzzzzzzzz", Plain(2024, 3, 10, 14, 5, 30, 1234567), "1234567"},
      {"", Plain(2024, 3, 10, 0, 0, 0, 0), "2024-03-10"},
      {"c", Plain(2024, 3, 10, 0, 0, 0, 7), "2024-03-10 00:00:00"},
      {"d/m/yy h:m", Plain(2024, 3, 9, 7, 8, 0, 0), "9-3-24 7:8"},
      {"hh:mm am/pm", Plain(2024, 3, 9, 19, 8, 0, 0), "07:08 pm"},
      {"h A/P", Plain(2024, 3, 9, 0, 0, 0, 0), "12 A"},
      {"'hh' \"mm\" hh", Plain(2024, 3, 9, 19, 8, 0, 0), "hh mm 19"},
      {"ddd", Plain(0, 0, 0, 19, 8, 0, 0), ""},
  };
  for (const Case& c : cases) {
    String text;
    FormatDateTimeStr(text, c.format, c.value, fs);
    EXPECT_EQ(text, c.expected) << c.format;
  }
  String text;
  FormatDateTimeStr(text, "dddd", Plain(2024, 3, 10, 0, 0, 0, 0), fs);
  // Names are compared with the settings and not with literals, so the test does not depend on
  // their language. Index 0 is Sunday here, and January for the months below.
  EXPECT_EQ(text, fs.LongDayNames[0]);  // a Sunday
  FormatDateTimeStr(text, "yyyy mmm", Plain(2024, 1, 9, 19, 8, 0, 0), fs);
  EXPECT_EQ(text, "2024 " + fs.ShortMonthNames[0]);
}

TEST(TimeStampOffset, VariantKindFollowsTheTimestampKinds) {
  // Pins the number of the variant kind, which is not a compile-time constant here but the result
  // of a call.
  EXPECT_EQ(VarSQLTimeStampOffset(), 0x0111);
  const Variant nine = VarSQLTimeStampOffsetCreate(Ts(2024, 5, 1, 10, 0, 0, 0, 9, 0));
  const Variant utc = VarSQLTimeStampOffsetCreate(Ts(2024, 5, 1, 1, 0, 0, 0, 0, 0));
  const Variant later = VarSQLTimeStampOffsetCreate(Ts(2024, 5, 1, 1, 0, 1, 0, 0, 0));
  EXPECT_TRUE(VarIsSQLTimeStampOffset(nine));
  // Variants compare by instant, so the same moment at two offsets is equal.
  EXPECT_TRUE(nine == utc);
  EXPECT_TRUE(utc < later);
  Variant copy = nine;
  // Copying keeps the original fields and offset; the value is not turned into UTC when stored.
  EXPECT_EQ(VarToSQLTimeStampOffset(copy), Ts(2024, 5, 1, 10, 0, 0, 0, 9, 0));
  EXPECT_EQ(test::RaisedMessage<EConvertError>(
                [] { VarSQLTimeStampOffsetCreate(Ts(2024, 5, 1, 10, 0, 0, 0, 15, 0)); }),
            "Invalid SQL date/time values");
  // An integer variant is refused and not converted.
  EXPECT_THROW(VarToSQLTimeStampOffset(Variant(1)), EVariantError);
}

// Random values with offsets: UTC, the shown text with microseconds and the order agree with
// PostgreSQL's timestamptz.
TEST(TimeStampOffset, UtcAndOrderAgreeWithPostgresql) {
  HALVOY_REQUIRE_PG();
  std::mt19937 rng(1117);
  std::vector<TSQLTimeStampOffset> values;
  std::string list;
  for (int i = 0; i < 400; ++i) {
    // Stopping at 9998 keeps the year at four digits when a negative offset carries the last
    // evening of the year into the next one.
    const int year = std::uniform_int_distribution<int>(1, 9998)(rng);
    const int month = std::uniform_int_distribution<int>(1, 12)(rng);
    const int day = std::uniform_int_distribution<int>(
        1, DaysInAMonth(static_cast<Word>(year), static_cast<Word>(month)))(rng);
    int zh = std::uniform_int_distribution<int>(-12, 14)(rng);
    // Minutes are quarters of an hour, and none are added at +14, where the upper limit lies.
    int zm = zh == 14 ? 0 : std::uniform_int_distribution<int>(0, 3)(rng) * 15;
    // Makes sure that offsets below one hour, such as +00:45, occur often enough; there the hour
    // has no sign to pass on.
    if (i % 7 == 0) zh = 0;
    TSQLTimeStampOffset v = Ts(year, month, day, std::uniform_int_distribution<int>(0, 23)(rng),
                               i % 5 == 0 ? 0 : std::uniform_int_distribution<int>(0, 59)(rng),
                               std::uniform_int_distribution<int>(0, 59)(rng),
                               std::uniform_int_distribution<unsigned>(0, 999999)(rng), zh, zm);
    // Repeating the previous value guarantees equal pairs, which random microseconds would hardly
    // produce. The test for i > 0 protects the index i - 1.
    if (i % 11 == 0 && i > 0) v = values[static_cast<std::size_t>(i - 1)];  // ties
    values.push_back(v);
    char text[96];
    // The sign is written apart from the hour's magnitude, giving the form "-05:30". The longest
    // entry is under 60 characters, so the buffer does not cut it.
    std::snprintf(text, sizeof text, "%s(%d, '%04d-%02d-%02d %02d:%02d:%02d.%06u %c%02d:%02d'::timestamptz)",
                  list.empty() ? "" : ",", i, v.Year, v.Month, v.Day, v.Hour, v.Minute, v.Second, v.Fractions,
                  v.TimeZoneHour < 0 ? '-' : '+', v.TimeZoneHour < 0 ? -v.TimeZoneHour : v.TimeZoneHour,
                  v.TimeZoneMinute);
    list += text;
  }
  // The same list is placed in the query three times. For each value the server returns its
  // number, its UTC text, how many values are earlier, and how many are equal.
  const auto rows = test::PsqlRows(
      "SELECT a.i, to_char(a.t AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.US'), "
      "(SELECT count(*) FROM (VALUES " +
      list +
      ") AS b(i, t) WHERE b.t < a.t), "
      "(SELECT count(*) FROM (VALUES " +
      list +
      ") AS b(i, t) WHERE b.t = a.t) "
      "FROM (VALUES " +
      list + ") AS a(i, t) ORDER BY a.i");
  ASSERT_EQ(rows.size(), values.size());
  TFormatSettings fs = DefaultFormatSettings();
  // Column 0 is the number given to the value when the list was built, so it leads straight back
  // to the entry in values.
  for (const auto& row : rows) {
    const TSQLTimeStampOffset& v = values[std::stoul(row[0])];
    TSQLTimeStamp utc;
    OffsetTimeStampToUtc(v, utc);
    String text;
    // Six z's match the microseconds the server prints with US, and the fractions were drawn as
    // microseconds.
    FormatDateTimeStr(text, "yyyy-mm-dd hh:nn:ss.zzzzzz", utc, fs);
    EXPECT_EQ(text, row[1]) << row[0];
    int less = 0, equal = 0;
    // Counts over the whole list check the order without sorting. The value is compared with
    // itself too, so equal is at least 1, just as in the server's count.
    for (const auto& other : values) {
      // The other value comes first, so a negative result means it is earlier, which matches b.t <
      // a.t in the query.
      const Integer c = CompareOffsetTimeStamps(other, v);
      less += c < 0;
      equal += c == 0;
    }
    EXPECT_EQ(less, std::stoi(row[2])) << row[0];
    EXPECT_EQ(equal, std::stoi(row[3])) << row[0];
  }
}

}  // namespace
}  // namespace halvoy
