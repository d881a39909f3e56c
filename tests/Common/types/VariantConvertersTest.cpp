// Converters from Variant and Guid.
#include <gtest/gtest.h>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "tests/Common/types/ConvertHarness.h"
#include "tests/support/ZoneTest.h"

namespace halvoy {
namespace {

using test::TextValue;
using test::VariantValue;

constexpr bool I = true;
// With S the same failing input gives the same status, but the row names no value for it and
// passes nullptr instead.
constexpr bool S = false;

// The local zone has to be fixed because one expected text depends on it: the
// VariantToSqlTimeStampOffset row ends in +09:00, which is Seoul's offset.
class VariantConverters : public test::ZoneSwitchTest {
 protected:
  void SetUp() override {
    ZoneSwitchTest::SetUp();
    UseZone("Asia/Seoul");
  }
};

// Forced integers outside the range stop at the nearest bound, so -4 becomes 0 and 2^32 becomes
// 4294967295, while unreadable text becomes 0. Single does not follow that rule: 1e300 is
// cvInvalidNumber and yields 0, not the largest Single. Too small a scale cuts digits without
// rounding, so 123.456 at scale 2 gives 123.45.
TEST_F(VariantConverters, Numbers) {
  // As a TDateTime this is 45413, the days since 1899-12-30. The converted dates count 0001-01-01
  // as day 1, which adds 693594 and gives 739007; the date-time rows count milliseconds, 739007 *
  // 86400000 = 63850204800000.
  const TDateTime may1 = EncodeDate(2024, 5, 1);
  // Noon on May 1 has both a day and a time, so a date or a time alone loses a part and reports
  // cvDateTimeTruncated. A value of 0.25 has no day to lose and becomes 21600000 milliseconds. Day
  // -700000 comes out as -6406 after adding 693594, which is before day 1 and therefore invalid
  // for a time stamp.
  test::RunTable({
      {"VariantToInt8", VariantValue(Variant(String("300")), "'300'"), 0, 0, S, cvOutOfRange, nullptr},
      {"VariantToInt8", VariantValue(Variant(String("300")), "'300'"), 0, 0, I, cvOutOfRange, "127"},
      {"VariantToUInt8", VariantValue(Variant(-4), "-4"), 0, 0, I, cvOutOfRange, "0"},
      {"VariantToInt16", VariantValue(Variant(String("abc")), "'abc'"), 0, 0, S, cvInvalidInteger, nullptr},
      {"VariantToInt16", VariantValue(Variant(String("abc")), "'abc'"), 0, 0, I, cvInvalidInteger, "0"},
      {"VariantToInt32", VariantValue(Variant(-70000), "-70000"), 0, 0, S, cvOk, "-70000"},
      {"VariantToUInt32", VariantValue(Variant(4294967296LL), "2^32"), 0, 0, I, cvOutOfRange, "4294967295"},
      {"VariantToInt64", VariantValue(Variant(1LL << 40), "2^40"), 0, 0, S, cvOk, "1099511627776"},
      {"VariantToInt64", VariantValue(Null(), "null"), 0, 0, S, cvInvalidInteger, nullptr},
      {"VariantToSingle", VariantValue(Variant(1e300), "1e300"), 0, 0, S, cvInvalidNumber, nullptr},
      {"VariantToSingle", VariantValue(Variant(1e300), "1e300"), 0, 0, I, cvInvalidNumber, "0"},
      {"VariantToDouble", VariantValue(Variant(String("2.5")), "'2.5'"), 0, 0, S, cvOk, "2.5"},
      {"VariantToExtended", VariantValue(Variant(7), "7"), 0, 0, S, cvOk, "7"},
      {"VariantToBcd", VariantValue(Variant(12.5), "12.5"), 10, 0, S, cvInvalidScale, nullptr},
      {"VariantToBcd", VariantValue(Variant(12.5), "12.5"), 10, 1, S, cvOk, "12.5000"},
      {"VariantToBcd", VariantValue(Variant(String("x")), "'x'"), 0, 0, I, cvInvalidNumber, "0.0000"},
      {"VariantToFmtBcd", VariantValue(Variant(123.456), "123.456"), 5, 2, I, cvInvalidScale, "123.45"},
      {"VariantToBoolean", VariantValue(Variant(String("True")), "'True'"), 0, 0, S, cvOk, "-1"},
      {"VariantToBoolean", VariantValue(Variant(String("maybe")), "'maybe'"), 0, 0, I, cvInvalidBoolean, "0"},
      // Dates: the variant read as a date-time.
      {"VariantToDate", VariantValue(VarFromDateTime(may1 + 0.5), "noon"), 0, 0, S, cvDateTimeTruncated,
       nullptr},
      {"VariantToDate", VariantValue(VarFromDateTime(may1 + 0.5), "noon"), 0, 0, I, cvDateTimeTruncated,
       "739007"},
      {"VariantToTime", VariantValue(VarFromDateTime(may1 + 0.5), "noon"), 0, 0, S, cvDateTimeTruncated,
       nullptr},
      {"VariantToTime", VariantValue(VarFromDateTime(0.25), "6 o'clock"), 0, 0, S, cvOk, "21600000"},
      {"VariantToDate", VariantValue(Variant(String("x")), "'x'"), 0, 0, I, cvInvalidDateTime, "0"},
      {"VariantToDateTime", VariantValue(Variant(String("x")), "'x'"), 0, 0, I, cvInvalidDateTime, "0"},
      {"VariantToTime", VariantValue(Variant(String("x")), "'x'"), 0, 0, I, cvInvalidDateTime, "0"},
      {"VariantToDateTime", VariantValue(VarFromDateTime(may1), "may 1"), 0, 0, S, cvOk, "63850204800000"},
      {"VariantToSqlTimeStamp", VariantValue(VarFromDateTime(may1 + 0.5), "noon"), 0, 0, S, cvOk,
       "2024-05-01 12:00:00.000"},
      {"VariantToSqlTimeStamp", VariantValue(VarFromDateTime(-700000.0), "before day 1"), 0, 0, S,
       cvInvalidDateTime, nullptr},
      {"VariantToSqlTimeStampOffset", VariantValue(Variant(String("x")), "'x'"), 0, 0, I, cvInvalidDateTime,
       "1899-12-30 00:00:00.000 +09:00"},
  });
}

// The last number in a row is the expected length where one is given. Null converts to fixed bytes
// with cvOk and length 0, so it is not an error here, unlike Null to Int64 in the numbers table.
TEST_F(VariantConverters, TextsAndBytes) {
  // The code page 949 bytes of U+AC00 and U+B098. They take four bytes, yet the wide row expects
  // length 2 because its result is counted in UTF-16 units.
  const std::string korean = "\xB0\xA1\xB3\xAA";
  // Two integers with bounds 0 and 1. An array has no single text, so the strict row fails with
  // cvCannotConvert and the forced one leaves an empty text.
  Variant array = VarArrayCreate({0, 1}, varInteger);
  // An integer is stored lowest byte first, so 0x04030201 reads 01020304 and needs four bytes of
  // room. The 8-bit text 'ab' takes its terminator along and becomes 616200.
  test::RunTable({
      {"VariantToAnsiText", VariantValue(Variant(42), "42"), 10, 0, S, cvOk, "42", "", 2},
      {"VariantToWideTextRef", VariantValue(Variant(WideString(u"\xAC00\xB098")), "wide"), 10, 0, S, cvOk,
       korean.c_str(), "", 2},
      {"VariantToAnsiText", VariantValue(Variant(String("abcdef")), "'abcdef'"), 3, 0, I, cvStringTooLong,
       "abc"},
      {"VariantToAnsiText", VariantValue(array, "array"), 10, 0, S, cvCannotConvert, nullptr},
      {"VariantToAnsiText", VariantValue(array, "array"), 10, 0, I, cvCannotConvert, ""},
      {"VariantToFixedBytes", VariantValue(Variant(0x04030201), "int"), 4, 0, S, cvOk, "01020304"},
      {"VariantToFixedBytes", VariantValue(Variant(0x04030201), "int"), 2, 0, S, cvBinaryTooLong, nullptr},
      {"VariantToFixedBytes", VariantValue(Null(), "null"), 4, 0, S, cvOk, nullptr, "", 0},
      {"VariantToVarBytes", VariantValue(Variant(String("ab")), "'ab'"), 8, 0, S, cvOk, "616200"},
      // A UTF-16 text's bytes are its units and their terminator, not its 8-bit length doubled.
      {"VariantToVarBytesRef", VariantValue(Variant(WideString(u"\xAC00\xB098")), "wide"), 100, 0, S, cvOk,
       "00ac98b00000"},
      {"VariantToBlob", VariantValue(Variant(true), "true"), 0, 0, S, cvOk, "01"},
  });
}

// Forced conversions into a short destination differ by method: texts and GuidToVarBytesRef keep
// the leading part that fits, while GuidToFixedBytes and GuidToVarBytes fill the room with zeros.
TEST(GuidConverters, TextsAndBytes) {
  // 32 hex digits, 4 hyphens and 2 braces make the 38 characters that the text rows need as room.
  const char* upper = "{00112233-4455-6677-8899-AABBCCDDEEFF}";
  // The same value in lower case: the text converters keep the letters as given, while the byte
  // converters give equal bytes for both spellings.
  const char* lower = "{00112233-4455-6677-8899-aabbccddeeff}";
  // The bytes follow the order of the digits in the text, so the first group stays 00112233 and is
  // not swapped to 33221100 as in a GUID record in little-endian memory. Room for 38 bytes still
  // yields a length of 16.
  test::RunTable({
      {"GuidToAnsiText", TextValue(upper), 38, 0, S, cvOk, upper, "", 38},
      {"GuidToAnsiTextRef", TextValue(upper), 10, 0, I, cvStringTooLong, "{00112233-"},
      {"GuidToWideText", TextValue(lower), 38, 0, S, cvOk, lower, "", 38},
      {"GuidToWideTextRef", TextValue(lower), 5, 0, S, cvStringTooLong, nullptr},
      {"GuidToFixedBytes", TextValue(upper), 16, 0, S, cvOk, "00112233445566778899aabbccddeeff"},
      {"GuidToFixedBytes", TextValue(lower), 16, 0, S, cvOk, "00112233445566778899aabbccddeeff"},
      {"GuidToFixedBytes", TextValue(upper), 8, 0, S, cvBinaryTooLong, nullptr},
      // Zeros forced into a short destination are no success.
      {"GuidToFixedBytes", TextValue(upper), 8, 0, I, cvBinaryTooLong, "0000000000000000"},
      {"GuidToVarBytes", TextValue(upper), 8, 0, S, cvBinaryTooLong, "", "", 0},
      {"GuidToVarBytes", TextValue(upper), 8, 0, I, cvBinaryTooLong, "0000000000000000", "", 8},
      {"GuidToVarBytes", TextValue(upper), 16, 0, S, cvOk, "00112233445566778899aabbccddeeff"},
      {"GuidToVarBytes", TextValue(upper), 38, 0, S, cvOk, "00112233445566778899aabbccddeeff", "", 16},
      {"GuidToBytesRef", TextValue(upper), 16, 0, S, cvOk, "00112233445566778899aabbccddeeff", "", 16},
      {"GuidToVarBytesRef", TextValue(upper), 15, 0, I, cvBinaryTooLong, "00112233445566778899aabbccddee"},
  });
}

}  // namespace
}  // namespace halvoy
