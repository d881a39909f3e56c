// Converters from AnsiText, AnsiTextRef, WideText and WideTextRef.
#include <gtest/gtest.h>

#include "Common/store/Blob.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/Common/types/ConvertHarness.h"
#include "tests/support/DateOracle.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::TextValue;
using test::WideValue;

constexpr bool I = true;
constexpr bool S = false;

// Three characters of two bytes each: 6 units as 8-bit text but 3 as UTF-16, so the length rows
// reveal which unit a converter counts. The escapes keep the bytes independent of the encoding of
// this source.
const std::string kKorean = "\xB0\xA1\xB3\xAA\xB4\xD9";  // 가나다 in code page 949

// Blanks around a number are skipped and exponents are accepted, so 1e3 is the integer 1000.
// Forced integers are clamped while the number fits 64 bits, as 300 becomes 127;
// 9223372036854775808 and -1e30 do not fit and give 0. The word inf is refused as no number, not
// read as infinity.
TEST(TextConverters, Numbers) {
  // For -300.5 to Int8 the range error is reported, not the lost fraction. The scale of a Bcd
  // applies once a precision is given: 12.5 with 10 and 0 is cvInvalidScale, but 1.23456 with 0
  // and 0 is just cut to the four decimals a Bcd holds.
  test::RunTable({
      {"AnsiTextToInt16", TextValue(" 42 "), 0, 0, S, cvOk, "42"},
      {"AnsiTextToInt16", TextValue("42.9"), 0, 0, S, cvFractionTruncated, nullptr},
      {"AnsiTextToInt16", TextValue("42.9"), 0, 0, I, cvFractionTruncated, "42"},
      {"AnsiTextToInt32", TextValue("1e3"), 0, 0, S, cvOk, "1000"},
      {"AnsiTextToInt32", TextValue("abc"), 0, 0, S, cvInvalidInteger, nullptr},
      {"AnsiTextToInt32", TextValue("abc"), 0, 0, I, cvInvalidInteger, "0"},
      {"AnsiTextToInt8", TextValue("300"), 0, 0, I, cvOutOfRange, "127"},
      {"AnsiTextToInt8", TextValue("-300"), 0, 0, I, cvOutOfRange, "-128"},
      {"AnsiTextToInt8", TextValue("-300.5"), 0, 0, I, cvOutOfRange, "-128"},
      {"AnsiTextToUInt32", TextValue("-1"), 0, 0, S, cvOutOfRange, nullptr},
      {"AnsiTextToInt64", TextValue("9223372036854775807"), 0, 0, S, cvOk, "9223372036854775807"},
      {"AnsiTextToInt64", TextValue("9223372036854775808"), 0, 0, S, cvOutOfRange, nullptr},
      {"AnsiTextToInt64", TextValue("9223372036854775808"), 0, 0, I, cvOutOfRange, "0"},
      {"AnsiTextToInt8", TextValue("-1e30"), 0, 0, I, cvOutOfRange, "0"},
      {"WideTextRefToInt16", WideValue(u" -7"), 0, 0, S, cvOk, "-7"},
      {"AnsiTextToSingle", TextValue("3.5e38"), 0, 0, S, cvOutOfRange, nullptr},
      {"AnsiTextToSingle", TextValue("3.5e38"), 0, 0, I, cvOutOfRange, "3.39999995214436e+38"},
      {"AnsiTextToDouble", TextValue(" 0.1 "), 0, 0, S, cvOk, "0.1"},
      {"AnsiTextToDouble", TextValue("1e400"), 0, 0, S, cvOutOfRange, nullptr},
      {"AnsiTextToDouble", TextValue("-1e400"), 0, 0, I, cvOutOfRange, "-1.79769313486232e+308"},
      {"AnsiTextToDouble", TextValue("inf"), 0, 0, S, cvInvalidNumber, nullptr},
      {"AnsiTextToExtended", TextValue("1e400"), 0, 0, S, cvOk, "1e+400"},
      {"WideTextToExtended", WideValue(u"x"), 0, 0, I, cvInvalidNumber, "0"},
      {"AnsiTextToBcd", TextValue("12.5"), 10, 0, S, cvInvalidScale, nullptr},
      {"AnsiTextToBcd", TextValue("12.5"), 10, 1, S, cvOk, "12.5000"},
      {"AnsiTextToBcd", TextValue("1.23456"), 0, 0, I, cvFractionTruncated, "1.2345"},
      {"AnsiTextToBcd", TextValue("no number"), 0, 0, S, cvInvalidNumber, nullptr},
      {"AnsiTextToBcd", TextValue("no number"), 0, 0, I, cvInvalidNumber, "0.0000"},
      {"AnsiTextToFmtBcd", TextValue("123.456"), 5, 2, I, cvInvalidScale, "123.45"},
      {"AnsiTextToFmtBcd", TextValue("-98765432109876543210.5"), 0, 0, S, cvOk, "-98765432109876543210.5"},
      {"AnsiTextToFmtBcd", TextValue("x"), 2, 1, I, cvInvalidNumber, "0"},
      {"AnsiTextToBoolean", TextValue("yes"), 0, 0, S, cvInvalidBoolean, nullptr},
      {"AnsiTextToBoolean", TextValue("yes"), 0, 0, I, cvInvalidBoolean, "0"},
      {"AnsiTextToBoolean", TextValue("1"), 0, 0, S, cvOk, "-1"},
      {"WideTextToBoolean", WideValue(u" false "), 0, 0, S, cvOk, "0"},
  });
}

// Unlike DateTimeToTime, reading a time from a text that also has a date is cvOk and drops the
// date: 10:00:01 gives 36001000. Reading a date from a text with a time reports truncation, yet
// even the strict row finds the date 738919 stored.
TEST(TextConverters, DatesAndTimes) {
  // 63842637600000 is day 738919 times 86400000 plus 36000000 for ten hours. A text without an
  // offset becomes a timestamp at +00:00, not at the local zone.
  test::RunTable({
      {"AnsiTextToDate", TextValue("2024-02-30"), 0, 0, S, cvInvalidDateTime, nullptr, "yyyy-mm-dd"},
      {"AnsiTextToDate", TextValue("2024-02-30"), 0, 0, I, cvInvalidDateTime, "693594", "yyyy-mm-dd"},
      {"AnsiTextToDate", TextValue("2024-02-03 10:00"), 0, 0, S, cvDateTimeTruncated, "738919", "yyyy-mm-dd"},
      {"AnsiTextToDate", TextValue("03.02.2024"), 0, 0, S, cvOk, "738919", "dd.mm.yyyy"},
      {"AnsiTextToTime", TextValue("2024-02-03 10:00:01"), 0, 0, S, cvOk, "36001000"},
      {"AnsiTextToTime", TextValue("25:00"), 0, 0, I, cvInvalidDateTime, "0"},
      {"AnsiTextToDateTime", TextValue("03.02.2024 10:00"), 0, 0, S, cvOk, "63842637600000",
       "dd.mm.yyyy hh:nn"},
      {"AnsiTextToDateTime", TextValue("bad"), 0, 0, I, cvInvalidDateTime, "59926521600000"},
      {"AnsiTextToSqlTimeStamp", TextValue("2024-02-03 10:00:01.5"), 0, 0, S, cvOk, "2024-02-03 10:00:01.500",
       "yyyy-mm-dd hh:nn:ss.zzz"},
      // A failed parse leaves the empty timestamp even when not ignoring.
      {"AnsiTextToSqlTimeStamp", TextValue("bad"), 0, 0, S, cvInvalidDateTime, "0000-00-00 00:00:00.000"},
      {"AnsiTextToSqlTimeStamp", TextValue("bad"), 0, 0, I, cvInvalidDateTime, "1899-12-30 00:00:00.000"},
      {"WideTextToSqlTimeStampOffset", WideValue(u"2024-02-03 10:00"), 0, 0, S, cvOk,
       "2024-02-03 10:00:00.000 +00:00"},
      {"AnsiTextToSqlTimeStampOffset", TextValue("bad"), 0, 0, S, cvInvalidDateTime, nullptr},
  });
}

// Lengths count units of the destination: the Korean text needs 3 as wide text and 6 as 8-bit
// text, so 5 is too short. Byte destinations take the raw UTF-16 image, and a cut there may split
// a character, as 410042 shows. GUID texts are trimmed and get their braces, but keep their letter
// case.
TEST(TextConverters, TextsBytesAndGuids) {
  const WideString korean = AnsiToWide(kKorean);
  // The c_str() of the joined texts point into temporaries that live until the end of this whole
  // statement. That covers the call; moving the rows into a variable first would leave the
  // pointers dangling.
  test::RunTable({
      {"AnsiTextToAnsiText", TextValue("abcdefghij"), 8, 0, S, cvStringTooLong, nullptr},
      {"AnsiTextToAnsiText", TextValue("abcdefghij"), 8, 0, I, cvStringTooLong, "abcdefgh", "", 8},
      {"AnsiTextToWideText", TextValue(kKorean), 3, 0, S, cvOk, kKorean.c_str(), "", 3},
      {"AnsiTextToWideTextRef", TextValue(kKorean), 2, 0, I, cvStringTooLong, "\xB0\xA1\xB3\xAA"},
      {"WideTextToAnsiText", WideValue(korean), 6, 0, S, cvOk, kKorean.c_str(), "", 6},
      {"WideTextToAnsiText", WideValue(korean), 5, 0, S, cvStringTooLong, nullptr},
      {"WideTextRefToAnsiTextRef", WideValue(u"xyz"), 3, 0, S, cvOk, "xyz"},
      {"AnsiTextToFixedBytes", TextValue("AB"), 4, 0, S, cvOk, "4142cccc", "", 2},
      {"WideTextToVarBytes", WideValue(u"AB"), 4, 0, S, cvOk, "41004200"},
      {"WideTextToVarBytes", WideValue(u"AB"), 3, 0, S, cvBinaryTooLong, nullptr},
      {"WideTextToVarBytes", WideValue(u"AB"), 3, 0, I, cvBinaryTooLong, "410042"},
      {"AnsiTextRefToBytesRef", TextValue("abc"), 3, 0, S, cvOk, "616263"},
      {"AnsiTextToVarBytesRef", TextValue(""), 3, 0, S, cvOk, ""},
      {"AnsiTextToVariant", TextValue(kKorean), 0, 0, S, cvOk, ("String:" + kKorean).c_str()},
      {"WideTextRefToVariant", WideValue(korean), 0, 0, S, cvOk, ("OleStr:" + kKorean).c_str()},
      {"AnsiTextToGuid", TextValue(" 6b29fc40-ca47-1067-b31d-00dd010662da "), 38, 0, S, cvOk,
       "{6b29fc40-ca47-1067-b31d-00dd010662da}", "", 38},
      {"WideTextToGuid", WideValue(u"{6B29FC40-CA47-1067-B31D-00DD010662DA}"), 38, 0, S, cvOk,
       "{6B29FC40-CA47-1067-B31D-00DD010662DA}"},
      {"AnsiTextToGuid", TextValue("xyz"), 38, 0, S, cvInvalidGuid, nullptr},
      {"AnsiTextToGuid", TextValue("xyz"), 38, 0, I, cvInvalidGuid, "{00000000-0000-0000-0000-000000000000}"},
      // The slot holds a GUID whatever length the field or mapping gives.
      {"AnsiTextToGuid", TextValue("6b29fc40-ca47-1067-b31d-00dd010662da"), 0, 0, S, cvOk,
       "{6b29fc40-ca47-1067-b31d-00dd010662da}", "", 38},
      {"AnsiTextToGuid", TextValue("6b29fc40-ca47-1067-b31d-00dd010662da"), 10, 0, S, cvOk,
       "{6b29fc40-ca47-1067-b31d-00dd010662da}", "", 38},
  });
}

TEST(TextConverters, OffsetsCountConvertedCharacters) {
  // From UTF-16 into 8-bit text the offset counts bytes of the converted text.
  test::ConvertCase c("WideTextToAnsiText");
  // Skipping 2 bytes drops one Korean character and leaves two. Were the offset counted in UTF-16
  // units, just the last one would remain.
  c.Source(WideValue(AnsiToWide(kKorean))).SrcOffset(2).Dst(10);
  ASSERT_EQ(c.Run(), cvOk);
  EXPECT_EQ(c.Render(), "\xB3\xAA\xB4\xD9");
  // The kept prefix of a heap destination stays.
  test::ConvertCase ref("AnsiTextToAnsiTextRef");
  // The third argument of Dst is the length of the prefix to keep, here both characters of the
  // previous value.
  ref.Source(TextValue("xyz")).Previous("ab").Dst(10, 0, 2);
  ASSERT_EQ(ref.Run(), cvOk);
  EXPECT_EQ(ref.Render(), "abxyz");
  // The reported length covers the kept prefix too: 2 plus the 3 copied.
  EXPECT_EQ(ref.Info().DstLength, 5);
  // An offset past the end copies nothing.
  test::ConvertCase past("AnsiTextToFixedBytes");
  // Offset 7 lies beyond the three characters; this is an empty result, not an error.
  past.Source(TextValue("abc")).SrcOffset(7).Dst(4);
  ASSERT_EQ(past.Run(), cvOk);
  EXPECT_EQ(past.Info().DstLength, 0);
}

// Length 0 sets no limit. Limits and reported lengths count characters, not bytes: the Korean wide
// memo stores 6 bytes and reports 3, and a limit of 1 keeps the two bytes 4100.
TEST(TextConverters, LargeValues) {
  test::RunTable({
      {"AnsiTextToMemo", TextValue("abc"), 0, 0, S, cvOk, "616263", "", 3},
      {"AnsiTextToMemo", TextValue("abcdef"), 4, 0, S, cvStringTooLong, nullptr},
      {"AnsiTextToMemo", TextValue("abcdef"), 4, 0, I, cvStringTooLong, "61626364", "", 4},
      {"AnsiTextToMemo", TextValue(""), 0, 0, S, cvOk, ""},
      {"AnsiTextToWideMemo", TextValue(kKorean), 0, 0, S, cvOk, "00ac98b0e4b2", "", 3},
      {"WideTextToMemo", WideValue(AnsiToWide(kKorean)), 0, 0, S, cvOk, "b0a1b3aab4d9", "", 6},
      {"WideTextToWideMemo", WideValue(u"AB"), 1, 0, I, cvStringTooLong, "4100", "", 1},
      {"WideTextRefToBlob", WideValue(u"AB"), 0, 0, S, cvOk, "41004200", "", 2},
  });
  // A non-empty blob of the other width is a programming error; an empty one takes the width.
  for (bool filled : {false, true}) {
    test::ConvertCase c("WideTextToMemo");
    c.Source(WideValue(u"x")).Dst(0);
    // Creates the destination before the run, so that the blob in its slot can be changed first.
    c.Prepare();
    auto* blob = static_cast<TBlob*>(c.DestinationSlot());
    // WideTextToMemo produces 8-bit text, so this sets up the mismatch in both passes.
    blob->SetIsUnicode(true);
    if (filled) {
      // Two bytes are one UTF-16 unit, enough to make the blob non-empty.
      blob->Write(0, 2, u"y");
      // rfind with position 0 matches at the start alone, so whatever follows the prefix in the
      // message does not matter.
      EXPECT_EQ(test::RaisedMessage<EAssertionFailed>([&] { c.Run(); }).rfind("Assertion failure", 0), 0u);
    } else {
      EXPECT_EQ(c.Run(), cvOk);
      // The converter has switched the empty blob back to 8-bit before writing.
      EXPECT_FALSE(blob->IsUnicode());
      EXPECT_EQ(c.Result(), "x");
    }
  }
}

// Decimal texts cut to a scale agree with python's decimal (cut toward zero, trailing zeros
// dropped), and the integer part of a value that fits is kept whole.
TEST(TextConverters, DecimalScaleAgreesWithPython) {
  // Chosen for the edges of the cut: -0.00999 vanishes to 0, 1.10 loses its zero, and -7 and 0.5
  // need no cut.
  const std::vector<std::string> texts = {"123.456", "-0.00999", "98765.4321",      "0.5",
                                          "-7",      "1.10",     "3.14159265358979"};
  std::vector<std::string> input;
  for (const auto& t : texts) input.push_back(t);
  // ROUND_DOWN cuts toward zero. normalize drops trailing zeros but may leave an exponent, which
  // the f format removes, and -0.00999 would become -0, so zero is printed separately.
  const auto expected = test::RunPython(
      "import sys\n"
      "from decimal import Decimal, ROUND_DOWN\n"
      "for line in sys.stdin:\n"
      "    d = Decimal(line.strip()).quantize(Decimal('0.01'), rounding=ROUND_DOWN).normalize()\n"
      "    print(format(d, 'f') if d != 0 else '0')\n",
      input);
  ASSERT_EQ(expected.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    test::ConvertCase c("AnsiTextToFmtBcd");
    // Scale 2 matches the 0.01 in the script. Errors are ignored so that the cut value is stored
    // even when the status is cvInvalidScale.
    c.Source(TextValue(texts[i])).Dst(12, 2).Ignore();
    const TConvertStatus status = c.Run();
    // Either status is fine, since it depends on the text: 0.5 fits the scale, while 123.456 loses
    // a digit.
    EXPECT_TRUE(status == cvOk || status == cvInvalidScale) << texts[i];
    EXPECT_EQ(c.Render(), expected[i]) << texts[i];
  }
}

}  // namespace
}  // namespace halvoy
