// FormatDateTime and the date and time parsers, with the pinned Korean settings and with English
// settings; PostgreSQL's to_char is the oracle for the numeric fields, names and the 12-hour clock.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/LiteralFormatSettings.h"
#include "tests/support/DateOracle.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

TFormatSettings EnglishSettings() {
  TFormatSettings fs = DefaultFormatSettings();
  fs.DateSeparator = '/';
  fs.TimeSeparator = ':';
  fs.ShortDateFormat = "M/d/yyyy";
  fs.LongDateFormat = "dddd, MMMM dd, yyyy";
  fs.ShortTimeFormat = "h:mm AMPM";
  fs.LongTimeFormat = "h:mm:ss AMPM";
  fs.TimeAMString = "AM";
  fs.TimePMString = "PM";
  const char* const months[12] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
  const char* const days[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  for (int i = 0; i < 12; ++i) {
    fs.LongMonthNames[i] = months[i];
    fs.ShortMonthNames[i] = String(months[i], 3);
  }
  for (int i = 0; i < 7; ++i) {
    fs.LongDayNames[i] = days[i];
    fs.ShortDayNames[i] = String(days[i], 3);
  }
  return fs;
}

// Tuesday 2024-03-05 14:07:09.045, and the same day at midnight.
const TDateTime kAfternoon = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
const TDateTime kMidnight = EncodeDate(2024, 3, 5);

// The fields of value as the decoders give them.
TDateTimeFields DecodedFields(TDateTime value) {
  TDateTimeFields fields;
  Word year = 0, msec = 0;
  DecodeDate(value, year, fields.Month, fields.Day);
  DecodeTime(value, fields.Hour, fields.Minute, fields.Second, msec);
  fields.Year = year;
  fields.Fractions = msec;
  return fields;
}

struct FormatCase {
  const char* format;
  TDateTime value;
  const char* expected;
};

class DateFormatTable : public ::testing::Test {
 protected:
  void SetUp() override { ResetFormatSettings(); }
  void TearDown() override { ResetFormatSettings(); }
};

TEST_F(DateFormatTable, KoreanSettings) {
  const FormatCase cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", kAfternoon, "2024-03-05 14:07:09.045"},
      {"yy/m/d", kAfternoon, "24-3-5"},
      {"y yyy yyyyy", kAfternoon, "24 2024 2024"},
      {"c", kAfternoon, "2024-03-05 \xBF\xC0\xC8\xC4 2:07:09"},  // 오후
      {"", kAfternoon, "2024-03-05 \xBF\xC0\xC8\xC4 2:07:09"},
      {"c", kMidnight, "2024-03-05"},
      {"c", kMidnight + EncodeTime(0, 0, 0, 5), "2024-03-05"},  // milliseconds alone do not count
      {"ddddd", kAfternoon, "2024-03-05"},
      // 2024년 3월 5일 화요일
      {"dddddd", kAfternoon, "2024\xB3\xE2 3\xBF\xF9 5\xC0\xCF \xC8\xAD\xBF\xE4\xC0\xCF"},
      {"ddd dddd", kAfternoon, "\xC8\xAD \xC8\xAD\xBF\xE4\xC0\xCF"},  // 화 화요일
      {"aaa aaaa", kAfternoon, "\xC8\xAD \xC8\xAD\xBF\xE4\xC0\xCF"},
      {"mmm mmmm", kAfternoon, "3\xBF\xF9 3\xBF\xF9"},  // 3월 3월
      {"t", kAfternoon, "\xBF\xC0\xC8\xC4 2:07"},
      {"tt", kAfternoon, "\xBF\xC0\xC8\xC4 2:07:09"},
      {"t", kMidnight, "\xBF\xC0\xC0\xFC 12:00"},  // 오전 12:00
      {"hh:mm", kAfternoon, "14:07"},              // m right after h is the minute
      {"h:m:s", kAfternoon, "14:7:9"},
      {"hh:nn:ss mm", kAfternoon, "14:07:09 03"},  // after n the month again
      {"hh:nn AM/PM", kAfternoon, "02:07 PM"},
      {"hh:nn am/pm", kAfternoon, "02:07 pm"},
      {"hh:nn Am/pM", kAfternoon, "02:07 pM"},  // the marker keeps the format's case
      {"hh:nn Am/pM", kMidnight, "12:00 Am"},
      {"h a/p", kAfternoon, "2 p"},
      {"h A/P", kMidnight, "12 A"},
      {"ampm h", kAfternoon, "\xBF\xC0\xC8\xC4 2"},  // after am/pm the hour is on the 12-hour clock
      {"h ampm", kAfternoon, "2 \xBF\xC0\xC8\xC4"},  // and before it
      {"h:nn am/pm", kMidnight + 0.5 + EncodeTime(0, 30, 0, 0), "12:30 pm"},
      {"h:nn am/pm", kMidnight + EncodeTime(0, 30, 0, 0), "12:30 am"},
      {"hh 'am/pm' nn", kAfternoon, "14 am/pm 07"},  // a quoted marker does not count
      {"hh aaa", kAfternoon, "14 \xC8\xAD"},         // nor does a day name
      {"hh h am/pm", kAfternoon, "14 2 pm"},         // only the last hour before the marker
      {"z zz zzz zzzz", kAfternoon, "45 45 045 045"},
      {"z", kMidnight + EncodeTime(0, 0, 0, 5), "5"},
      {"zz", kMidnight + EncodeTime(0, 0, 0, 5), "05"},
      {"'yyyy' \"mm\" yyyy", kAfternoon, "yyyy mm 2024"},
      {"'unterminated", kAfternoon, "unterminated"},
      {"dd/mm/yyyy", kAfternoon, "05-03-2024"},  // / is the date separator
      {"hh:nn", kAfternoon, "14:07"},
      {"x b q!", kAfternoon, "x b q!"},
      // Unquoted Korean is copied whole and ends the hour's reach: m after 시 is the month.
      {"h\xBD\xC3 m\xBA\xD0", kAfternoon, "14\xBD\xC3 3\xBA\xD0"},  // h시 m분 -> 14시 3분
      {"yyyy\xB3\xE2", kAfternoon, "2024\xB3\xE2"},                 // yyyy년
      {"e ee eeee g gg", kAfternoon, "24 24 2024 \xBC\xAD\xB1\xE2 \xBC\xAD\xB1\xE2"},  // 서기
      {"e ee", EncodeDate(2005, 1, 1), "5 05"},
      {"yyyy-mm-dd hh:nn", -1.25, "1899-12-29 06:00"},
      {"yyyy-mm-dd hh:nn", -0.5, "1899-12-30 12:00"},
      {"c", 0, "1899-12-30"},
      {"yyyy-mm-dd", -693593, "0001-01-01"},
      {"yyyy-mm-dd hh:nn:ss.zzz", 2958465.99999, "9999-12-31 23:59:59.136"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateTime(c.format, c.value), c.expected) << "format \"" << c.format << "\"";
  }
}

TEST_F(DateFormatTable, EnglishSettings) {
  const TFormatSettings en = EnglishSettings();
  const FormatCase cases[] = {
      {"c", kAfternoon, "3/5/2024 2:07:09 PM"},
      {"c", kMidnight, "3/5/2024"},
      {"dddddd", kAfternoon, "Tuesday, March 05, 2024"},
      {"ddd mmm", kAfternoon, "Tue Mar"},
      {"t", kAfternoon, "2:07 PM"},
      {"tt", kMidnight, "12:00:00 AM"},
      {"dd/mm/yy", kAfternoon, "05/03/24"},
      {"hh:nn AMPM", kAfternoon, "02:07 PM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateTime(c.format, c.value, en), c.expected) << "format \"" << c.format << "\"";
  }
  EXPECT_EQ(DateToStr(kAfternoon, en), "3/5/2024");
  EXPECT_EQ(TimeToStr(kAfternoon, en), "2:07:09 PM");
  EXPECT_EQ(DateTimeToStr(kAfternoon, en), "3/5/2024 2:07:09 PM");
}

// Formats of numbers and separators alone are written from a form compiled once; whatever the
// format, the separators and the value, the text is the general writer's over the same fields.
TEST_F(DateFormatTable, NumberFormatsWriteAsTheGeneralWriter) {
  const char* const formats[] = {
      "yyyy-mm-dd", "yyyy/mm/dd", "yy/m/d", "d.m.yyyy", "y yyy yyyyy", "dd/mm/yy", "hh:nn:ss", "h:m:s",
      "hh:mm", "hh:nn:ss mm", "yyyymmdd", "YYYY-MM-DD", "Yy-Mm-Dd", "mm/dd hh:mm", "yyyy-mm-dd hh:nn:ss", "s",
      "-/:- 1", "yyyymmddhhnnss",
      // More parts than the compiled form holds, names, am/pm, quotes,
      // nested formats, other letters and double-byte text.
      "d/m/d/m/d/m/d/m/d/m/d/m/d/m/d/m/d/m/yyyy hh:nn:ss", "ddd dd", "dddd d", "ddddd", "mmmm yyyy",
      "hh:nn am/pm", "h a/p", "'yy'yyyy", "\"hh\" hh", "c", "", "t tt", "hh:nn:ss.zzz", "gg ee", "aaa",
      "x yyyy", "yyyy\xB3\xE2 m\xBF\xF9"};
  const TDateTime values[] = {EncodeDate(1, 1, 1),
                              EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999),
                              EncodeDate(2000, 2, 29),
                              EncodeDate(2024, 2, 29) + EncodeTime(12, 0, 0, 0),
                              EncodeDate(1900, 3, 1),
                              EncodeDate(1899, 12, 30),
                              -1.25,
                              EncodeDate(1950, 1, 1) + EncodeTime(0, 0, 0, 0),
                              EncodeDate(2026, 12, 15) + EncodeTime(9, 5, 7, 0)};
  const AnsiChar separators[][2] = {{'-', ':'}, {'/', '.'}, {'.', ':'}, {0, 0}};
  // The first ones are numbers and separators alone: a formatter prepared once writes them too.
  constexpr std::size_t kNumberFormats = 18;
  for (const auto& separator : separators) {
    TFormatSettings fs = DefaultFormatSettings();
    fs.DateSeparator = separator[0];
    fs.TimeSeparator = separator[1];
    for (std::size_t f = 0; f < std::size(formats); ++f) {
      const char* format = formats[f];
      const TDateTimeFormatter prepared(format, fs);
      // (The long one fits the compiled form when its separators are none.)
      if (f < kNumberFormats) EXPECT_TRUE(prepared.Prepared()) << format;
      for (const TDateTime value : values) {
        EXPECT_EQ(FormatDateTime(format, value, fs), FormatDateTimeFields(format, DecodedFields(value), fs))
            << "format \"" << format << "\" value " << value << " separators " << int{separator[0]} << ' '
            << int{separator[1]};
        if (!prepared.Prepared()) continue;
        String text = "earlier";
        prepared.Write(value, text);
        EXPECT_EQ(text, FormatDateTime(format, value, fs)) << "prepared \"" << format << "\" value " << value;
      }
    }
  }
  // A prepared formatter keeps the separators it was prepared with.
  TFormatSettings dotted = DefaultFormatSettings();
  dotted.DateSeparator = '.';
  const TDateTimeFormatter dots("yyyy/mm/dd", dotted);
  EXPECT_TRUE(dots.PreparedFor("yyyy/mm/dd", dotted));
  EXPECT_FALSE(dots.PreparedFor("yyyy/m/d", dotted));
  dotted.DateSeparator = '-';
  EXPECT_FALSE(dots.PreparedFor("yyyy/mm/dd", dotted)) << "a separator changed since";
  String dotsText;
  dots.Write(kAfternoon, dotsText);
  EXPECT_EQ(dotsText, "2024.03.05");
  dotted.TimeSeparator = '.';
  EXPECT_FALSE(TDateTimeFormatter("dddd", dotted).PreparedFor("dddd", dotted)) << "never prepared";
  EXPECT_TRUE(TDateTimeFormatter("hh:nn", dotted).PreparedFor("hh:nn", dotted));
  EXPECT_FALSE(TDateTimeFormatter("hh:nn", dotted).PreparedFor("hh:nn", DefaultFormatSettings()));
  // The compiled form follows the settings' separators and the format, call by call.
  TFormatSettings fs = DefaultFormatSettings();
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd", kAfternoon, fs), "2024-03-05");
  fs.DateSeparator = '.';
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd", kAfternoon, fs), "2024.03.05");
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy", kAfternoon, fs), "05.03.2024");
  EXPECT_EQ(FormatDateTime("dd mmm", kAfternoon, fs), "05 3\xBF\xF9");  // a name: the general writer
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", EncodeDate(1, 1, 1), fs), "0001-01-01");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", EncodeDate(9999, 12, 31), fs), "9999-12-31");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", EncodeDate(2024, 2, 29), fs), "2024-02-29");
  EXPECT_EQ(FormatDateTime("h:n:s", EncodeTime(9, 5, 7, 0), fs), "9:5:7");
}

// Whole days (every date field's value) are decoded by their day number, not through a time
// stamp: the text is what the decoders give for the same value, at the edges of that road too.
TEST_F(DateFormatTable, WholeDaysWriteAsTheDecodersGiveThem) {
  // The dates of two-digit parts (laid out once) among them, with a part repeated or one digit wide.
  const char* const formats[] = {"yyyy-mm-dd", "yy/m/d",   "yyyy-mm-dd hh:nn:ss", "hh:nn:ss",   "d.m.yyyy",
                                 "yyyymmdd",   "dd/mm/yy", "mm-dd-yyyy",          "dd dd yyyy", "yyy.mm.d",
                                 "mm"};
  const TDateTime values[] = {
      0.0,
      -0.0,
      1.0,
      -1.0,
      EncodeDate(1, 1, 1),
      EncodeDate(2000, 2, 29),
      EncodeDate(1900, 2, 28),
      EncodeDate(9999, 12, 31),
      -693594.0,  // the day before 0001-01-01: all zeros
      -693595.0,
      2958466.0,
      9999999.0,  // the last whole day decoded by its number, and the first one past it
      1e7,
      -9999999.0,
      -1e7};
  TFormatSettings fs = DefaultFormatSettings();
  for (const char* format : formats) {
    for (const TDateTime value : values) {
      EXPECT_EQ(FormatDateTime(format, value, fs), FormatDateTimeFields(format, DecodedFields(value), fs))
          << "format \"" << format << "\" value " << value;
    }
  }
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", -1.0, fs), "1899-12-29 00:00:00");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", -693594.0, fs), "0000-00-00");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", -0.0, fs), "1899-12-30 00:00:00");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", EncodeDate(987, 6, 5), fs), "0987-06-05");
  // Not numbers raise, as they do through a time stamp.
  for (const char* format : formats) {
    EXPECT_ANY_THROW(FormatDateTime(format, std::numeric_limits<double>::quiet_NaN(), fs)) << format;
    EXPECT_ANY_THROW(FormatDateTime(format, -std::numeric_limits<double>::infinity(), fs)) << format;
  }
}

// A prepared formatter writes a time stamp's day number as it writes the date-time the time stamp
// gives, around both edges of the whole-day road and for the largest days; a day of no time stamp
// raises as that conversion does.
TEST_F(DateFormatTable, DayNumbersWriteAsTheirDateTimes) {
  const char* const formats[] = {"yyyy-mm-dd",          "yy/m/d", "d.m.yyyy",   "yyyymmdd",
                                 "yyyy-mm-dd hh:nn:ss", "hh:nn",  "dd dd yyyy", "mm"};
  constexpr Integer kEdge = 10000000;  // days from the date-time origin decoded by their number
  const Integer days[] = {1,
                          2,
                          59,
                          60,
                          DateDelta,
                          DateDelta + 1,
                          DateDelta + 45351,
                          DateDelta + 2958465,
                          DateDelta + 2958466,
                          DateDelta + kEdge - 1,
                          DateDelta + kEdge,
                          DateDelta + kEdge + 1,
                          std::numeric_limits<Integer>::max()};
  TFormatSettings fs = DefaultFormatSettings();
  for (const char* format : formats) {
    const TDateTimeFormatter prepared(format, fs);
    ASSERT_TRUE(prepared.Prepared()) << format;
    for (const Integer day : days) {
      String expected = "earlier";
      prepared.Write(TimeStampToDateTime(TTimeStamp{0, day}), expected);
      String text = "earlier, and longer than any date";
      prepared.WriteDay(day, text);
      EXPECT_EQ(text, expected) << "format \"" << format << "\" day " << day;
    }
    for (const Integer day : {0, -1, std::numeric_limits<Integer>::min()}) {
      String text;
      EXPECT_THROW(prepared.WriteDay(day, text), EConvertError) << format << ' ' << day;
    }
  }
}

TEST_F(DateFormatTable, NestedFormatsExpandTwoLevelsDeep) {
  TFormatSettings fs = DefaultFormatSettings();
  fs.ShortDateFormat = "dddddd";
  fs.LongDateFormat = "yyyy";
  EXPECT_EQ(FormatDateTime("dddddd", kMidnight, fs), "2024");
  EXPECT_EQ(FormatDateTime("ddddd", kMidnight, fs), "");  // the third level is not expanded
  fs.ShortDateFormat = "ddddd";                           // refers to itself
  EXPECT_EQ(FormatDateTime("c", kMidnight, fs), "");
}

TEST_F(DateFormatTable, TextFormsUseTheProcessSettings) {
  EXPECT_EQ(DateToStr(kAfternoon), "2024-03-05");
  EXPECT_EQ(TimeToStr(kAfternoon), "\xBF\xC0\xC8\xC4 2:07:09");
  EXPECT_EQ(DateTimeToStr(kAfternoon), "2024-03-05 \xBF\xC0\xC8\xC4 2:07:09");
  EXPECT_EQ(DateTimeToStr(kMidnight), "2024-03-05");
  // The program switches to these at start-up.
  FormatSettings().ShortDateFormat = "yyyy-mm-dd";
  FormatSettings().LongTimeFormat = "hh:mm:ss";
  EXPECT_EQ(DateTimeToStr(kAfternoon), "2024-03-05 14:07:09");
  EXPECT_EQ(TimeToStr(kMidnight), "00:00:00");
}

TEST_F(DateFormatTable, LiteralSettingsIgnoreTheProcessSettings) {
  FormatSettings() = EnglishSettings();
  FormatSettings().DecimalSeparator = ',';
  FormatSettings().ThousandSeparator = '.';
  FormatSettings().TimeSeparator = '.';
  const TFormatSettings& literal = LiteralFormatSettings();
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss", kAfternoon, literal), "2024-03-05 14:07:09");
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss", kAfternoon), "2024/03/05 14.07.09");
  EXPECT_EQ(literal.DecimalSeparator, '.');
  EXPECT_EQ(literal.ThousandSeparator, ',');
}

TEST(DateFormatOracle, FieldsNamesAndTwelveHourClockAgreeWithPostgres) {
  HALVOY_REQUIRE_PG();
  const auto rows = test::PsqlRows(
      "SELECT ms, to_char(ts, 'YYYY-MM-DD HH24:MI:SS.MS'), to_char(ts, 'Dy FMDay Mon FMMonth FMDD FMMM YY "
      "FMHH24'), "
      "to_char(ts, 'HH12:MI AM') FROM (SELECT ms, " +
      test::TimestampOfMSecsSql("ms") +
      " AS ts "
      "FROM (SELECT (i * 98765432123457) % 315537897600000 AS ms FROM generate_series(1, 4000) i "
      "UNION SELECT generate_series(0, 86400000 * 2, 3600000 * 3 + 61001)) a) b");
  ASSERT_GT(rows.size(), 4000u);
  const TFormatSettings en = EnglishSettings();
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 4u);
    const TDateTime v = test::DateTimeOfMSecs(std::stoll(row[0]));
    SCOPED_TRACE("ms " + row[0]);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", v, en), row[1]);
    EXPECT_EQ(FormatDateTime("ddd dddd mmm mmmm d m yy h", v, en), row[2]);
    EXPECT_EQ(FormatDateTime("hh:nn AM/PM", v, en), row[3]);
  }
}

struct ParseCase {
  const char* text;
  bool ok;
  TDateTime expected;
};

// Each text parses or not, and to the expected value when it does.
template <std::size_t N, typename Parse>
void ExpectParses(const ParseCase (&cases)[N], Parse parse) {
  for (const auto& c : cases) {
    TDateTime v = -1;
    EXPECT_EQ(parse(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.expected) << c.text;
    }
  }
}

class DateFormatParse : public ::testing::Test {
 protected:
  void SetUp() override { ResetFormatSettings(); }
  void TearDown() override { ResetFormatSettings(); }
};

TEST_F(DateFormatParse, Dates) {
  const ParseCase cases[] = {
      {"2024-03-05", true, kMidnight},
      {" 2024 - 3 - 5 ", true, kMidnight},
      {"2024-3-5-", true, kMidnight},              // a trailing separator is allowed
      {"0024-03-05", true, EncodeDate(24, 3, 5)},  // four digits are taken as written
      {"2024/03/05", false, 0},
      {"2024-02-30", false, 0},
      {"2024-13-01", false, 0},
      {"2024-03-05x", false, 0},
      {"12345-01-01", false, 0},  // the fifth digit is left over
      {"2024-03-05 14:00", false, 0},
      {"", false, 0},
      {"-", false, 0},
  };
  ExpectParses(cases, [](const String& s, TDateTime& v) { return TryStrToDate(s, v); });
  // Month and day alone are in the current year.
  EXPECT_EQ(StrToDate("3-5"), EncodeDate(CurrentYear(), 3, 5));
}

TEST_F(DateFormatParse, DateOrderFollowsTheShortDateFormat) {
  TFormatSettings fs = EnglishSettings();
  EXPECT_EQ(StrToDate("3/5/2024", fs), kMidnight);  // mdy
  EXPECT_EQ(StrToDate("3/5", fs), EncodeDate(CurrentYear(), 3, 5));
  fs.ShortDateFormat = "dd/mm/yyyy";
  EXPECT_EQ(StrToDate("5/3/2024", fs), kMidnight);  // dmy
  EXPECT_EQ(StrToDate("5/3", fs), EncodeDate(CurrentYear(), 3, 5));
  fs.DateSeparator = '.';
  fs.ShortDateFormat = "yyyy.mm.dd";
  EXPECT_EQ(StrToDate("2024.3.5", fs), kMidnight);  // ymd
}

TEST_F(DateFormatParse, TwoDigitYearsFallInTheCenturyWindow) {
  const int year = CurrentYear();
  auto twoDigits = [](int y) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d-06-15", y % 100);
    return String(buf);
  };
  // The window starts 50 years back: that year is the oldest, the one before it is 49 years on.
  EXPECT_EQ(StrToDate(twoDigits(year - 50)), EncodeDate(static_cast<Word>(year - 50), 6, 15));
  EXPECT_EQ(StrToDate(twoDigits(year - 51)), EncodeDate(static_cast<Word>(year + 49), 6, 15));
  EXPECT_EQ(StrToDate(twoDigits(year)), EncodeDate(static_cast<Word>(year), 6, 15));
  TFormatSettings fs = DefaultFormatSettings();
  fs.TwoDigitYearCenturyWindow = 0;  // the current century
  EXPECT_EQ(StrToDate(twoDigits(year - 51), fs),
            EncodeDate(static_cast<Word>(year / 100 * 100 + (year - 51) % 100), 6, 15));
  fs.TwoDigitYearCenturyWindow = 10;
  EXPECT_EQ(StrToDate(twoDigits(year - 11), fs), EncodeDate(static_cast<Word>(year + 89), 6, 15));
  EXPECT_EQ(StrToDate("5-6-15", fs), StrToDate("05-06-15", fs));  // one digit too
}

TEST_F(DateFormatParse, Times) {
  const ParseCase cases[] = {
      {"14:07:09", true, EncodeTime(14, 7, 9, 0)},
      {"14:07", true, EncodeTime(14, 7, 0, 0)},
      {"14", true, EncodeTime(14, 0, 0, 0)},
      {" 14 : 07 ", true, EncodeTime(14, 7, 0, 0)},
      {"14:07:09.045", true, EncodeTime(14, 7, 9, 45)},
      {"14:07:09.5", true, EncodeTime(14, 7, 9, 5)},  // the digits are a count of milliseconds
      {"2:07 PM", true, EncodeTime(14, 7, 0, 0)},
      {"2:07 pm", true, EncodeTime(14, 7, 0, 0)},
      {"PM 2:07", true, EncodeTime(14, 7, 0, 0)},
      {"\xBF\xC0\xC8\xC4 2:07:09", true, EncodeTime(14, 7, 9, 0)},  // 오후
      {"\xBF\xC0\xC0\xFC 12:30", true, EncodeTime(0, 30, 0, 0)},    // 오전
      {"12:30 PM", true, EncodeTime(12, 30, 0, 0)},
      {"12:30 AM", true, EncodeTime(0, 30, 0, 0)},
      {"13:00 PM", false, 0},
      {"0:30 AM", false, 0},
      {"24:00", false, 0},
      {"14:60", false, 0},
      {"14:07:60", false, 0},
      {"14:07:09.1000", false, 0},
      {"14:07:", false, 0},
      {"14:07 x", false, 0},
      {"x", false, 0},
      {"", false, 0},
  };
  ExpectParses(cases, [](const String& s, TDateTime& v) { return TryStrToTime(s, v); });
}

TEST_F(DateFormatParse, DatesAndTimes) {
  const ParseCase cases[] = {
      {"2024-03-05 14:07:09", true, kMidnight + EncodeTime(14, 7, 9, 0)},
      {"2024-03-05 \xBF\xC0\xC8\xC4 2:07:09", true, kMidnight + EncodeTime(14, 7, 9, 0)},
      {"2024-03-05", true, kMidnight},
      {"2024-03-05 ", true, kMidnight},
      {"14:07", true, EncodeTime(14, 7, 0, 0)},  // a time alone
      {"1899-12-29 06:00", true, -1.25},
      {"2024-03-05 14:07 +09", false, 0},  // nothing may be left over
      {"2024-03-05 junk", false, 0},
      {"2024-02-30 14:07", false, 0},
      {"", false, 0},
  };
  ExpectParses(cases, [](const String& s, TDateTime& v) { return TryStrToDateTime(s, v); });
}

TEST_F(DateFormatParse, ADayNameInTheShortDateFormatIsPassedOver) {
  TFormatSettings fs = DefaultFormatSettings();
  fs.ShortDateFormat = "yyyy-mm-dd ddd";
  EXPECT_EQ(DateToStr(kMidnight, fs), "2024-03-05 \xC8\xAD");
  EXPECT_EQ(StrToDate("2024-03-05 \xC8\xAD", fs), kMidnight);
  EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(kAfternoon - EncodeTime(0, 0, 0, 45), fs), fs),
                   kAfternoon - EncodeTime(0, 0, 0, 45));
}

TEST_F(DateFormatParse, AnEraNameBeforeTheDateIsPassedOver) {
  TFormatSettings fs = DefaultFormatSettings();
  fs.ShortDateFormat = "gg yyyy-mm-dd";
  EXPECT_EQ(DateToStr(kMidnight, fs), "\xBC\xAD\xB1\xE2 2024-03-05");  // 서기 2024-03-05
  EXPECT_EQ(StrToDate("\xBC\xAD\xB1\xE2 2024-03-05", fs), kMidnight);
  EXPECT_EQ(StrToDate("2024-03-05", fs), kMidnight);
}

TEST_F(DateFormatParse, FailuresRaiseOrGiveTheDefault) {
  const struct {
    TDateTime (*parse)(const String&);
    const char* message;
  } cases[] = {
      {[](const String& s) { return StrToDate(s); }, "'2024-02-30' is not a valid date"},
      {[](const String& s) { return StrToTime(s); }, "'2024-02-30' is not a valid time"},
      {[](const String& s) { return StrToDateTime(s); }, "'2024-02-30' is not a valid date and time"},
  };
  for (const auto& c : cases) {
    try {
      c.parse("2024-02-30");
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(StrToDateDef("x", 7.5), 7.5);
  EXPECT_EQ(StrToTimeDef("x", 7.5), 7.5);
  EXPECT_EQ(StrToDateTimeDef("x", 7.5), 7.5);
  EXPECT_EQ(StrToDateDef("2024-03-05", 7.5), kMidnight);
  EXPECT_DOUBLE_EQ(StrToTimeDef("18:00", 7.5), 0.75);
  EXPECT_EQ(StrToDateTimeDef("2024-03-05", 7.5), kMidnight);
}

TEST_F(DateFormatParse, TextFormsReadBack) {
  const TFormatSettings ko = DefaultFormatSettings();
  const TFormatSettings en = EnglishSettings();
  for (int i = 0; i < 500; ++i) {
    // Whole seconds (the long time format has no milliseconds), both sides of the origin.
    const TDateTime v = test::DateTimeOfMSecs((static_cast<long long>(i) * 7368787 * 86400000 / 997) %
                                              315537897600000 / 1000 * 1000);
    for (const TFormatSettings* fs : {&ko, &en}) {
      const String text = DateTimeToStr(v, *fs);
      TDateTime back;
      ASSERT_TRUE(TryStrToDateTime(text, back, *fs)) << text;
      EXPECT_EQ(DateTimeToTimeStamp(back), DateTimeToTimeStamp(v)) << text;
    }
  }
}

}  // namespace
}  // namespace halvoy
