// Converters from Blob, Memo, WideMemo and the byte strings.
#include <gtest/gtest.h>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Variant.h"
#include "tests/Common/types/ConvertHarness.h"
#include "tests/support/PythonOracle.h"

namespace halvoy {
namespace {

using test::BytesValue;
using test::FromHex;

// Fills the fifth field of the table rows. Where one input appears under both, the status is the
// same and only the expected text differs: three bytes read as Int32 give cvInvalidBlob either
// way, with nullptr under S and a value under I.
constexpr bool I = true;
constexpr bool S = false;

// Hands over the digits as written together with the decoded bytes.
test::ConvertValue Hex(const char* hex) { return BytesValue(FromHex(hex), hex); }

// Multi-byte values are read low byte first: 0201 is 0x0102, or 258, and 1027 is 0x2710, or 10000,
// which as a Bcd with four decimals is 1.0000. Three bytes with CC as the fourth make 0xCC030201,
// or -872218111. An empty blob gives 0 with cvOk, but empty fixed bytes are cvInvalidBinary. The
// replacement date is day 693594, which in milliseconds is 693594 * 86400000 = 59926521600000.
TEST(ByteConverters, RawImages) {
  test::RunTable({
      {"BlobToInt32", Hex(""), 0, 0, S, cvOk, "0"},
      {"BlobToInt32", Hex("010203"), 0, 0, S, cvInvalidBlob, nullptr},
      {"BlobToInt32", Hex("010203"), 0, 0, I, cvInvalidBlob, "-872218111"},  // 01 02 03 CC
      {"BlobToInt32", Hex("feffffff"), 0, 0, S, cvOk, "-2"},
      {"FixedBytesToInt8", Hex(""), 0, 0, S, cvInvalidBinary, nullptr},
      {"VarBytesToInt16", Hex("0201"), 0, 0, S, cvOk, "258"},
      {"BytesRefToDouble", Hex("000000000000f03f"), 0, 0, S, cvOk, "1"},
      {"VarBytesRefToBcd", Hex("1027000000000000"), 0, 0, S, cvOk, "1.0000"},
      {"FixedBytesToExtended", Hex("0000000000000080ff3f"), 0, 0, S, cvOk, "1"},
      {"BlobToBoolean", Hex("0000"), 0, 0, S, cvOk, "0"},
      {"BlobToBoolean", Hex("0100"), 0, 0, S, cvOk, "-1"},
      {"FixedBytesToBoolean", Hex("01"), 0, 0, S, cvInvalidBinary, "0"},
      {"FixedBytesToBoolean", Hex("01"), 0, 0, I, cvInvalidBinary, "-1"},
      // Dates are checked after the read: a negative day stays, or becomes 1899-12-30.
      {"VarBytesToDate", Hex("fbffffff"), 0, 0, S, cvInvalidDateTime, "-5"},
      {"VarBytesToDate", Hex("fbffffff"), 0, 0, I, cvInvalidDateTime, "693594"},
      {"FixedBytesToTime", Hex("ffffffff"), 0, 0, I, cvInvalidDateTime, "0"},
      {"BytesRefToDateTime", Hex("000000000000f0bf"), 0, 0, I, cvInvalidDateTime, "59926521600000"},
      {"BytesRefToDateTime", Hex("00"), 0, 0, I, cvInvalidBinary, "59926521600000"},
      {"FixedBytesToSqlTimeStamp", Hex("e80704001f0000000000000000000000"), 0, 0, S, cvInvalidSqlTimeStamp,
       nullptr},
      {"FixedBytesToSqlTimeStamp", Hex("e80704001f0000000000000000000000"), 0, 0, I, cvInvalidSqlTimeStamp,
       "1899-12-30 00:00:00.000"},
      {"VarBytesRefToSqlTimeStampOffset", Hex("e8070400010000000000000000000000fdff1e00"), 0, 0, S, cvOk,
       "2024-04-01 00:00:00.000 -03:30"},
      {"BlobToSqlTimeStampOffset", Hex("e8070400010000000000000000000000090050000000"), 0, 0, I,
       cvInvalidBlob, "2024-04-01 00:00:00.000 +09:00"},
  });
}

// Fixed bytes lose their trailing zeros, so 41420000 has length 2, while var bytes keep all 4. For
// wide text an odd last byte counts as a unit with a zero high byte: 41 00 42 is "AB". Room and
// length count units of the target: two Korean characters fit a wide room of 2, but need 4 bytes
// as ANSI and so overflow a room of 3.
TEST(ByteConverters, Texts) {
  test::RunTable({
      {"FixedBytesToAnsiText", Hex("41420000"), 10, 0, S, cvOk, "AB", "", 2},
      {"VarBytesToAnsiText", Hex("41420000"), 10, 0, S, cvOk, "AB", "", 4},
      {"FixedBytesToWideText", Hex("410042"), 10, 0, S, cvOk, "AB", "", 2},
      {"FixedBytesToWideText", Hex("41000000"), 10, 0, S, cvOk, "A", "", 1},
      {"FixedBytesToWideText",
       Hex("41004200"
           "00"),
       10, 0, S, cvOk, "AB", "", 2},
      {"VarBytesToWideText", Hex("410042"), 10, 0, S, cvOk, "AB", "", 2},
      {"BytesRefToAnsiTextRef", Hex("616263"), 2, 0, S, cvStringTooLong, nullptr},
      {"BytesRefToAnsiTextRef", Hex("616263"), 2, 0, I, cvStringTooLong, "ab"},
      // Large values: the read cuts to the room, so a long content is written cut even when strict.
      {"MemoToAnsiText", BytesValue(std::string(100, 'm')), 10, 0, S, cvStringTooLong, "mmmmmmmmmm", "", 10},
      {"BlobToWideText", BytesValue(std::string("A\0B\0C\0D\0E\0F\0", 12)), 4, 0, S, cvStringTooLong, "ABCD",
       "", 4},
      {"MemoToWideTextRef", BytesValue("\xB0\xA1\xB3\xAA"), 2, 0, S, cvOk, "\xB0\xA1\xB3\xAA", "", 2},
      {"WideMemoToAnsiTextRef", BytesValue(std::string("\x00\xAC\x41\x00", 4)), 3, 0, S, cvOk,
       "\xB0\xA1"
       "A"},
      {"WideMemoToAnsiText", BytesValue(std::string("\x00\xAC\x00\xAC", 4)), 3, 0, S, cvStringTooLong,
       nullptr},
  });
}

// A short copy is not padded: "abc" into 4 fixed bytes reports length 3 and the last byte still
// reads cc. GUID text takes the bytes in the order they are stored, with no swapping within the
// groups.
TEST(ByteConverters, BytesGuidsAndVariants) {
  test::RunTable({
      {"FixedBytesToFixedBytes", Hex("010203"), 3, 0, S, cvOk, "010203", "", 3},
      {"VarBytesToBytesRef", Hex("010203"), 2, 0, I, cvBinaryTooLong, "0102", "", 2},
      {"BlobToVarBytes", Hex("010203"), 2, 0, S, cvBinaryTooLong, nullptr},
      {"BlobToVarBytesRef", Hex("010203"), 8, 0, S, cvOk, "010203"},
      {"VarBytesRefToBlob", Hex("010203"), 0, 0, S, cvOk, "010203", "", 3},
      {"FixedBytesToMemo", Hex("010203"), 2, 0, I, cvBinaryTooLong, "0102", "", 2},
      {"MemoToFixedBytes", BytesValue("abc"), 4, 0, S, cvOk, "616263cc", "", 3},
      {"FixedBytesToGuid", Hex("0102030405060708090a0b0c0d0e0f10"), 38, 0, S, cvOk,
       "{01020304-0506-0708-090A-0B0C0D0E0F10}"},
      {"VarBytesToGuid", Hex("0102"), 38, 0, S, cvInvalidGuid, nullptr},
      {"VarBytesToGuid", Hex("0102"), 38, 0, I, cvInvalidGuid, "{00000000-0000-0000-0000-000000000000}"},
      {"BytesRefToVariant", Hex("0a0b"), 0, 0, S, cvOk, "Array Byte:array"},
  });
  // A blob's bytes from SrcOffset become a byte array.
  test::ConvertCase c("BlobToVariant");
  // Skips 01 02, so 03 04 05 remain: bounds 0 to 2, with 3 as the first element.
  c.Source(Hex("0102030405")).SrcOffset(2);
  ASSERT_EQ(c.Run(), cvOk);
  const Variant& v = c.VariantResult();
  // Stops here if the result is no array, since the bounds and element reads below need one.
  ASSERT_TRUE(VarIsArray(v));
  EXPECT_EQ(VarArrayLowBound(v, 1), 0);
  EXPECT_EQ(VarArrayHighBound(v, 1), 2);
  EXPECT_EQ(VarToInteger(VarArrayGet(v, {0})), 3);
  // The source length counts what is left after the offset, not the blob's 5 bytes.
  EXPECT_EQ(c.Info().SrcLength, 3);
}

// A var-bytes value of 32768 bytes or more keeps its length (the length word is unsigned).
TEST(ByteConverters, LongVarBytesKeepTheirLength) {
  // 40000 is past 32767; read as a signed 16-bit length it would be -25536.
  test::ConvertCase c("VarBytesToBlob");
  c.Source(BytesValue(std::string(40000, 'v')));
  ASSERT_EQ(c.Run(), cvOk);
  EXPECT_EQ(c.Result().size(), 40000u);
}

// The GUID text of 16 bytes agrees with python's uuid for the same bytes.
TEST(ByteConverters, GuidTextAgreesWithPython) {
  // Python prints lower-case digits without braces, so the script adds the braces and upper-cases
  // the text to match the converter's form.
  const auto lines = test::RunPython(
      "import sys, uuid\n"
      "for line in sys.stdin:\n"
      "    print('{' + str(uuid.UUID(bytes=bytes.fromhex(line.strip()))).upper() + '}')\n",
      {"00112233445566778899aabbccddeeff", "0102030405060708090a0b0c0d0e0f10",
       "ffffffffffffffffffffffffffffff00"});
  // Must list the same values in the same order as the lines sent to Python, because results are
  // paired by index.
  const std::vector<std::string> inputs = {"00112233445566778899aabbccddeeff",
                                           "0102030405060708090a0b0c0d0e0f10",
                                           "ffffffffffffffffffffffffffffff00"};
  // Guards the indexing of lines below if Python returns fewer rows.
  ASSERT_EQ(lines.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    test::ConvertCase c("FixedBytesToGuid");
    // 38 is the full text length: 32 digits, 4 hyphens and 2 braces.
    c.Source(BytesValue(FromHex(inputs[i]))).Dst(38);
    ASSERT_EQ(c.Run(), cvOk);
    EXPECT_EQ(c.Render(), lines[i]);
    // And back to the same bytes.
    test::ConvertCase back("GuidToFixedBytes");
    back.Source(test::TextValue(c.Render())).Dst(16);
    ASSERT_EQ(back.Run(), cvOk);
    // Bytes render as lower-case hex, so the inputs have to be written in lower case too.
    EXPECT_EQ(back.Render(), inputs[i]);
  }
}

}  // namespace
}  // namespace halvoy
