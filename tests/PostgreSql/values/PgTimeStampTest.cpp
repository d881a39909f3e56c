// Date, time and timestamp values: the calendar, zone arithmetic and text forms, against the
// server's own calendar where it has one.
#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <utility>

#include "Common/base/DalFunctions.h"
#include "PostgreSql/values/PgTimeStamp.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/ZoneTest.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using TS = TCustomPgTimeStamp;

struct DayCase {
  Integer year, month, day;
  Integer days;
};

// 2000-01-01 is day 0; years below 1 are before Christ.
constexpr DayCase kDays[] = {
    {2000, 1, 1, 0},           {1999, 12, 31, -1},
    {1970, 1, 1, -10957},      {1899, 12, 30, -36526},
    {1899, 12, 29, -36527},    {2000, 2, 29, 59},
    {1900, 3, 1, -36465},      {1, 1, 1, -730119},
    {-1, 12, 31, -730120},     {-1, 1, 1, -730485},
    {-4714, 11, 24, -2451545}, {9999, 12, 31, 2921939},
    {2024, 2, 29, 8825},       {5874897, 12, 31, 2145031948},
};

TEST(PgCalendar, DayNumbersBothWays) {
  for (const DayCase& c : kDays) {
    EXPECT_EQ(TS::EncodeDateDays(c.year, c.month, c.day), c.days) << c.year << "-" << c.month << "-" << c.day;
    Integer y;
    Word m, d;
    TS::DecodeDateDays(c.days, y, m, d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
  }
}

TEST(PgCalendar, RangeAndCalendarErrors) {
  struct {
    Integer y, m, d;
    const char* message;
  } cases[] = {
      {-4714, 11, 23, "Value is either too large or too small for PgTimeStamp"},
      {5874898, 1, 1, "Value is either too large or too small for PgTimeStamp"},
      {2021, 13, 1, "Month is out of range"},
      {2021, 0, 1, "Month is out of range"},
      {2021, 2, 29, "Day is out of range"},
      {1900, 2, 29, "Day is out of range"},
      {2021, 4, 31, "Day is out of range"},
      {2021, 4, 0, "Day is out of range"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RaisedMessage<EConvertError>([&] { TS::EncodeDateDays(c.y, c.m, c.d); }), c.message) << c.y;
  // 1 BC (astronomical 0) is a leap year.
  EXPECT_EQ(TS::EncodeDateDays(-1, 2, 29), TS::EncodeDateDays(-1, 3, 1) - 1);
  EXPECT_NE(RaisedMessage<EAssertionFailed>([] {
              Integer y;
              Word m, d;
              TS::DecodeDateDays(-2451546, y, m, d);
            }),
            "<none>");
}

TEST(PgCalendar, TicksAndTheirLimits) {
  EXPECT_EQ(TS::EncodeTicks(12, 30, 15, 500), (12 * 3600 + 30 * 60 + 15) * 1000000LL + 500000);
  EXPECT_EQ(TS::EncodeTicks(24, 0, 0, 0), kPgTicksPerDay);
  EXPECT_EQ(RaisedMessage<EConvertError>([] { TS::EncodeTicks(24, 0, 0, 1); }), "Hour is out of range");
  EXPECT_EQ(RaisedMessage<EConvertError>([] { TS::EncodeTicks(-1, 0, 0, 0); }), "Hour is out of range");
  EXPECT_EQ(RaisedMessage<EConvertError>([] { TS::EncodeTicks(1, 60, 0, 0); }), "Minute is out of range");
  EXPECT_EQ(RaisedMessage<EConvertError>([] { TS::EncodeTicks(1, 0, 60, 0); }), "Second is out of range");
  EXPECT_EQ(RaisedMessage<EConvertError>([] { TS::EncodeTicks(1, 0, 0, 1000); }),
            "Microsecond is out of range");
  Word h, m, s, ms;
  TS::DecodeTicks(12 * 3600000000LL + 123456, h, m, s, ms);
  EXPECT_EQ(h * 10000 + m * 100 + s, 120000);
  EXPECT_EQ(ms, 123);
}

TEST(PgCalendar, CarriesAndZoneShifts) {
  Integer days = 10;
  Int64 ticks = kPgTicksPerDay - 1;
  TS::IncTimeStampTicks(days, ticks, 2);
  EXPECT_EQ(days, 11);
  EXPECT_EQ(ticks, 1);
  TS::SubTimeZoneOffset(days, ticks, 3600);
  EXPECT_EQ(days, 10);
  EXPECT_EQ(ticks, kPgTicksPerDay - 3600 * kPgTicksPerSecond + 1);
  TS::AddTimeZoneOffset(days, ticks, 3600);
  EXPECT_EQ(days, 11);
  EXPECT_EQ(ticks, 1);
}

class PgZones : public test::ZoneSwitchTest {};

TEST_F(PgZones, LocalOffsetsFollowDaylightSaving) {
  UseZone("Europe/Berlin");
  // 2021-03-28 01:30 local is before the change, 03:30 after it.
  Integer days = TS::EncodeDateDays(2021, 3, 28);
  EXPECT_EQ(TS::LocalOffsetAt(days, TS::EncodeTicks(1, 30, 0, 0)), 3600);
  EXPECT_EQ(TS::LocalOffsetAt(days, TS::EncodeTicks(3, 30, 0, 0)), 7200);
  // 12:00 at +09 is 05:00 in Berlin in summer.
  Int64 ticks = TS::EncodeTicks(12, 0, 0, 0);
  days = TS::EncodeDateDays(2021, 7, 1);
  Integer zone = 32400;
  TS::TimeZoneOffsetToLocal(days, ticks, zone);
  EXPECT_EQ(zone, 7200);
  EXPECT_EQ(ticks, TS::EncodeTicks(5, 0, 0, 0));
  UseZone("Asia/Seoul");
  Integer d;
  Int64 t;
  TPgTimeStamp::FromString("2021-07-01 12:00:00+02", kPgOrderYMD, kPgStyleISO, d, t, zone);
  EXPECT_EQ(zone, 7200);
  EXPECT_EQ(t, TS::EncodeTicks(19, 0, 0, 0));
  // 01:30 UTC on the night the clocks go forward is 03:30 in Berlin (the offset of the instant).
  UseZone("Europe/Berlin");
  TPgTimeStamp::FromString("2021-03-28 01:30:00+00", kPgOrderYMD, kPgStyleISO, d, t, zone);
  EXPECT_EQ(t, TS::EncodeTicks(3, 30, 0, 0));
  EXPECT_EQ(zone, 0);
}

// The reading without the zone gives the value the reading with it gives, in both styles, for a
// text with a zone, one without and the infinities; the zone read beside it is the one given, the
// local offset now, or none for an infinity.
TEST_F(PgZones, ValueWithoutItsZoneIsTheValueWithIt) {
  UseZone("Europe/Berlin");
  const Integer now = LocalTimeZoneOffset(true, Now());
  const struct {
    const char* text;
    Integer style;
    Integer zone;  // the zone given; unused where it is the local offset now
    bool local;
  } cases[] = {
      {"2021-07-01 12:00:00", kPgStyleISO, 0, true},
      {"2021-07-01 12:00:00.25", kPgStyleLocale, 0, true},
      {"2021-03-28 02:30:00", kPgStyleISO, 0, true},
      {"2021-07-01 12:00:00+09", kPgStyleISO, 32400, false},
      {"2021-03-28 01:30:00+00", kPgStyleLocale, 0, false},
      {"1900-01-01 00:00:00-05:30", kPgStyleISO, -19800, false},
      {"infinity", kPgStyleISO, kPgNoTimeZone, false},
      {"-infinity", kPgStyleLocale, kPgNoTimeZone, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Integer days = 0, zone = 0, valueDays = 1;
    Int64 ticks = 0, valueTicks = 1;
    TPgTimeStamp::FromString(c.text, kPgOrderYMD, c.style, days, ticks, zone);
    TPgTimeStamp::FromString(c.text, kPgOrderYMD, c.style, valueDays, valueTicks);
    EXPECT_EQ(valueDays, days);
    EXPECT_EQ(valueTicks, ticks);
    EXPECT_EQ(zone, c.local ? now : c.zone);
  }
}

// A timestamp in the server's ISO form (style and order) is read straight; it must give the days
// and ticks the general parser gives, in every date order, and any other text (each place's neighbours, the
// end of a day, a leap second, seven fraction digits, a zone, a date not of the calendar, before Christ) is
// the parser's, read or refused as before.
TEST(PgDateTimeText, IsoTimeStampsReadAsTheParserReadsThem) {
  const char* texts[] = {
      "2021-07-01 12:34:56",      "2021-07-01 12:34:56.5",      "2021-07-01 12:34:56.123456",
      "0001-01-01 00:00:00",      "9999-12-31 23:59:59.999999", "2024-02-29 00:00:00.000001",
      "1899-12-30 00:00:00.1",    "2021-07-01 24:00:00",        "2021-07-01 12:60:00",
      "2021-07-01 12:00:60",      "2021-07-01 12:00:00.",       "2021-07-01 12:00:00.1234567",
      "2021-07-01 12:00:00+09",   "2021-07-01 12:00:00.123+09", "2021-07-01 1:00:00",
      "2021-07-01T12:00:00",      "2021-07-01 12-00:00",        "2021-07-01 12:00-00",
      "2021-07-01 /2:00:00",      "2021-07-01 1::00:00",        "2021-07-01 12:/0:00",
      "2021-07-01 12:0::00",      "2021-07-01 12:00:/0",        "2021-07-01 12:00:0:",
      "2021-07-01 12:00:00.12:4", "2021-07-01 12:00:00,5",      "2023-02-29 12:00:00",
      "0001-01-01 00:00:00 BC",   "2021-07-01 12:00:00 ",       "2021-07-01  12:00:00",
      "12345-01-01 12:00:00",     "2021-07-01 24:00:00.5",      "2021-07-01 24:30:00",
      "0000-01-01 00:00:00",      "2021-07-01 23:59:59.000000", "2021-07-01 12:34:5\xB6",
      "2021-07-01 12:00:00.9\xB9"};
  for (const Integer order : {kPgOrderYMD, kPgOrderDMY, kPgOrderMDY}) {
    for (const char* text : texts) {
      SCOPED_TRACE(testing::Message() << "[" << text << "] " << order);
      Integer days = 0, zone = 0, readDays = 0;
      Int64 ticks = 0, readTicks = 0;
      const std::string parsed = RaisedMessage<EConvertError>(
          [&] { TS::ParseDateTime(text, order, kPgStyleISO, true, true, true, days, ticks, zone); });
      const std::string read = RaisedMessage<EConvertError>(
          [&] { TPgTimeStamp::FromString(text, order, kPgStyleISO, readDays, readTicks); });
      EXPECT_EQ(read, parsed);
      if (parsed != "<none>") continue;
      // A zone given moves the value into local time, whichever way it was read.
      if (zone != kPgNoTimeZone) TS::TimeZoneOffsetToLocal(days, ticks, zone);
      EXPECT_EQ(readDays, days);
      EXPECT_EQ(readTicks, ticks);
    }
  }
}

struct ParseCase {
  const char* text;
  Integer order, style;
  bool wantTime, wantDate;
  const char* expected;  // "YYYY-MM-DD HH:NN:SS.ZZZ zone" or the error text
};

std::string Describe(Integer days, Int64 ticks, Integer zone) {
  String s = TS::FormatDateTime(days, false, "YYYY-MM-DD HH:NN:SS.ZZZ", 0, ticks, &PgWireFormatSettings());
  if (zone != kPgNoTimeZone) s += " " + std::to_string(zone);
  return s;
}

TEST(PgDateTimeText, ReaderTable) {
  ParseCase cases[] = {
      {"2020-01-05", kPgOrderMDY, 0, false, true, "2020-01-05 00:00:00.000"},
      {"05-01-2020", kPgOrderMDY, 0, false, true,
       "Day is out of range"},  // the locale's "yyyy-mm-dd" reads 05 as the year
      {"05.01.2020", kPgOrderDMY, kPgStyleGerman, false, true, "2020-01-05 00:00:00.000"},
      {"01/05/2020", kPgOrderMDY, kPgStyleSQL, false, true, "2020-01-05 00:00:00.000"},
      {"5-JAN-2020", kPgOrderDMY, kPgStyleISO, false, true, "2020-01-05 00:00:00.000"},
      {"5-January-2020", kPgOrderDMY, kPgStyleISO, false, true, "Month is out of range"},
      {"05.01.69", kPgOrderDMY, kPgStyleGerman, false, true, "2069-01-05 00:00:00.000"},
      {"05.01.70", kPgOrderDMY, kPgStyleGerman, false, true, "1970-01-05 00:00:00.000"},
      {"0001-01-01 BC", kPgOrderYMD, kPgStyleISO, false, true, "0001-01-01 00:00:00.000 BC"},
      {"infinity", kPgOrderYMD, kPgStyleISO, false, true, "Invalid DATE string"},
      {"", kPgOrderYMD, kPgStyleISO, true, true, "Invalid TIMESTAMP string"},
      {"", kPgOrderYMD, kPgStyleISO, true, false, "Invalid TIME string"},
      {"12:30", kPgOrderYMD, 0, true, false, "2000-01-01 12:30:00.000"},
      {"12:30:15.5", kPgOrderYMD, 0, true, false, "2000-01-01 12:30:15.500"},
      {"12:30:15.123456", kPgOrderYMD, kPgStyleISO, true, false, "2000-01-01 12:30:15.123"},
      {"12:", kPgOrderYMD, 0, true, false, "Invalid TIME string"},
      {"3:00 PM", kPgOrderYMD, 0, true, false, "2000-01-01 15:00:00.000"},
      {"12:00 AM", kPgOrderYMD, 0, true, false, "2000-01-01 00:00:00.000"},
      {"0:30 AM", kPgOrderYMD, 0, true, false, "Invalid TIME string"},
      {"24:00:00", kPgOrderYMD, kPgStyleISO, true, false, "2000-01-01 24:00:00.000"},
      {"2020-01-05 12:00:00+05:30", kPgOrderYMD, kPgStyleISO, true, true, "2020-01-05 12:00:00.000 19800"},
      {"2020-01-05 12:00:00-03:30:15", kPgOrderYMD, kPgStyleISO, true, true,
       "2020-01-05 12:00:00.000 -12615"},
      {"2020-01-05 12:00:00 KST", kPgOrderYMD, 0, true, true, "2020-01-05 12:00:00.000 32400"},
      {"2020-01-05 12:00:00 asia/seoul", kPgOrderYMD, 0, true, true, "2020-01-05 12:00:00.000 32400"},
      {"2020-01-05 12:00:00 XYZ", kPgOrderYMD, 0, true, true, "Invalid TIMESTAMP string"},
      {"2020-02-30 12:00:00", kPgOrderYMD, kPgStyleISO, true, true, "Day is out of range"},
      {"2020-13-01 12:00:00", kPgOrderYMD, kPgStyleISO, true, true, "Month is out of range"},
      {"2020-01-01 25:00:00", kPgOrderYMD, kPgStyleISO, true, true, "Hour is out of range"},
      {"2024-02-29 23:59:59.999", kPgOrderYMD, kPgStyleISO, true, true, "2024-02-29 23:59:59.999"},
      {"0044-03-15 12:00:00 BC", kPgOrderYMD, kPgStyleISO, true, true, "0044-03-15 12:00:00.000 BC"},
      {"Sat Jan 01 12:00:00 2000", kPgOrderMDY, kPgStylePostgres, true, true, "2000-01-01 12:00:00.000"},
      {"Thu 29 Feb 23:14:15.5 2024 UTC", kPgOrderDMY, kPgStylePostgres, true, true,
       "2024-02-29 23:14:15.500 0"},
      {"Fri Mar 15 12:00:00 0044 BC", kPgOrderMDY, kPgStylePostgres, true, true,
       "0044-03-15 12:00:00.000 BC"},
      {"Sat 01 Jan 12:00:00 2000", kPgOrderMDY, kPgStylePostgres, true, true, "Invalid TIMESTAMP string"},
      {"Sat Jan 01 12:00:00", kPgOrderMDY, kPgStylePostgres, true, true, "Invalid TIMESTAMP string"},
  };
  for (const ParseCase& c : cases) {
    std::string got;
    try {
      Integer days, zone;
      Int64 ticks;
      TS::ParseDateTime(c.text, c.order, c.style, c.style != 0, c.wantTime, c.wantDate, days, ticks, zone);
      got = Describe(days, ticks, zone);
    } catch (const EConvertError& e) {
      got = e.Message();
    }
    EXPECT_EQ(got, c.expected) << "'" << c.text << "'";
  }
}

// The rows of the zone table that the readers' results hang on; of two rows of one name the
// first in table order is found.
TEST(PgDateTimeText, ZoneNamesAndTheirOffsets) {
  const struct {
    const char* name;
    Integer offset;
  } rows[] = {{"GMT", 0},
              {"UTC", 0},
              {"zulu", 0},
              {"EAT", 10800},
              {"CET", 3600},
              {"CEST", 7200},
              {"EET", 7200},
              {"PDT", -25200},
              {"PST", 28800},
              {"IST", 19800},
              {"KST", 32400},
              {"jst", 32400},
              {"Asia/Seoul", 32400},
              {"Asia/Kathmandu", 20700},
              {"MSK", 10800},
              {"Etc/GMT+1", -3600},
              {"+00", 0},
              {"-12", -43200},
              {"+14", 50400},
              {"Pacific/Kiritimati", 50400}};
  for (const auto& r : rows) {
    Integer offset = -1;
    EXPECT_TRUE(FindPgTimeZone(r.name, offset)) << r.name;
    EXPECT_EQ(offset, r.offset) << r.name;
  }
  Integer offset = 7;
  for (const char* unknown : {"", "XYZ", "CETX", "Asia/Seou"})
    EXPECT_FALSE(FindPgTimeZone(unknown, offset)) << unknown;
  EXPECT_EQ(offset, 7);
}

// A zone beyond a day would move the value more than the one carry of the zone arithmetic.
TEST(PgDateTimeText, ZonesBeyondADayAreRefused) {
  Integer d, zone;
  Int64 t;
  for (const char* text :
       {"2020-01-01 12:00:00+99:00", "2020-01-01 12:00:00-25", "2020-01-01 12:00:00+24:00:01"})
    EXPECT_EQ(RaisedMessage<EConvertError>(
                  [&] { TPgTimeStamp::FromString(text, kPgOrderYMD, kPgStyleISO, d, t, zone); }),
              "Invalid TIMESTAMP string")
        << text;
  EXPECT_EQ(RaisedMessage<EConvertError>(
                [&] { TPgTime::FromString("12:00+30", kPgOrderYMD, kPgStyleISO, t, zone); }),
            "Invalid TIME string");
  // The widest zones a server writes still read.
  TPgTimeStamp::FromString("2020-01-01 12:00:00-15:59:59", kPgOrderYMD, kPgStyleISO, d, t, zone);
  EXPECT_EQ(zone, -(15 * 3600 + 59 * 60 + 59));
  EXPECT_GE(t, 0);
  EXPECT_LT(t, kPgTicksPerDay);
}

TEST(PgDateTimeText, InfinitiesAndBeforeChrist) {
  Integer days, zone;
  Int64 ticks;
  TS::ParseDateTime("  -infinity ", kPgOrderYMD, 1, true, true, true, days, ticks, zone);
  EXPECT_EQ(ticks, kPgMinusInfinityTicks);
  TS::ParseDateTime("Infinity", kPgOrderYMD, 0, false, true, true, days, ticks, zone);
  EXPECT_EQ(ticks, kPgInfinityTicks);
  EXPECT_EQ(RaisedMessage<EConvertError>([&] {
              TS::ParseDateTime("infinity x", kPgOrderYMD, 1, true, true, true, days, ticks, zone);
            }),
            "Invalid TIMESTAMP string");
  EXPECT_EQ(TS::FormatDateTime(0, true, "C", 0, kPgInfinityTicks), "infinity");
  EXPECT_EQ(TS::FormatDateTime(0, false, "YYYY", 0, kPgMinusInfinityTicks), "-infinity");
  const Integer bc = TPgDate::FromString("0001-01-01 BC", kPgOrderYMD, kPgStyleISO);
  EXPECT_EQ(bc, -730485);  // astronomical year 0
  EXPECT_EQ(TPgDate::ToString(bc, "YYYY-MM-DD"), "0001-01-01 BC");
}

// A date in the server's ISO form is read straight; it must give the day the general parser
// gives, or its error (the locale's style in every date order; the ISO style in every order too,
// though the connection gives it only with its own: by another the parser reads the numbers by that
// order, and 0012-01-12 is a day of 2012 or an error), and what is no such date (a day past the
// month's end, more text) still goes to the parser and is refused or read as before.
TEST(PgDateTimeText, IsoDatesReadAsTheParserReadsThem) {
  const std::pair<Integer, Integer> settings[] = {
      {kPgStyleLocale, kPgOrderMDY}, {kPgStyleLocale, kPgOrderDMY}, {kPgStyleLocale, kPgOrderYMD},
      {kPgStyleISO, kPgOrderYMD},    {kPgStyleISO, kPgOrderDMY},    {kPgStyleISO, kPgOrderMDY}};
  for (const auto& setting : settings) {
    const Integer style = setting.first, order = setting.second;
    for (const char* text : {"1950-01-02", "2000-02-29", "0001-01-01", "9999-12-31", "1999-12-31",
                             "2024-07-04", "0001-01-01 BC", "12345-01-01", "2024-01-12", "0012-01-12"}) {
      SCOPED_TRACE(testing::Message() << text << " " << order << " " << style);
      Integer days = 0, zone = 0, read = 0;
      Int64 ticks = 0;
      const std::string parsed = RaisedMessage<EConvertError>([&] {
        TS::ParseDateTime(text, order, style, style != kPgStyleLocale, false, true, days, ticks, zone);
      });
      EXPECT_EQ(RaisedMessage<EConvertError>([&] { read = TPgDate::FromString(text, order, style); }),
                parsed);
      if (parsed == "<none>") EXPECT_EQ(read, days);
    }
    for (const char* text : {"2001-02-29", "1950-13-01", "1950-00-10", "1950-01-32"})
      EXPECT_THROW(TPgDate::FromString(text, order, style), EConvertError) << text;
  }
}

// The ISO reader takes ten bytes, a digit in each place but the two dashes; any other byte there
// (the neighbours of the digits, '/' and ':', a zero, a high byte), a date not of the calendar and
// the forms the parser reads (before Christ, infinities) are left to the parser, the day untouched.
TEST(PgDateTimeText, TheIsoReaderTakesDigitsInTheirPlacesOnly) {
  struct Case {
    std::string_view text;
    Integer year, month, day;  // 0: refused
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"2024-02-29", 2024, 2, 29},
      {"0001-01-01", 1, 1, 1},
      {"9999-12-31", 9999, 12, 31},
      {"1582-10-10", 1582, 10, 10},
      {"1899-12-30", 1899, 12, 30},
      {"2000-01-01", 2000, 1, 1},
      {"/024-01-01", 0, 0, 0},
      {"2:24-01-01", 0, 0, 0},
      {"20/4-01-01", 0, 0, 0},
      {"202:-01-01", 0, 0, 0},
      {"2024-/1-01", 0, 0, 0},
      {"2024-0:-01", 0, 0, 0},
      {"2024-01-/1", 0, 0, 0},
      {"2024-01-0:", 0, 0, 0},
      {"2024-01-0\xB1", 0, 0, 0},
      {"\xB2"
       "024-01-01",
       0, 0, 0},
      {"2024-01-0\0"sv, 0, 0, 0},
      {"+024-01-01", 0, 0, 0},
      {" 024-01-01", 0, 0, 0},
      {"2024-1 -01", 0, 0, 0},
      {"2024/01/01", 0, 0, 0},
      {"0000-01-01", 0, 0, 0},
      {"2023-02-29", 0, 0, 0},
      {"2100-02-29", 0, 0, 0},
      {"2024-13-01", 0, 0, 0},
      {"2024-00-10", 0, 0, 0},
      {"2024-04-31", 0, 0, 0},
      {"2024-01-00", 0, 0, 0},
      {"2024-01-1", 0, 0, 0},
      {"0001-01-01 BC", 0, 0, 0},
      {"infinity", 0, 0, 0},
      {"-infinity", 0, 0, 0},
      {"12345-01-01", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.text << "]");
    Integer days = 12345;
    const bool read = TPgDate::FromIsoText(c.text, days);
    EXPECT_EQ(read, c.year != 0);
    EXPECT_EQ(days, c.year != 0 ? TS::EncodeDateDays(c.year, c.month, c.day) : 12345);
  }
}

TEST(PgDateTimeText, FormatLanguage) {
  const TFormatSettings& wire = PgWireFormatSettings();
  const Integer day = TS::EncodeDateDays(2021, 7, 4);  // a Sunday
  const Int64 ticks = TS::EncodeTicks(15, 4, 5, 123);
  struct {
    const char* format;
    const char* expected;
  } cases[] = {
      {"YYYY-MM-DD HH:NN:SS.ZZZZZZ", "2021-07-04 15:04:05.123000"},
      {"yy/m/d h:n:s", "21-7-4 15:4:5"},
      {"hh:mm AM/PM", "03:04 PM"},
      {"h a/p", "3 p"},
      {"\"at\" 'hh' hh", "at hh 15"},
      {"z zz zzz", "123 123 123"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TS::FormatDateTime(day, false, c.format, 0, ticks, &wire), c.expected) << c.format;
  // Names come from the settings; "ampm" makes the hour a 12-hour one.
  EXPECT_EQ(TS::FormatDateTime(day, false, "hh ampm", 0, ticks, &wire), "03 " + wire.TimePMString);
  EXPECT_EQ(TS::FormatDateTime(day, false, "ddd dddd", 0, ticks, &wire),
            wire.ShortDayNames[0] + " " + wire.LongDayNames[0]);
  EXPECT_EQ(TS::FormatDateTime(day, false, "dddddd", 0, ticks, &wire),
            TS::FormatDateTime(day, false, wire.LongDateFormat, 0, ticks, &wire));
  EXPECT_EQ(TS::FormatDateTime(day, true, "HH:NN:SS", 19800, 0, &wire), "00:00:00+05:30");
  EXPECT_EQ(TS::FormatDateTime(day, true, "HH", -12615, 0, &wire), "00-03:30:15");
  EXPECT_EQ(TS::FormatDateTime(day, true, "HH", 32400, 0, &wire), "00+09");
  EXPECT_EQ(TPgTime::ToString(12 * 3600000000LL + 123456, false, 0, "HH:NN:SS.ZZZZZZ", &wire),
            "12:00:00.123000");
}

// A locale whose separators are not the wire's: wire texts keep ":" and "-".
TEST(PgDateTimeText, WireTextsIgnoreTheLocale) {
  TFormatSettings& fs = FormatSettings();
  const TFormatSettings saved = fs;
  fs.TimeSeparator = '.';
  fs.DateSeparator = '/';
  const String text =
      TS::FormatDateTime(0, true, "YYYY-MM-DD HH:NN:SS", 3600, 3600000000LL, &PgWireFormatSettings());
  fs = saved;
  EXPECT_EQ(text, "2000-01-01 01:00:00+01");
}

TEST(PgValues, DateTimeNumbersAndSQLRecords) {
  // 1899-12-29 06:00 is -1.25: the time counts forward from the day.
  const Integer day = TS::EncodeDateDays(1899, 12, 29);
  EXPECT_DOUBLE_EQ(TPgTimeStamp::ToDateTime(day, 6 * 3600000000LL), -1.25);
  Integer d;
  Int64 t;
  TPgTimeStamp::FromDateTime(-1.25, d, t);
  EXPECT_EQ(d, day);
  EXPECT_EQ(t, 6 * 3600000000LL);
  EXPECT_DOUBLE_EQ(TPgTimeStamp::ToDateTime(0, kPgTicksPerDay / 2), 36526.5);
  EXPECT_EQ(TPgTimeStamp::ToDateTime(0, kPgInfinityTicks), kPgMaxDateTime);
  // The last millisecond the number holds, as the SQL record's clamp.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", kPgMaxDateTime), "9999-12-31 23:59:59.999");
  EXPECT_EQ(TPgTimeStamp::ToDateTime(0, kPgMinusInfinityTicks), kPgMinDateTime);
  EXPECT_EQ(TPgTimeStamp::ToDateTime(TS::EncodeDateDays(10000, 1, 1), 0), kPgMaxDateTime);
  EXPECT_EQ(TPgTimeStamp::ToDateTime(TS::EncodeDateDays(-50, 1, 1), 0), kPgMinDateTime);
  EXPECT_EQ(TPgDate::ToDateTime(TS::EncodeDateDays(12000, 1, 1)), kPgMaxDateTime);
  EXPECT_EQ(TPgTimeStamp::ToSQLTimeStamp(TS::EncodeDateDays(10000, 3, 1), 0),
            (TSQLTimeStamp{9999, 12, 31, 23, 59, 59, 999}));
  EXPECT_EQ(TPgTimeStamp::ToSQLTimeStamp(TS::EncodeDateDays(-5, 3, 1), 0),
            (TSQLTimeStamp{1, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(TPgTimeStamp::ToSQLTimeStamp(TS::EncodeDateDays(2021, 3, 1), 3723004000LL),
            (TSQLTimeStamp{2021, 3, 1, 1, 2, 3, 4}));
  TPgDate date;
  date.SetDays(INT32_MIN);
  EXPECT_EQ(date.GetAsSQLTimeStamp(), (TSQLTimeStamp{1, 1, 1, 0, 0, 0, 0}));
  // A date column's infinities (the extreme day numbers) write as the server's words.
  EXPECT_EQ(date.GetAsString(), "-infinity");
  EXPECT_EQ(TPgDate::ToString(INT32_MAX, "YYYY-MM-DD"), "infinity");
  EXPECT_EQ(TPgTime::FromDateTime(-1.25), 6 * 3600000000LL);
}

// A date-time number beyond every calendar (a parameter of 1e300, NaN) is refused, never cast.
TEST(PgValues, DateTimeNumbersBeyondTheCalendarAreRefused) {
  for (const Double bad : {1e300, -1e300, 3e9, std::nan(""), static_cast<Double>(INFINITY)}) {
    Integer d;
    Int64 t;
    EXPECT_EQ(RaisedMessage<EConvertError>([&] { TPgTimeStamp::FromDateTime(bad, d, t); }),
              "Value is either too large or too small for PgTimeStamp")
        << bad;
    EXPECT_EQ(RaisedMessage<EConvertError>([&] { TPgDate::FromDateTime(bad); }),
              "Value is either too large or too small for PgTimeStamp")
        << bad;
  }
  EXPECT_EQ(RaisedMessage<EConvertError>([] { TPgTime::FromDateTime(std::nan("")); }),
            "Value is either too large or too small for PgTimeStamp");
  // The last day the calendar holds as a date-time number still converts.
  const Integer last = TS::EncodeDateDays(5874897, 12, 31);
  EXPECT_EQ(TPgDate::FromDateTime(last + 36526.0), last);
  Integer d;
  Int64 t;
  TPgTimeStamp::FromDateTime(last + 36526.5, d, t);
  EXPECT_EQ(d, last);
  EXPECT_EQ(t, kPgTicksPerDay / 2);
}

TEST(PgValues, ObjectsCompareAndAssign) {
  auto a = MakeOwned<TPgTimeStamp>();
  auto b = MakeOwned<TPgTimeStamp>();
  EXPECT_TRUE(a->IsNull());
  a->SetTicks(kPgInfinityTicks);
  b->SetDays(1000000);
  b->SetTicks(5);
  EXPECT_EQ(a->Compare(*b), 1);
  EXPECT_EQ(b->Compare(*a), -1);
  EXPECT_EQ(a->Compare(*a), 0);
  a->SetTicks(kPgMinusInfinityTicks);
  EXPECT_EQ(a->Compare(*b), -1);
  b->SetTimeZoneOffset(3600);
  a->Assign(*b);
  EXPECT_EQ(a->Compare(*b), 0);
  EXPECT_EQ(a->TimeZoneOffset(), 3600);
  a->SetAsString("2021-03-04 05:06:07");
  EXPECT_EQ(a->GetAsSQLTimeStamp(), (TSQLTimeStamp{2021, 3, 4, 5, 6, 7, 0}));
  auto time = MakeOwned<TPgTime>();
  time->SetAsSQLTimeStamp({0, 0, 0, 23, 59, 58, 7});
  EXPECT_EQ(time->Ticks(), TS::EncodeTicks(23, 59, 58, 7));
}

// The server's calendar: day numbers and Julian days of every date in a table.
TEST(PgServerCalendar, DayNumbersAsTheServer) {
  HALVOY_REQUIRE_PG();
  auto protocol = test::ConnectSuper();
  for (const DayCase& c : kDays) {
    if (c.year > 9999) continue;
    const String text = TPgDate::ToString(c.days, "YYYY-MM-DD", &PgWireFormatSettings());
    const String sql = "select '" + text + "'::date - date '2000-01-01', to_char('" + text + "'::date, 'J')";
    TPgSQLResultSet result(protocol.get());
    result.ExecuteSQL(sql);
    EXPECT_EQ(result.GetValue(0, 0), std::to_string(c.days)) << text;
    EXPECT_EQ(result.GetValue(1, 0), std::to_string(c.days + 2451545)) << text;
  }
}

// Timestamps the server writes in each date style read back as the same value.
TEST(PgServerCalendar, ServerTextInEveryDateStyle) {
  HALVOY_REQUIRE_PG();
  auto protocol = test::ConnectSuper();
  struct {
    const char* style;
    Integer order, code;
  } styles[] = {{"ISO, YMD", kPgOrderYMD, kPgStyleISO},
                {"ISO, DMY", kPgOrderYMD, kPgStyleISO},  // ISO output is year first whatever the order
                {"SQL, DMY", kPgOrderDMY, kPgStyleSQL},
                {"SQL, MDY", kPgOrderMDY, kPgStyleSQL},
                {"German, DMY", kPgOrderDMY, kPgStyleGerman}};
  const char* values[] = {"2024-02-29 23:59:59.999", "1899-12-29 06:00:00", "0044-03-15 12:00:00 BC",
                          "9999-12-31 00:00:00.001", "1970-01-01 00:00:00"};
  for (const auto& st : styles) {
    test::Scalar(*protocol, String("set datestyle = '") + st.style + "'");
    for (const char* v : values) {
      const String text = test::Scalar(*protocol, String("select timestamp '") + v + "'");
      Integer days, zone, expectedDays, expectedZone;
      Int64 ticks, expectedTicks;
      TS::ParseDateTime(text, st.order, st.code, true, true, true, days, ticks, zone);
      TS::ParseDateTime(v, kPgOrderYMD, kPgStyleISO, true, true, true, expectedDays, expectedTicks,
                        expectedZone);
      EXPECT_EQ(days, expectedDays) << st.style << " " << text;
      EXPECT_EQ(ticks, expectedTicks) << st.style << " " << text;
    }
  }
}

}  // namespace
}  // namespace halvoy
