// Converters from the integers, floats, Currency, Bcd and FmtBcd.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/rtl/Bcd.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Variant.h"
#include "tests/Common/types/ConvertHarness.h"
#include "tests/support/DateOracle.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::ConvertCase;
using test::ExtendedValue;
using test::FmtBcd;
using test::ValueOf;

// Fifth column of the table rows; when set, a failing conversion still stores a clamped, cut or
// zero value, which the row compares.
constexpr bool I = true;   // IgnoreErrors
constexpr bool S = false;  // strict

// Forced results have two forms. A value within 64 bits is clamped to the target, so 1e10 becomes
// 2147483647 as Int32; one beyond 64 bits, or NaN, becomes 0. The limit is sharp: 2^63 is already
// outside, while -2^63 converts to Int64 exactly.
TEST(NumberConverters, IntegersAndFloats) {
  // 4294967295 needs 32 significant bits and a Single has 24, so it rounds to 4294967296 and still
  // counts as cvOk. A Double too large for Single is forced to the Single nearest 3.4e38, not to
  // the type's true maximum, whereas Extended to Double does clamp to the Double maximum. The
  // 1e4000L literals need a long double with a wider exponent than double.
  test::RunTable({
      // Widening copies; narrowing checks the range and clamps when forced.
      {"Int8ToInt64", ValueOf<ShortInt>(-5), 0, 0, S, cvOk, "-5"},
      {"UInt8ToInt16", ValueOf<Byte>(255), 0, 0, S, cvOk, "255"},
      {"UInt32ToInt64", ValueOf<Cardinal>(4294967295u), 0, 0, S, cvOk, "4294967295"},
      {"Int16ToInt8", ValueOf<SmallInt>(-129), 0, 0, S, cvOutOfRange, nullptr},
      {"Int16ToInt8", ValueOf<SmallInt>(-129), 0, 0, I, cvOutOfRange, "-128"},
      {"UInt8ToInt8", ValueOf<Byte>(255), 0, 0, I, cvOutOfRange, "127"},
      {"Int32ToUInt16", ValueOf<Integer>(-1), 0, 0, I, cvOutOfRange, "0"},
      {"UInt32ToInt32", ValueOf<Cardinal>(4294967295u), 0, 0, I, cvOutOfRange, "2147483647"},
      {"Int64ToUInt32", ValueOf<Int64>(-1), 0, 0, S, cvOutOfRange, nullptr},
      {"Int64ToInt32", ValueOf<Int64>(std::numeric_limits<Int64>::min()), 0, 0, I, cvOutOfRange,
       "-2147483648"},
      // Integers to floats: the nearest value.
      {"UInt32ToSingle", ValueOf<Cardinal>(4294967295u), 0, 0, S, cvOk, "4294967296"},
      {"Int64ToDouble", ValueOf<Int64>(9007199254740993), 0, 0, S, cvOk, "9.00719925474099e+15"},
      {"Int8ToExtended", ValueOf<ShortInt>(-128), 0, 0, S, cvOk, "-128"},
      // Floats to integers: truncated, the fraction reported; beyond the 64-bit range 0.
      {"DoubleToInt32", ValueOf(2.5), 0, 0, S, cvFractionTruncated, nullptr},
      {"DoubleToInt32", ValueOf(2.5), 0, 0, I, cvFractionTruncated, "2"},
      {"DoubleToInt32", ValueOf(-2.5), 0, 0, I, cvFractionTruncated, "-2"},
      {"DoubleToInt32", ValueOf(1e10), 0, 0, I, cvOutOfRange, "2147483647"},
      {"DoubleToInt16", ValueOf(1e300), 0, 0, S, cvOutOfRange, nullptr},
      {"DoubleToInt16", ValueOf(1e300), 0, 0, I, cvOutOfRange, "0"},
      {"DoubleToInt64", ValueOf(-1e300), 0, 0, I, cvOutOfRange, "0"},
      {"ExtendedToUInt32", ExtendedValue(9223372036854775808.0L), 0, 0, I, cvOutOfRange, "0"},
      {"DoubleToInt64", ValueOf(std::nan("")), 0, 0, I, cvOutOfRange, "0"},
      {"SingleToUInt8", ValueOf(200.0f), 0, 0, S, cvOk, "200"},
      {"ExtendedToInt64", ExtendedValue(-9223372036854775808.0L), 0, 0, S, cvOk, "-9223372036854775808"},
      // Between floats.
      {"SingleToDouble", ValueOf(0.1f), 0, 0, S, cvOk, "0.100000001490116"},
      {"DoubleToSingle", ValueOf(3.5e38), 0, 0, S, cvOutOfRange, nullptr},
      {"DoubleToSingle", ValueOf(-3.5e38), 0, 0, I, cvOutOfRange, "-3.39999995214436e+38"},
      {"ExtendedToSingle", ExtendedValue(1.5L), 0, 0, S, cvOk, "1.5"},
      {"ExtendedToDouble", ExtendedValue(1e4000L), 0, 0, S, cvOutOfRange, nullptr},
      {"ExtendedToDouble", ExtendedValue(-1e4000L), 0, 0, I, cvOutOfRange, "-1.79769313486232e+308"},
      {"DoubleToCurrency", ValueOf(12.3456), 0, 0, S, cvOk, "12.3456"},
      {"DoubleToExtended", ValueOf(0.1), 0, 0, S, cvOk, "0.1"},
      // Numbers to Boolean: not zero is true (-1).
      {"Int32ToBoolean", ValueOf<Integer>(-7), 0, 0, S, cvOk, "-1"},
      {"DoubleToBoolean", ValueOf(0.0), 0, 0, S, cvOk, "0"},
      {"UInt8ToBoolean", ValueOf<Byte>(2), 0, 0, S, cvOk, "-1"},
  });
}

// A Bcd source is an Int64 with four implied decimals: 15000 is 1.5. Its largest value is
// therefore 922337203685477.5807, which is why an integer one above 922337203685477 does not fit.
// Forced integers and Doubles stop at the whole number, but a forced FmtBcd reaches the full
// .5807.
TEST(NumberConverters, BcdAndFmtBcd) {
  // For FmtBcd, precision minus scale is the room for integer digits: with 5 and 2, 12345.6 has
  // five digits for three places and is forced to 999.99, while 123.456 just loses a decimal.
  // Precision 0 sets no limit. The Currency dust rule in numbers: 1.000001 is 10000.01 units, and
  // .01 passes; 1.00001 is 10000.1, and .1 is reported. A Bcd of 0.5 becomes false, because the
  // fraction is cut before the test for zero. For 99999.5 to Int16 the fraction is reported
  // although the value is clamped too.
  test::RunTable({
      // Integers to Bcd: times 10000; Int64 beyond the Bcd range.
      {"Int32ToBcd", ValueOf<Integer>(-42), 0, 0, S, cvOk, "-42.0000"},
      {"Int64ToBcd", ValueOf<Int64>(922337203685477), 0, 0, S, cvOk, "922337203685477.0000"},
      {"Int64ToBcd", ValueOf<Int64>(922337203685478), 0, 0, S, cvOutOfRange, nullptr},
      {"Int64ToBcd", ValueOf<Int64>(922337203685478), 0, 0, I, cvOutOfRange, "922337203685477.0000"},
      {"Int64ToBcd", ValueOf<Int64>(-922337203685478), 0, 0, I, cvOutOfRange, "-922337203685477.0000"},
      // Integers to FmtBcd: every integer digit counts against the precision.
      {"Int32ToFmtBcd", ValueOf<Integer>(123), 3, 0, S, cvOk, "123"},
      {"Int32ToFmtBcd", ValueOf<Integer>(1200), 3, 0, S, cvOutOfRange, nullptr},
      {"Int32ToFmtBcd", ValueOf<Integer>(1234), 3, 0, I, cvOutOfRange, "999"},
      {"Int16ToFmtBcd", ValueOf<SmallInt>(-5), 0, 0, S, cvOk, "-5"},
      // Floats to Bcd: four decimals, cut not rounded; Currency passes dust below 0.09 of the
      // fourth decimal; then the destination's scale.
      {"DoubleToBcd", ValueOf(1.23456), 0, 4, S, cvFractionTruncated, nullptr},
      {"DoubleToBcd", ValueOf(1.23456), 0, 4, I, cvFractionTruncated, "1.2345"},
      {"DoubleToBcd", ValueOf(-1.23456), 0, 4, I, cvFractionTruncated, "-1.2345"},
      {"DoubleToBcd", ValueOf(1.25), 10, 1, S, cvInvalidScale, nullptr},
      {"DoubleToBcd", ValueOf(1.25), 10, 1, I, cvInvalidScale, "1.2000"},
      {"DoubleToBcd", ValueOf(1.000001), 0, 0, S, cvFractionTruncated, nullptr},
      {"CurrencyToBcd", ValueOf(1.000001), 0, 0, S, cvOk, "1.0000"},
      {"CurrencyToBcd", ValueOf(1.00001), 0, 0, S, cvFractionTruncated, nullptr},
      {"DoubleToBcd", ValueOf(1e15), 0, 0, I, cvOutOfRange, "922337203685477.0000"},
      {"DoubleToBcd", ValueOf(std::nan("")), 0, 0, I, cvOutOfRange, "0.0000"},
      // Floats to FmtBcd through their 15-digit text; an exponent is out of range.
      {"DoubleToFmtBcd", ValueOf(123.456), 5, 2, I, cvInvalidScale, "123.45"},
      {"DoubleToFmtBcd", ValueOf(12345.6), 5, 2, I, cvOutOfRange, "999.99"},
      {"DoubleToFmtBcd", ValueOf(-12345.6), 5, 2, I, cvOutOfRange, "-999.99"},
      {"DoubleToFmtBcd", ValueOf(0.1), 0, 0, S, cvOk, "0.1"},
      {"DoubleToFmtBcd", ValueOf(1e300), 10, 0, S, cvOutOfRange, nullptr},
      {"DoubleToFmtBcd", ValueOf(1e300), 10, 0, I, cvOutOfRange, "0"},
      // Bcd to the others.
      {"BcdToInt8", ValueOf<Int64>(15000), 0, 0, S, cvFractionTruncated, nullptr},
      {"BcdToInt8", ValueOf<Int64>(15000), 0, 0, I, cvFractionTruncated, "1"},
      {"BcdToInt8", ValueOf<Int64>(2000000), 0, 0, I, cvOutOfRange, "127"},
      {"BcdToInt64", ValueOf<Int64>(-70000), 0, 0, S, cvOk, "-7"},
      {"BcdToBoolean", ValueOf<Int64>(-5000), 0, 0, I, cvFractionTruncated, "0"},
      {"BcdToBoolean", ValueOf<Int64>(10000), 0, 0, S, cvOk, "-1"},
      {"BcdToDouble", ValueOf<Int64>(-12500), 0, 0, S, cvOk, "-1.25"},
      {"BcdToBcd", ValueOf<Int64>(12350), 10, 2, I, cvInvalidScale, "1.2300"},
      {"BcdToBcd", ValueOf<Int64>(-12350), 10, 2, I, cvInvalidScale, "-1.2300"},
      {"BcdToFmtBcd", ValueOf<Int64>(-12345), 10, 4, S, cvOk, "-1.2345"},
      {"BcdToFmtBcd", ValueOf<Int64>(-12345), 10, 2, I, cvInvalidScale, "-1.23"},
      // FmtBcd to the others.
      {"FmtBcdToInt32", ValueOf(FmtBcd("-42")), 0, 0, S, cvOk, "-42"},
      {"FmtBcdToInt32", ValueOf(FmtBcd("2.5")), 0, 0, S, cvFractionTruncated, nullptr},
      {"FmtBcdToInt16", ValueOf(FmtBcd("99999.5")), 0, 0, I, cvFractionTruncated, "32767"},
      {"FmtBcdToInt64", ValueOf(FmtBcd("99999999999999999999")), 0, 0, S, cvOutOfRange, nullptr},
      {"FmtBcdToInt64", ValueOf(FmtBcd("-99999999999999999999")), 0, 0, I, cvOutOfRange,
       "-9223372036854775808"},
      {"FmtBcdToBoolean", ValueOf(FmtBcd("0.000")), 0, 0, S, cvOk, "0"},
      {"FmtBcdToDouble", ValueOf(FmtBcd("0.1")), 0, 0, S, cvOk, "0.1"},
      {"FmtBcdToSingle", ValueOf(FmtBcd(("1" + std::string(40, '0')).c_str())), 0, 0, I, cvOutOfRange,
       "3.39999995214436e+38"},
      {"FmtBcdToBcd", ValueOf(FmtBcd("1.23456")), 0, 0, S, cvFractionTruncated, nullptr},
      {"FmtBcdToBcd", ValueOf(FmtBcd("1.23456")), 0, 0, I, cvFractionTruncated, "1.2345"},
      {"FmtBcdToBcd", ValueOf(FmtBcd("100000000000000000000")), 0, 0, I, cvOutOfRange,
       "922337203685477.5807"},
      {"FmtBcdToFmtBcd", ValueOf(FmtBcd("123.456")), 5, 2, I, cvInvalidScale, "123.45"},
      {"FmtBcdToFmtBcd", ValueOf(FmtBcd("123.456")), 0, 0, S, cvOk, "123.456"},
  });
}

// Whether a cut number text counts as a lost fraction or as too long depends on where the cut
// falls. At length 5, 123.456 keeps its integer part as 123.4, but 123456.7 loses an integer
// digit. When the point itself would come last it is not at issue here: 3.14159 at length 4 is
// simply 3.14.
TEST(NumberConverters, TextsBytesAndVariants) {
  const WideString noText;
  // Bcd texts must keep the sign when the integer part is 0, as in -0.0001, and must handle the
  // smallest Int64, whose negation does not fit in an Int64. In raw images 258 is 0x0102 and so
  // reads 0201; the bytes of a fixed field beyond the value are not zeroed, hence cccc. Single,
  // Bcd and FmtBcd have no variant kind of their own in these rows and arrive as Double.
  test::RunTable({
      // Integers to text: a cut is cvValueTooLong.
      {"Int32ToAnsiText", ValueOf<Integer>(-42), 2, 0, S, cvValueTooLong, nullptr},
      {"Int32ToAnsiText", ValueOf<Integer>(-42), 2, 0, I, cvValueTooLong, "-4", "", 2},
      {"Int16ToAnsiText", ValueOf<SmallInt>(12345), 3, 0, I, cvValueTooLong, "123"},
      {"UInt32ToWideText", ValueOf<Cardinal>(4294967295u), 10, 0, S, cvOk, "4294967295", "", 10},
      {"Int64ToAnsiTextRef", ValueOf<Int64>(std::numeric_limits<Int64>::min()), 20, 0, S, cvOk,
       "-9223372036854775808"},
      // Floats, Bcd and FmtBcd to text: a cut after the integer part is a fraction cut.
      {"DoubleToAnsiText", ValueOf(123.456), 5, 0, I, cvFractionTruncated, "123.4"},
      {"DoubleToAnsiText", ValueOf(123.456), 5, 0, S, cvFractionTruncated, nullptr},
      {"DoubleToAnsiText", ValueOf(123456.7), 5, 0, I, cvValueTooLong, "12345"},
      {"DoubleToWideText", ValueOf(3.14159), 4, 0, I, cvFractionTruncated, "3.14"},
      {"SingleToAnsiText", ValueOf(0.1f), 30, 0, S, cvOk, "0.100000001490116"},
      {"DoubleToAnsiText", ValueOf(1e300), 30, 0, S, cvOk, "1E300"},
      {"BcdToAnsiText", ValueOf<Int64>(70000), 10, 0, S, cvOk, "7"},
      {"BcdToAnsiText", ValueOf<Int64>(500), 10, 0, S, cvOk, "0.05"},
      {"BcdToAnsiText", ValueOf<Int64>(-1), 10, 0, S, cvOk, "-0.0001"},
      {"BcdToWideTextRef", ValueOf<Int64>(-12500), 10, 0, S, cvOk, "-1.25"},
      {"BcdToAnsiText", ValueOf<Int64>(std::numeric_limits<Int64>::min()), 30, 0, S, cvOk,
       "-922337203685477.5808"},
      {"FmtBcdToAnsiText", ValueOf(FmtBcd("-123.4500")), 10, 0, S, cvOk, "-123.45"},
      {"FmtBcdToAnsiText", ValueOf(FmtBcd("-123.45")), 3, 0, I, cvValueTooLong, "-12"},
      // Raw images, little-endian; a short destination is cvBinaryTooLong.
      {"Int16ToFixedBytes", ValueOf<SmallInt>(258), 4, 0, S, cvOk, "0201cccc", "", 4},
      {"Int16ToFixedBytes", ValueOf<SmallInt>(258), 1, 0, I, cvBinaryTooLong, "02"},
      {"Int16ToFixedBytes", ValueOf<SmallInt>(258), 1, 0, S, cvBinaryTooLong, nullptr},
      {"Int32ToVarBytes", ValueOf<Integer>(-2), 8, 0, S, cvOk, "feffffff", "", 4},
      {"Int32ToBytesRef", ValueOf<Integer>(-2), 8, 0, S, cvOk, "feffffff", "", 4},
      {"DoubleToVarBytesRef", ValueOf(1.0), 16, 0, S, cvOk, "000000000000f03f", "", 8},
      {"BcdToBlob", ValueOf<Int64>(1), 0, 0, S, cvOk, "0100000000000000"},
      {"ExtendedToFixedBytes", ExtendedValue(1.0L), 10, 0, S, cvOk, "0000000000000080ff3f"},
      // Variants of the source's own kind.
      {"UInt8ToVariant", ValueOf<Byte>(200), 0, 0, S, cvOk, "Byte:200"},
      {"Int8ToVariant", ValueOf<ShortInt>(-1), 0, 0, S, cvOk, "ShortInt:-1"},
      {"UInt32ToVariant", ValueOf<Cardinal>(4000000000u), 0, 0, S, cvOk, "LongWord:4000000000"},
      {"Int64ToVariant", ValueOf<Int64>(-5), 0, 0, S, cvOk, "Int64:-5"},
      {"SingleToVariant", ValueOf(0.5f), 0, 0, S, cvOk, "Double:0.5"},
      {"BcdToVariant", ValueOf<Int64>(-12500), 0, 0, S, cvOk, "Double:-1.25"},
      {"FmtBcdToVariant", ValueOf(FmtBcd("0.1")), 0, 0, S, cvOk, "Double:0.1"},
  });
}

// The 15-digit general text of a float agrees with the server's own text of float8 and float4
// (with no extra digits), and reads back through the server's numeric to the same value.
TEST(NumberConverters, FloatTextAgreesWithPostgreSql) {
  HALVOY_REQUIRE_PG();
  // A mix of signs, sizes and binary-inexact fractions. One third matters most: its 15-digit text
  // does not read back to the same double, which shapes the last check of the loop.
  const std::vector<double> values = {0.1,        -2.5,      123.456, 1.0 / 3,
                                      98765.4321, -0.000123, 1e14,    123456789012.345};
  std::string list;
  for (double v : values) {
    char buf[40];
    // 17 significant digits identify a double uniquely, so the server starts from the same bits as
    // the converter. Such a text takes at most 24 characters, well inside the buffer.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    list += std::string(list.empty() ? "" : ",") + "(" + buf + "::float8)";
  }
  // The setting has to precede the SELECT in the same session: with 0, float8 prints 15 digits and
  // float4 prints 6, while newer servers would otherwise print the shortest exact text. Column 0
  // is the float8 text, 1 the float4 text and 2 the numeric text.
  const auto rows = test::PsqlRows(
      "SET extra_float_digits = 0; SELECT v::text, v::float4::text, v::numeric::text FROM (VALUES " + list +
      ") AS t(v)");
  // Results are paired by index from here on, so a missing row must stop the test.
  ASSERT_EQ(rows.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(rows[i][0]);
    ConvertCase text("DoubleToAnsiText");
    text.Source(ValueOf(values[i])).Dst(40);
    ASSERT_EQ(text.Run(), cvOk);
    // Compared with the numeric column because numeric never prints an exponent.
    EXPECT_EQ(text.Render(), rows[i][2]);
    ConvertCase single("SingleToAnsiText");
    // The cast to float rounds as the server's ::float4 does, so both sides print the same Single.
    single.Source(ValueOf(static_cast<float>(values[i]))).Dst(40);
    ASSERT_EQ(single.Run(), cvOk);
    // The server prints a float4 with 6 digits; ours widens it to 15, which rounds to the same.
    char six[40];
    // For 0.1 the converter gives 0.100000001490116, the digits of the widened Single; six digits
    // bring it back to 0.1. The %g form also yields the exponent style that float4 uses for 1e14.
    std::snprintf(six, sizeof six, "%.6g", std::stod(single.Render()));
    EXPECT_EQ(six, rows[i][1]);
    ConvertCase back("AnsiTextToDouble");
    // Reads the server's text, so this direction does not depend on DoubleToAnsiText being right.
    back.Source(test::TextValue(rows[i][2]));
    ASSERT_EQ(back.Run(), cvOk);
    // The reference is the server's 15-digit float8 text and not values[i]: 0.333333333333333 is a
    // different double from 1.0 / 3, so comparing with the original would fail.
    EXPECT_EQ(back.As<double>(), std::stod(rows[i][0]));
  }
}

}  // namespace
}  // namespace halvoy
