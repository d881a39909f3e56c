// Every registered pair, both ways, over representative and edge values of its source type and
// destinations at their limits: each run converts or refuses with a status, never raises, never
// reads past its source or writes past its destination (the harness sizes both exactly), and a
// refusal without IgnoreErrors leaves the destination as it was, but for the departures that the
// converters document.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "Common/types/DalDataTypeMap.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "tests/Common/types/ConvertHarness.h"

namespace halvoy {
namespace {

using test::BytesValue;
using test::ConvertCase;
using test::ConvertValue;
using test::TextValue;
using test::ValueOf;

using test::SqlStamp;
constexpr auto OffsetStamp = test::OffsetStampValue;

std::vector<ConvertValue> TextSamples() {
  // The numbers step over limits one by one: 300 is too large for 8 bits, 9223372036854775808 is
  // one above the highest Int64, 3.5e38 is too large for a float and 1e400 for a double. February
  // 30 looks like a date but is none. The Korean text takes two bytes per character, so a room of
  // 5 bytes ends inside the third one. The 300 digits fit only the length 400 in Configs.
  std::vector<std::string> texts = {"",
                                    "42",
                                    " 42 ",
                                    "-42.9",
                                    "300",
                                    "9223372036854775808",
                                    "1e400",
                                    "3.5e38",
                                    "abc",
                                    "True",
                                    "2024-02-30",
                                    "2024-02-03 10:00:00",
                                    "{6b29fc40-ca47-1067-b31d-00dd010662da}",
                                    "6B29FC40-CA47-1067-B31D-00DD010662DA",
                                    "\xB0\xA1\xB3\xAA\xB4\xD9",  // 가나다
                                    std::string(300, '7')};
  std::vector<ConvertValue> values;
  for (const auto& t : texts) values.push_back(TextValue(t));
  return values;
}

// A type without a case yields no values, and SweepRoutine then silently runs nothing for it. A
// new source type therefore needs samples here.
std::vector<ConvertValue> Samples(Word type) {
  using L = std::numeric_limits<Int64>;
  switch (type) {
    // The word 2 is neither of the usual Boolean forms 0 and 0xFFFF, so it tests how a converter
    // treats other non-zero words.
    case dtBoolean: return {ValueOf<Word>(0), ValueOf<Word>(2), ValueOf<Word>(0xFFFF)};
    case dtInt8: return {ValueOf<ShortInt>(-128), ValueOf<ShortInt>(0), ValueOf<ShortInt>(127)};
    case dtUInt8: return {ValueOf<Byte>(0), ValueOf<Byte>(200), ValueOf<Byte>(255)};
    case dtInt16: return {ValueOf<SmallInt>(-32768), ValueOf<SmallInt>(258), ValueOf<SmallInt>(32767)};
    case dtUInt16: return {ValueOf<Word>(0), ValueOf<Word>(65535)};
    case dtInt32: return {ValueOf<Integer>(INT_MIN), ValueOf<Integer>(-42), ValueOf<Integer>(INT_MAX)};
    case dtUInt32: return {ValueOf<Cardinal>(0), ValueOf<Cardinal>(4294967295u)};
    case dtInt64:
      // 922337203685478 fits an Int64, but times 10000 it is 9223372036854780000, just above the
      // limit of 9223372036854775807, so it overflows a Bcd.
      return {ValueOf<Int64>(L::min()), ValueOf<Int64>(-1), ValueOf<Int64>(922337203685478),
              ValueOf<Int64>(L::max())};
    case dtSingle:
      return {ValueOf<float>(0),
              ValueOf<float>(-2.5f),
              ValueOf<float>(0.1f),
              ValueOf<float>(FLT_MAX),
              ValueOf<float>(std::numeric_limits<float>::quiet_NaN()),
              ValueOf<float>(-std::numeric_limits<float>::infinity())};
    case dtDouble:
    case dtCurrency:
      // -1.23456 has one decimal more than the four a Bcd keeps, and 1e300 lies far outside the
      // integer types, while 1e-300 is non-zero yet too small for a float.
      return {ValueOf<double>(0),
              ValueOf<double>(2.5),
              ValueOf<double>(-1.23456),
              ValueOf<double>(1e300),
              ValueOf<double>(-DBL_MAX),
              ValueOf<double>(1e-300),
              ValueOf<double>(std::numeric_limits<double>::quiet_NaN()),
              ValueOf<double>(std::numeric_limits<double>::infinity())};
    case dtExtended:
      return {test::ExtendedValue(0), test::ExtendedValue(-1.5L), test::ExtendedValue(1e4000L),
              test::ExtendedValue(std::numeric_limits<long double>::quiet_NaN())};
    case dtBcd:
      // Raw Bcd images scaled by 10000: -12500 stands for -1.25 and 15000 for 1.5, a value halfway
      // between two integers.
      return {ValueOf<Int64>(L::min()), ValueOf<Int64>(-12500), ValueOf<Int64>(0), ValueOf<Int64>(15000),
              ValueOf<Int64>(L::max())};
    case dtFmtBcd:
      return {ValueOf(test::FmtBcd("0")), ValueOf(test::FmtBcd("-123.456")),
              ValueOf(test::FmtBcd("99999999999999999999999")), ValueOf(test::FmtBcd("0.00000001")),
              ValueOf(test::FmtBcd(std::string(64, '9').c_str()))};
    case dtDate:
      return {ValueOf<Integer>(-5), ValueOf<Integer>(0), ValueOf<Integer>(693594), ValueOf<Integer>(739000),
              ValueOf<Integer>(INT_MAX)};
    case dtTime:
      // Milliseconds of a day: 43200000 is noon, and 90000000 is 25 hours, past the 86400000 a day
      // has.
      return {ValueOf<Integer>(-1), ValueOf<Integer>(0), ValueOf<Integer>(43200000),
              ValueOf<Integer>(90000000), ValueOf<Integer>(INT_MAX)};
    case dtDateTime:
      // The fourth value is a day number times the milliseconds of a day, plus 46800000 for 13
      // hours, so both its date and its time part are non-zero.
      return {ValueOf<double>(-1),    ValueOf<double>(0),
              ValueOf<double>(5000),  ValueOf<double>(693594.0 * 86400000 + 46800000),
              ValueOf<double>(1e300), ValueOf<double>(std::numeric_limits<double>::quiet_NaN())};
    case dtSqlTimeStamp:
      // Next to real dates stand month 13, April 31, a negative year and hour 24, each wrong in
      // one field. The last sample sets every bit of the 16 bytes.
      return {ValueOf(TSQLTimeStamp{}),
              ValueOf(SqlStamp(2024, 2, 29, 12, 34, 56, 789)),
              ValueOf(SqlStamp(2021, 13, 1)),
              ValueOf(SqlStamp(2021, 4, 31)),
              ValueOf(SqlStamp(-5, 1, 1)),
              ValueOf(SqlStamp(2024, 1, 1, 24)),
              ValueOf(SqlStamp(9999, 12, 31, 23, 59, 59, 999)),
              ValueOf(SqlStamp(1, 1, 1)),
              BytesValue(std::string(16, '\xFF'))};
    case dtSqlTimeStampOffset:
      // The offsets include hours and minutes of opposite sign and 75 minutes. Taken as local
      // times, midnight of 0001-01-01 at +14:00 falls before year 1 in UTC, and 23h of 9999-12-31
      // at -12:00 falls after year 9999.
      return {OffsetStamp(SqlStamp(2024, 1, 1), 0, 0),
              OffsetStamp(SqlStamp(2024, 5, 1, 12), -3, 30),
              OffsetStamp(SqlStamp(2024, 5, 1), 9, 75),
              OffsetStamp(SqlStamp(1, 1, 1), 14, 0),
              OffsetStamp(SqlStamp(9999, 12, 31, 23), -12, 0),
              OffsetStamp(TSQLTimeStamp{}, 0, 0),
              BytesValue(std::string(20, '\xFF'))};
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtGuid: return TextSamples();
    case dtWideText:
    case dtWideTextRef: {
      std::vector<ConvertValue> values;
      for (const auto& v : TextSamples()) {
        values.push_back(test::WideValue(AnsiToWide(v.Bytes)));
        // WideValue labels a value only by its length, so the label of the ANSI sample is reused
        // to make traces readable.
        values.back().Label = "wide " + v.Label;
      }
      return values;
    }
    case dtFixedBytes:
    case dtVarBytes:
    case dtBytesRef:
    case dtVarBytesRef:
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      std::vector<ConvertValue> values;
      // Lengths such as 4, 8, 16 and 20 match the images of fixed-size types, while 3 matches no
      // integer and 101 is one more than the blob length 100 in Configs.
      for (std::size_t n : {0, 1, 2, 3, 4, 8, 10, 16, 20, 34, 101}) {
        std::string bytes(n, '\0');
        // The step 37 is odd, so bytes repeat only after 256 positions and each byte within one
        // sample differs: 1, 38, 75 and so on.
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 37 + 1);
        values.push_back(BytesValue(bytes));
      }
      // The explicit length 4 keeps the two zeros, which a plain literal would drop. Read as
      // UTF-16 the bytes are one unit followed by a NUL.
      values.push_back(BytesValue(std::string("AB\0\0", 4), "AB and zeros"));
      // 40000 still fits the unsigned length word but would turn negative in a signed 16-bit one.
      if (type == dtVarBytes || type == dtVarBytesRef) values.push_back(BytesValue(std::string(40000, 'x')));
      if (type == dtWideMemo) {
        for (auto& v : values) {
          // UTF-16 content needs whole units, so odd samples get a zero byte. Their labels keep
          // the old count: the one called "3 bytes" holds 4.
          if (v.Bytes.size() % 2 != 0) v.Bytes.push_back('\0');
        }
      }
      return values;
    }
    case dtVariant: {
      Variant bytes = VarArrayCreate({0, 2}, varByte);
      // Empty and null are separate variant states, so both are covered. 2^40 needs more than 32
      // bits, 45413.5 is noon of 2024-05-01, and -800000 days lies before year 1.
      return {test::VariantValue(Variant(), "empty"),
              test::VariantValue(Null(), "null"),
              test::VariantValue(Variant(300), "300"),
              test::VariantValue(Variant(12.5), "12.5"),
              test::VariantValue(Variant(1e300), "1e300"),
              test::VariantValue(Variant(String("abc")), "abc"),
              test::VariantValue(Variant(WideString(u"\xAC00\xB098")), "wide text"),
              test::VariantValue(VarFromDateTime(45413.5), "date"),
              test::VariantValue(VarFromDateTime(-800000.0), "date before day 1"),
              test::VariantValue(Variant(true), "true"),
              test::VariantValue(Variant(static_cast<long long>(1) << 40), "2^40"),
              test::VariantValue(bytes, "byte array")};
    }
    default: return {};
  }
}

struct DstConfig {
  Integer length, scale, offset;
};

std::vector<DstConfig> Configs(Word type) {
  switch (type) {
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtWideText:
    case dtWideTextRef:
    case dtFixedBytes:
    case dtVarBytes:
    case dtBytesRef:
    case dtVarBytesRef:
    // For the GUID samples, 16 is the size of the raw value and 38 the length of its text with
    // braces. An offset of 2 is combined with a small length so that both limits act together.
    case dtGuid: return {{0, 0, 0}, {1, 0, 0}, {5, 0, 2}, {16, 0, 0}, {38, 0, 0}, {400, 0, 0}};
    case dtBcd:
    // Here length is the precision: 5 digits with 2 decimals reach up to 999.99, so -123.456 fits
    // only with its last decimal dropped.
    case dtFmtBcd: return {{0, 0, 0}, {5, 2, 0}, {18, 4, 0}, {64, 8, 0}};
    case dtBlob:
    case dtMemo:
    case dtWideMemo: return {{0, 0, 0}, {3, 0, 0}, {100, 0, 2}};
    // The remaining types have buffers whose size does not depend on DstLength, so a single
    // configuration is enough.
    default: return {{0, 0, 0}};
  }
}

// A refusal that still writes, as the converters document: an invalid date or time writes the
// empty text; parsing a timestamp writes the empty one; a byte image read into a Boolean, Date, Time or
// DateTime stays; a blob read as text is cut to the room; a GUID's short var-bytes destination gets the
// length 0.
bool WritesOnRefusal(Word s, Word d, TConvertStatus status) {
  // Returning true switches off the unchanged-destination check for that run, so a new exception
  // should name the types and, where possible, the status as narrowly as it can.
  const bool bytes = s == dtFixedBytes || s == dtVarBytes || s == dtBytesRef || s == dtVarBytesRef ||
                     s == dtBlob || s == dtMemo || s == dtWideMemo;
  const bool text = s == dtAnsiText || s == dtAnsiTextRef || s == dtWideText || s == dtWideTextRef;
  const bool toText = d == dtAnsiText || d == dtAnsiTextRef || d == dtWideText || d == dtWideTextRef;
  if (toText && status == cvInvalidDateTime) return true;  // the empty text of an invalid date
  // Into dtDate only cvDateTimeTruncated is excused; text refused for another reason still has to
  // leave the date alone.
  if (text && (d == dtSqlTimeStamp || (d == dtDate && status == cvDateTimeTruncated))) return true;
  if (bytes && (d == dtBoolean || d == dtDate || d == dtTime || d == dtDateTime)) return true;
  if ((s == dtBlob || s == dtMemo || s == dtWideMemo) && status == cvStringTooLong) return true;
  return s == dtGuid && d == dtVarBytes;
}

void SweepRoutine(const TValueRoutine& routine, Word s, Word d, int& runs) {
  for (const ConvertValue& value : Samples(s)) {
    for (const DstConfig& config : Configs(d)) {
      // Holds the outcome of the same conversion without and with IgnoreErrors. The two codes may
      // differ after the loop, as long as both succeed or both fail.
      TConvertStatus strictStatus = cvOk, forcedStatus = cvOk;
      for (bool ignore : {false, true}) {
        SCOPED_TRACE(std::string(routine.Name) + " (" + DataTypeRoutineName(s) + " -> " +
                     DataTypeRoutineName(d) + ") of " + value.Label + ", length " +
                     std::to_string(config.length) + " scale " + std::to_string(config.scale) + " offset " +
                     std::to_string(config.offset) + (ignore ? ", ignoring errors" : ""));
        // A fresh case for each run, so the pass that ignores errors does not start from buffers
        // the strict pass has written.
        ConvertCase c(routine, s, d);
        c.Source(value).Dst(config.length, config.scale, config.offset).Ignore(ignore);
        c.Prepare();
        const std::string before = c.Snapshot();
        TConvertStatus status = cvOk;
        try {
          status = c.Run();
        } catch (const std::exception& e) {
          ADD_FAILURE() << "raised " << e.what();
          // A run that raised is not counted and leaves its status at cvOk, so the comparison
          // after the loop may report a second failure for the same value.
          continue;
        }
        ++runs;
        // The two bounds catch a return value that is no status code at all.
        EXPECT_GE(status, cvOk);
        EXPECT_LT(status, kConvertStatusCount);
        if (!ignore && status != cvOk && !WritesOnRefusal(s, d, status)) {
          EXPECT_EQ(c.Snapshot(), before) << "a refusal changed the destination";
        }
        (ignore ? forcedStatus : strictStatus) = status;
      }
      // Ignoring errors changes what is written, never whether the value fails.
      EXPECT_EQ(strictStatus == cvOk, forcedStatus == cvOk) << routine.Name << " of " << value.Label;
    }
  }
}

TEST(ConverterSweep, EveryPairConvertsOrRefusesWithinItsBuffers) {
  TConverterManager manager;
  // Names go into a set because one routine can serve several pairs and must count once.
  std::set<std::string> routines;
  int runs = 0;
  for (Integer r = 0; r < BuiltInConverterMatrixRowCount(); ++r) {
    const TConverterMatrixRow& row = BuiltInConverterMatrix()[r];
    for (Integer i = 0; i < row.Count; ++i) {
      const Word s = row.Source;
      const Word d = row.Destinations[i];
      const TOnDemandConverter* entry = manager.FindOnDemandConverter(s, d);
      // Has to be an ASSERT, since entry is dereferenced right below and a missing pair must end
      // the test.
      ASSERT_NE(entry, nullptr);
      SweepRoutine(*entry->ReadConverter(), s, d, runs);
      // The write converter goes the other way, so source and destination types are swapped.
      SweepRoutine(*entry->WriteConverter(), d, s, runs);
      routines.insert(entry->ReadConverter()->Name);
      routines.insert(entry->WriteConverter()->Name);
    }
  }
  // Equality shows that the matrix reaches as many distinct routines as are registered; a routine
  // added without a matrix entry fails here.
  EXPECT_EQ(static_cast<Integer>(routines.size()), TDataConverters::RoutineCount());
  // Guards against a sweep that passes by doing too little, for instance when Samples returns
  // nothing for some types.
  EXPECT_GT(runs, 20000);
}

}  // namespace
}  // namespace halvoy
