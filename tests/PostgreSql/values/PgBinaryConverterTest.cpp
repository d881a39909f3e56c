// The binary value forms: numeric digit groups, money, dates and times, strings and blobs, read
// from bytes and written into the send buffer, and both against the server.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "Common/base/Encoding.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgNumeric.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "tests/PostgreSql/PgMemoryProvider.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/PostgreSql/PgValueSession.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/ZoneTest.h"

namespace halvoy {
namespace {

using test::HexOf;
using test::RaisedMessage;
using test::Row;
using test::TBound;
using test::TPgMemoryProvider;
using TS = TCustomPgTimeStamp;

// Takes two hex digits per byte. The i + 1 bound drops a single digit left at the end.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// The bytes WriteValue puts after the length, or "null".
std::string Written(const Variant& value, Word dataType, Word subType = 0,
                    const TPgValueSettings& settings = {}, bool useUnicode = false) {
  // A new net for every call, so its write buffer holds nothing but this one value.
  TPgSQLNet net;
  net.SetUseUnicode(useUnicode);
  TPgBinaryConverter::WriteValue(value, net, true, settings, nullptr, subType, dataType);
  const TBytes& b = net.WriteBufferBytes();
  std::string all(b.begin(), b.end());
  // The length is four bytes, high byte first. The Byte casts stop a char of 0x80 or more from
  // being sign extended and spoiling the other bytes.
  const Integer length =
      static_cast<Integer>((Byte(all[0]) << 24) | (Byte(all[1]) << 16) | (Byte(all[2]) << 8) | Byte(all[3]));
  // A length of -1 is the protocol's mark for NULL, with no value bytes after it. An empty value
  // has length 0 and comes back as an empty string instead.
  if (length == -1) return "null";
  EXPECT_EQ(static_cast<size_t>(length), all.size() - 4);
  return all.substr(4);
}

// T has to match what the converter stores for dataType: a Double for dates, for example, or an
// Int64 scaled by 10000 for dtBcd. subType names the server type when it differs from the field's
// type.
template <class T>
T Read(const std::string& bytes, Word dataType, Word subType = 0, const TPgValueSettings& settings = {}) {
  return test::ReadAs<TPgBinaryConverter, T>(bytes, dataType, subType, settings);
}

// Writes the numeric without a length in front, so the result can be passed straight to Read or
// compared with the bytes a server sends.
std::string NumericBytes(std::string_view text) {
  TPgSQLNet net;
  PgNumericWrite(net, PgNumericFromText(text));
  const TBytes& b = net.WriteBufferBytes();
  return std::string(b.begin(), b.end());
}

// Groups are base 10000 and weight is the power of 10000 of the first one. 12345.678 becomes 1,
// 2345 (0929) and 6780 (1a7c) with weight 1. Zero groups at either end are dropped: 100000000 is a
// single group 1 with weight 2, and 1E-5 is a single group 1000 with weight -2. The scale still
// counts the decimals as written, so -0.00 loses its sign but keeps scale 2.
TEST(PgNumeric, TextGrammarBuildsDigitGroups) {
  struct {
    const char* text;
    const char* hex;  // ndigits, weight, sign, dscale, groups
  } cases[] = {
      {" -1.5e2 ",
       "0001"
       "0000"
       "4000"
       "0000"
       "0096"},
      {"0",
       "0000"
       "0000"
       "0000"
       "0000"},
      {"-0.00",
       "0000"
       "0000"
       "0000"
       "0002"},
      {"12345.678",
       "0003"
       "0001"
       "0000"
       "0003"
       "0001"
       "0929"
       "1a7c"},
      {".5",
       "0001"
       "ffff"
       "0000"
       "0001"
       "1388"},
      {"5.",
       "0001"
       "0000"
       "0000"
       "0000"
       "0005"},
      {"+1E-5",
       "0001"
       "fffe"
       "0000"
       "0005"
       "03e8"},
      {"100000000",
       "0001"
       "0002"
       "0000"
       "0000"
       "0001"},
      {"0.0001",
       "0001"
       "ffff"
       "0000"
       "0004"
       "0001"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexOf(NumericBytes(c.text)), c.hex) << c.text;
  // Blanks are accepted around a number but not within it, an exponent needs digits, and a lone
  // point is not a number. NaN has a binary form but is not part of this text grammar.
  for (const char* bad : {"", " ", "abc", "1e", "1.2.3", "- 1", "1 2", "e5", ".", "1e+", "--1", "NaN"})
    EXPECT_EQ(RaisedMessage<EConvertError>([&] { PgNumericFromText(bad); }),
              std::string("Invalid NUMERIC string: '") + bad + "'");
  // 1001 significant digits are read, 1002 are refused.
  EXPECT_NO_THROW(PgNumericFromText(std::string(1001, '7')));
  EXPECT_NE(RaisedMessage<EConvertError>([] { PgNumericFromText(std::string(1002, '7')); }), "<none>");
}

TEST(PgNumeric, ReadIntoEveryTarget) {
  const std::string big = NumericBytes("12345678901234567890");
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { Read<Int64>(big, dtInt64, dtPgNumeric); }),
            "Numeric value 12345678901234567890 is out of range for the field");
  // The magnitude of INT64_MIN is one more than INT64_MAX, so a reader that builds a positive
  // Int64 first and then negates it would overflow here.
  EXPECT_EQ(Read<Int64>(NumericBytes("-9223372036854775808"), dtInt64, dtPgNumeric), INT64_MIN);
  EXPECT_EQ(Read<Int64>(NumericBytes("9223372036854775807"), dtInt64, dtPgNumeric), INT64_MAX);
  EXPECT_EQ(Read<SmallInt>(NumericBytes("-32768"), dtInt16, dtPgNumeric), -32768);
  EXPECT_NE(RaisedMessage<EConvertError>([] { Read<SmallInt>(NumericBytes("32768"), dtInt16, dtPgNumeric); }),
            "<none>");
  // A scale of 3 does no harm while the decimals are zero. A real fraction is refused rather than
  // cut, and with EInvalidCast, not the EConvertError used for range errors.
  EXPECT_EQ(Read<Integer>(NumericBytes("1.000"), dtInt32, dtPgNumeric), 1);
  EXPECT_EQ(RaisedMessage<EInvalidCast>([] { Read<Integer>(NumericBytes("1.5"), dtInt32, dtPgNumeric); }),
            "Invalid class typecast");
  // dtBcd holds the value times 10000 in an Int64, and further decimals are cut, not rounded:
  // 1.23456 gives 12345, where rounding would give 12346. For the same reason 0.00009 below gives
  // 0.
  EXPECT_EQ(Read<Int64>(NumericBytes("1.23456"), dtBcd), 12345);
  // The scaled value is -9223372036854775807, one above the lowest Int64.
  EXPECT_EQ(Read<Int64>(NumericBytes("-922337203685477.5807"), dtBcd), INT64_MIN + 1);
  EXPECT_EQ(Read<Int64>(NumericBytes("0.00009"), dtBcd), 0);
  EXPECT_DOUBLE_EQ(Read<Double>(NumericBytes("12345.6789"), dtDouble, dtPgNumeric), 12345.6789);
  EXPECT_DOUBLE_EQ(Read<Double>(NumericBytes("-1e-30"), dtDouble, dtPgNumeric), -1e-30);
  // The double nearest the value, bit for bit, as its text reads: one rounding, not one per step.
  for (const char* text :
       {"123456789.123456789012345", "0.30000000000000004", "9007199254740993", "1234567.1234567", "0.1",
        "1e-20", "1e24", "123456789012345678.9", "3.3333333333333333"}) {
    // from_chars rounds correctly, so it serves as the reference, and EXPECT_EQ allows no
    // difference in the last bit as EXPECT_DOUBLE_EQ would. 9007199254740993 is 2^53 + 1, exactly
    // between two doubles, and shows a wrong tie at once.
    Double expected = 0;
    std::from_chars(text, text + std::strlen(text), expected);
    EXPECT_EQ(Read<Double>(NumericBytes(text), dtDouble, dtPgNumeric), expected) << text;
  }
  // Long values: more digits than a double holds, or a scale beyond its range, still read as
  // the nearest double (not NaN, an infinity or 0).
  struct {
    // 400 nines with e-50 is about 1e350, above the largest double, so infinity is the expected
    // reading there. 1.5e-310 lies below the normal range and must come out as a subnormal, not 0.
    // The other rows need their surplus digits absorbed without overflow on the way.
    std::string text;
    Double expected;
  } longValues[] = {
      {"0." + std::string(1000, '3'), 1.0 / 3},
      {std::string(400, '9') + "e-50", INFINITY},
      {"1" + std::string(300, '0') + "." + std::string(600, '1'), 1e300},
      {"1.5e-310", 1.5e-310},
      {"-1e308", -1e308},
      {"123456789012345678901234567890.123456789", 123456789012345678901234567890.123456789},
  };
  for (const auto& c : longValues)
    EXPECT_EQ(Read<Double>(NumericBytes(c.text), dtDouble, dtPgNumeric), c.expected) << c.text.substr(0, 20);
  // The trailing zero sent because of scale 4 does not show in the text of the TBcd.
  EXPECT_EQ(BcdToStr(Read<TBcd>(NumericBytes("-12345.6780"), dtFmtBcd)), "-12345.678");
  EXPECT_EQ(BcdToStr(Read<TBcd>(NumericBytes("0.000012"), dtFmtBcd)), "0.000012");
  EXPECT_EQ(BcdToStr(Read<TBcd>(NumericBytes("0"), dtFmtBcd)), "0");
  // 1e70 has 71 digits before the point, more than a TBcd can hold.
  EXPECT_NE(RaisedMessage<EConvertError>([] { Read<TBcd>(NumericBytes("1e70"), dtFmtBcd); }), "<none>");
  // NaN and the infinities: the double's own, an error for the exact kinds.
  const std::string nan = Unhex("00000000c0000000");
  // These values have no digit groups; the sign word alone tells them apart: c000 is NaN, d000
  // infinity and f000 minus infinity.
  EXPECT_TRUE(std::isnan(Read<Double>(nan, dtDouble, dtPgNumeric)));
  EXPECT_EQ(Read<Double>(Unhex("00000000d0000000"), dtDouble, dtPgNumeric), INFINITY);
  EXPECT_EQ(Read<Double>(Unhex("00000000f0000000"), dtDouble, dtPgNumeric), -INFINITY);
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { Read<Int64>(nan, dtInt64, dtPgNumeric); }),
            "Numeric value NaN is out of range for the field");
  // Neither a TBcd nor a scaled Int64 can express NaN, so reading must fail instead of giving 0,
  // which is what the empty group list would suggest.
  EXPECT_NE(RaisedMessage<EConvertError>([&] { Read<TBcd>(nan, dtFmtBcd); }), "<none>");
  EXPECT_NE(RaisedMessage<EConvertError>([&] { Read<Int64>(nan, dtBcd); }), "<none>");
}

TEST(PgNumeric, WrittenFromEveryVariantKind) {
  // One group of 150 (0096) with weight 0 and scale 0. The integer, double, string and currency
  // below must all give these same bytes, whatever scale their own kind carries.
  const std::string hundredFifty =
      "0001"
      "0000"
      "0000"
      "0000"
      "0096";
  EXPECT_EQ(HexOf(Written(Variant(150), dtDouble, dtPgNumeric)), hundredFifty);
  EXPECT_EQ(HexOf(Written(Variant(150.0), dtDouble, dtPgNumeric)), hundredFifty);
  EXPECT_EQ(HexOf(Written(Variant("150"), dtDouble, dtPgNumeric)), hundredFifty);
  EXPECT_EQ(HexOf(Written(Variant(Currency::FromScaled(1500000)), dtDouble, dtPgNumeric)), hundredFifty);
  // Scaled -15 is -0.0015: group 15 (000f) with weight -1, sign 4000 and all four currency
  // decimals in the scale.
  EXPECT_EQ(HexOf(Written(Variant(Currency::FromScaled(-15)), dtDouble, dtPgNumeric)),
            "0001"
            "ffff"
            "4000"
            "0004"
            "000f");
  // The group after the point is filled up to four digits, so .25 is sent as 2500 (09c4), while
  // the scale stays 2.
  EXPECT_EQ(HexOf(Written(VarFMTBcdCreate(String("-0.25")), dtFmtBcd, dtPgNumeric)),
            "0001"
            "ffff"
            "4000"
            "0002"
            "09c4");
  // The double goes out as its short decimal form, 0.1 with scale 1, not as the long expansion of
  // the nearest binary fraction.
  EXPECT_EQ(HexOf(Written(Variant(0.1), dtDouble, dtPgNumericFloating)),
            "0001"
            "ffff"
            "0000"
            "0001"
            "03e8");
  // The literal is spelled as a subtraction because 9223372036854775808 does not fit a signed
  // 64-bit constant. The groups are 922, 3372, 368, 5477 and 5808; the third one shows that an
  // inner group keeps its place although it has only three digits.
  EXPECT_EQ(HexOf(Written(Variant(-9223372036854775807LL - 1), dtDouble, dtPgNumeric)),
            "0005"
            "0004"
            "4000"
            "0000"
            "039a"
            "0d2c"
            "0170"
            "1565"
            "16b0");
}

// Money travels as an Int64 count of the smallest unit, and nothing in the bytes says how many
// decimals that unit has; MoneyFractionDigits supplies it. Currency has four decimals, so writing
// must round, and a tie goes to the even neighbour: 12.345 becomes 1234 but 12.355 becomes 1236.
TEST(PgBinaryValues, MoneyFollowsTheServersDigits) {
  TPgValueSettings dollars, won;
  won.MoneyFractionDigits = 0;
  const auto money = [](Int64 scaled, const TPgValueSettings& s) {
    return HexOf(Written(Variant(Currency::FromScaled(scaled)), dtCurrency, 0, s));
  };
  EXPECT_EQ(money(123460, dollars), "00000000000004d3");  // 12.346 -> 1235
  EXPECT_EQ(money(123450, dollars), "00000000000004d2");  // 12.345 -> 1234
  EXPECT_EQ(money(123550, dollars), "00000000000004d4");  // 12.355 -> 1236
  EXPECT_EQ(money(12345000, won), "00000000000004d2");    // 1234.5 won -> 1234
  EXPECT_EQ(money(-12355000, won), "fffffffffffffb2c");   // -1235.5 -> -1236
  // The same bytes, 1235 units, mean 12.35 or 1235 depending on the settings.
  EXPECT_DOUBLE_EQ(Read<Double>(Unhex("00000000000004d3"), dtCurrency, 0, dollars), 12.35);
  EXPECT_DOUBLE_EQ(Read<Double>(Unhex("00000000000004d3"), dtCurrency, 0, won), 1235);
}

TEST(PgBinaryValues, DatesTimesAndTimestamps) {
  TPgValueSettings s;
  // Dates clamp to 0001-01-01 and 9999-12-31; infinities too.
  EXPECT_EQ(Read<Double>(Unhex("00000000"), dtDate), 36526.0);
  // The lowest and highest 32-bit day numbers stand for minus infinity and infinity. A Double
  // field has no such dates, so they land on the ends of the supported calendar.
  EXPECT_EQ(Read<Double>(Unhex("80000000"), dtDate), kPgMinDateTime);
  EXPECT_EQ(Read<Double>(Unhex("7fffffff"), dtDate), 2958465.0);
  // Timestamps: infinities, pre-1900 times counting forward.
  EXPECT_EQ(Read<Double>(Unhex("7fffffffffffffff"), dtDateTime), kPgMaxDateTime);
  EXPECT_EQ(Read<Double>(Unhex("8000000000000000"), dtDateTime), kPgMinDateTime);
  // Six in the morning of 1899-12-29, in microseconds. As a date-time this is -1.25: the whole
  // part -1 is the day before 1899-12-30, and the fraction counts forward from midnight even
  // though the number is negative. Adding a quarter day to -1 would give -0.75, which is a
  // different moment.
  const Int64 m = static_cast<Int64>(TS::EncodeDateDays(1899, 12, 29)) * kPgTicksPerDay + 6 * 3600000000LL;
  TPgSQLNet net;
  net.WriteInt64(m);
  const std::string bytes(net.WriteBufferBytes().begin(), net.WriteBufferBytes().end());
  EXPECT_DOUBLE_EQ(Read<Double>(bytes, dtDateTime), -1.25);
  EXPECT_EQ(Read<TSQLTimeStamp>(bytes, dtSqlTimeStamp), (TSQLTimeStamp{1899, 12, 29, 6, 0, 0, 0}));
  EXPECT_EQ(HexOf(Written(Variant(-1.25), dtDateTime)), HexOf(bytes));
  // A time with a zone read into a plain time keeps the time as sent.
  EXPECT_DOUBLE_EQ(Read<Double>(Unhex("0000000a0eebb000"
                                      "ffff8f80"),
                                dtTime, dtPgTimeTZ),
                   0.5);
  // Floating-point date-times.
  s.IntegerDateTimes = false;
  // With IntegerDateTimes off, the eight bytes are a double holding seconds since 2000-01-01, so
  // infinity is the floating-point one rather than the largest integer.
  EXPECT_EQ(Read<Double>(Unhex("7ff0000000000000"), dtDateTime, 0, s), kPgMaxDateTime);
  EXPECT_DOUBLE_EQ(Read<Double>(Unhex("40e5180000000000"), dtDateTime, 0, s), 36526.5);  // 43200 seconds
  EXPECT_EQ(HexOf(Written(Variant(36526.5), dtDateTime, 0, s)), "40e5180000000000");
  // A timestamp object's infinity goes out as the largest integer.
  auto stamp = MakeOwned<TPgTimeStamp>();
  stamp->SetTicks(kPgInfinityTicks);
  EXPECT_EQ(HexOf(Written(TSharedObject::ToVariant(stamp.get()), dtPgTimeStamp)), "7fffffffffffffff");
  // The object is the same as above; the settings alone choose between the integer and the
  // floating-point infinity.
  EXPECT_EQ(HexOf(Written(TSharedObject::ToVariant(stamp.get()), dtPgTimeStamp, 0, s)), "7ff0000000000000");
}

TEST(PgBinaryValues, StringsBlobsAndJsonb) {
  // Fixed characters lose their trailing blanks when asked.
  char text[16];
  TPgMemoryProvider provider("ab  ");
  Integer size = 4;
  // size goes in as the number of bytes on the wire and comes back as the length stored: four in,
  // two out once the blanks are gone.
  TPgBinaryConverter::ReadValue(provider, size, {}, true, 0, dtAnsiText, text);
  EXPECT_EQ(size, 2);
  EXPECT_STREQ(text, "ab");
  // Korean text from a UTF-8 client encoding into 8-bit (code page 949) and UTF-16 buffers.
  const std::string utf8 = "\xed\x95\x9c\xea\xb8\x80";  // 한글
  TPgMemoryProvider korean(utf8, Encoding::UTF8());
  // The size must be set again before each read, since the call before left its own result in it.
  size = 6;
  TPgBinaryConverter::ReadValue(korean, size, {}, false, 0, dtAnsiText, text);
  // Six UTF-8 bytes become four in code page 949, two for each syllable.
  EXPECT_EQ(std::string(text, size), "\xc7\xd1\xb1\xdb");
  WideChar wide[8];
  // The first read consumed the bytes, so the provider is loaded again.
  korean.Reset(utf8);
  size = 6;
  TPgBinaryConverter::ReadValue(korean, size, {}, false, 0, dtWideText, wide);
  // For wide text the result counts UTF-16 units, not bytes.
  EXPECT_EQ(size, 2);
  EXPECT_EQ(WideString(wide, 2), u"한글");
  // jsonb: the version byte is skipped on reading and always written.
  auto blob = MakeOwned<TBlob>();
  // Object types are read through the address of a pointer to an existing object. The converter
  // fills that object, and blob remains its owner.
  TBlob* slot = blob.get();
  provider.Reset("\x01[1]");
  size = 4;
  TPgBinaryConverter::ReadValue(provider, size, {}, false, dtPgJsonb, dtMemo, &slot);
  EXPECT_EQ(blob->GetAsAnsiString(), "[1]");
  // Without the added byte the server would take the first character of the text as the version,
  // so "5" needs it as much as an array does. Leading blanks and empty text pass through
  // unchanged.
  for (const char* json : {"[1]", "5", "\"x\"", " [1]", ""})
    EXPECT_EQ(Written(Variant(json), dtMemo, dtPgJsonb), std::string("\x01") + json) << json;
  // Byte arrays and blobs as raw bytes.
  blob->SetAsAnsiString(std::string("a\0b", 3));
  EXPECT_EQ(Written(TSharedObject::ToVariant(blob.get()), dtBlob), std::string("a\0b", 3));
  // The sixteen bytes follow the order of the text. A copy of a GUID structure's memory on a
  // little-endian machine would have the first three fields reversed.
  EXPECT_EQ(Written(Variant("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"), dtGuid),
            Unhex("6f9619ff8b86d011b42d00c04fc964ff"));
}

TEST(PgBinaryValues, FaultsAreClearErrors) {
  // Only byte arrays are bytes: an array of integers or variants would send its memory.
  Variant integers = VarArrayCreate({0, 3}, varInteger);
  Variant variants = VarArrayCreate({0, 1}, varVariant);
  for (const Variant* array : {&integers, &variants}) {
    // Blob, memo and plain text are each tried, since an array must be refused whichever of these
    // types it is bound to.
    for (Word type : {dtBlob, dtMemo, dtAnsiText}) {
      EXPECT_EQ(RaisedMessage<EConvertError>([&] { Written(*array, type); }), "Cannot convert type") << type;
      if (type == dtAnsiText) continue;  // text rendering takes no arrays at all
      // The same refusal is checked on the quoted text path, so a value cannot slip through by
      // being sent as text instead of binary.
      TPgTextOptions quoted;
      quoted.Quote = true;
      EXPECT_EQ(RaisedMessage<EConvertError>([&] { TPgTextConverter::ValueToText(*array, type, quoted); }),
                "Cannot convert type")
          << type;
    }
  }
  EXPECT_EQ(Written(Null(), dtInt32), "null");
  // A float4 takes what fits it; an infinity stays one.
  EXPECT_NE(RaisedMessage<EConvertError>([] { Written(Variant(1e300), dtSingle); }), "<none>");
  // A float4 ends near 3.4e38. A finite value beyond that has to fail rather than turn into
  // infinity, and the check applies as well when the field is a double and only the server type is
  // single.
  EXPECT_NE(RaisedMessage<EConvertError>([] { Written(Variant(-1e39), dtDouble, dtPgSingle); }), "<none>");
  EXPECT_EQ(HexOf(Written(Variant(static_cast<Double>(INFINITY)), dtSingle)), "7f800000");
  EXPECT_EQ(HexOf(Written(Variant(3.0e38), dtDouble, dtPgSingle)), "7f61b1e6");
  // The value 5 is ignored: a cursor parameter always goes out as NULL.
  EXPECT_EQ(Written(Variant(5), dtCursor), "null");
  EXPECT_EQ(RaisedMessage<EConvertError>([] { Written(Variant(5), dtVariant); }),
            "Data type 34 has no binary form");
  EXPECT_EQ(RaisedMessage<EConvertError>([] { Written(Variant(70000), dtInt16); }),
            "Value 70000 is out of range for data type 8");
  // A large object is sent as its four-byte object number, which is unsigned, so -1 below is out
  // of range.
  EXPECT_EQ(HexOf(Written(Variant(77), dtPgLargeObject)), "0000004d");
  EXPECT_EQ(RaisedMessage<EConvertError>([] { Written(Variant(-1), dtPgLargeObject); }),
            "Value -1 is out of range for data type 108");
  // Plausible four-byte values are used here, so what is refused is the type and not the length.
  for (Word type : {dtPgLargeObject, dtObject, dtCursor})
    EXPECT_NE(RaisedMessage<EConvertError>([&] { Read<Int64>(Unhex("00000001"), type); }), "<none>") << type;
  // A damaged value is refused after all its bytes are taken.
  for (Word type : {dtInt16, dtDate, dtDateTime, dtTime, dtBoolean, dtSingle, dtCurrency})
    EXPECT_NE(RaisedMessage<EConvertError>([&] { Read<Int64>(Unhex("000102"), type); }), "<none>") << type;
  // Timestamps below the calendar and zones beyond a day (found by fuzzing).
  EXPECT_NE(RaisedMessage<EConvertError>([] { Read<Double>(Unhex("800000000000000a"), dtDateTime); }),
            "<none>");
  // The time part, 9 microseconds, is valid. The last four bytes are the zone, here -2^31 seconds.
  EXPECT_NE(RaisedMessage<EConvertError>([] {
              Read<Double>(Unhex("0000000000000009"
                                 "80000000"),
                           dtTime, dtPgTimeTZ);
            }),
            "<none>");
  // The header announces one group, but the value ends after its eight bytes; ten would be needed.
  EXPECT_EQ(RaisedMessage<EConvertError>([] { Read<Int64>(Unhex("0001000000000000"), dtBcd); }),
            "Invalid binary numeric value of 8 bytes");
  // The group is 2710 hex, or 10000, one more than the largest base-10000 digit.
  EXPECT_NE(RaisedMessage<EConvertError>([] { Read<Int64>(Unhex("00010000000000002710"), dtBcd); }),
            "<none>");
  // The third word, 1234, is none of the known sign codes.
  EXPECT_NE(RaisedMessage<EConvertError>([] { Read<Int64>(Unhex("00000000123400000"), dtBcd); }), "<none>");
}

TEST(PgBufferConverter, PairsAndOutputParameters) {
  Integer a, b;
  TPgBufferConverter::ParseIntPair(" 18 , 4 ", a, b);
  // Folding both numbers into one lets a single check cover them: 18 and 4 give 1804.
  EXPECT_EQ(a * 100 + b, 1804);
  TPgBufferConverter::ParseIntPair("7", a, b);
  // With no comma the second number is set to 0, replacing the 4 left from the call before.
  EXPECT_EQ(a * 100 + b, 700);
  EXPECT_THROW(TPgBufferConverter::ParseIntPair("x,1", a, b), EConvertError);
  EXPECT_TRUE(TPgBufferConverter::IsOutputParamTypeCompatible(dtMemo, dtAnsiText));
  EXPECT_FALSE(TPgBufferConverter::IsOutputParamTypeCompatible(dtBlob, dtAnsiText));
  // Compatibility is not the same as likeness: dtPgDate does not go with dtDate, though dtInt32
  // does.
  EXPECT_FALSE(TPgBufferConverter::IsOutputParamTypeCompatible(dtPgDate, dtDate));
  EXPECT_TRUE(TPgBufferConverter::IsOutputParamTypeCompatible(dtInt32, dtDate));
}

// ---- against the server ----

std::string OneValue(test::TTestProtocol& protocol, const String& sql) {
  // The final true asks for the result in binary form; calls that compare text pass false.
  return Row(protocol, sql, {}, {}, true)[0];
}

// Numeric values produced by the server read into each target, and written back.
TEST(PgServerBinary, NumericBothWays) {
  HALVOY_REQUIRE_PG();
  auto protocol = test::ConnectSuper();
  const char* values[] = {"0",
                          "1",
                          "-1",
                          "12345.6789",
                          "-0.0001",
                          "9999",
                          "10000",
                          "123456789012345678.1234",
                          "0.000000000000000000001",
                          "-9223372036854775808",
                          "1e100",
                          "3.14159265358979"};
  for (const char* v : values) {
    const String literal = String("'") + v + "'::numeric";
    const std::string bytes = OneValue(*protocol, "select " + literal);
    const TPgNumericView view =
        PgNumericView(reinterpret_cast<const Byte*>(bytes.data()), static_cast<Integer>(bytes.size()));
    // The exact check is on the text; the double comparison after it can only confirm the leading
    // digits.
    EXPECT_EQ(PgNumericToText(view), test::Scalar(*protocol, "select " + literal + "::text")) << v;
    EXPECT_DOUBLE_EQ(Read<Double>(bytes, dtDouble, dtPgNumeric), std::stod(v)) << v;
    // Our writer gives the server's own binary form, and the server reads back the value.
    EXPECT_EQ(HexOf(NumericBytes(v)), HexOf(bytes)) << v;
    // The third leg sends the value as a binary parameter, and the server's own cast to text shows
    // what it understood.
    const auto back = Row(*protocol, "select $1::text", {kPgOidNumeric}, {{Variant(v), dtPgNumeric}}, false);
    EXPECT_EQ(back[0], test::Scalar(*protocol, "select " + literal + "::text")) << v;
  }
  // NaN, infinities and a thousand digits.
  EXPECT_TRUE(std::isnan(Read<Double>(OneValue(*protocol, "select 'NaN'::numeric"), dtDouble, dtPgNumeric)));
  EXPECT_EQ(Read<Double>(OneValue(*protocol, "select '-Infinity'::numeric"), dtDouble, dtPgNumeric),
            -INFINITY);
  const std::string thousand = OneValue(*protocol, "select repeat('9', 1000)::numeric / 7");
  // The quotient is near 1.4e999, far beyond a double, so text is the way to compare it.
  EXPECT_EQ(PgNumericToText(PgNumericView(reinterpret_cast<const Byte*>(thousand.data()),
                                          static_cast<Integer>(thousand.size()))),
            test::Scalar(*protocol, "select (repeat('9', 1000)::numeric / 7)::text"));
  EXPECT_DOUBLE_EQ(
      Read<Double>(OneValue(*protocol, "select ('0.' || repeat('3', 998))::numeric"), dtDouble, dtPgNumeric),
      1.0 / 3);
  // 330 decimals leave room for 1e-320, a subnormal double that a careless scaling step would turn
  // into 0.
  EXPECT_DOUBLE_EQ(
      Read<Double>(OneValue(*protocol, "select 1e-320::numeric(400,330)"), dtDouble, dtPgNumeric), 1e-320);
  const std::string digits(1000, '8');
  EXPECT_EQ(Row(*protocol, "select $1::text", {kPgOidNumeric}, {{Variant(digits), dtPgNumeric}}, false)[0],
            digits);
  // dtBcd again scales by 10000, the same four decimals as the column.
  EXPECT_EQ(Read<Int64>(OneValue(*protocol, "select 123456789012::numeric(18,4)"), dtBcd), 1234567890120000);
}

TEST(PgServerBinary, ScalarsAndTimesBothWays) {
  HALVOY_REQUIRE_PG();
  auto protocol = test::ConnectSuper();
  // The server prints a timestamptz in the session's zone, so it is fixed here: 12:00 at +05:30 is
  // 06:30 UTC, printed as 15:30:00+09.
  test::Scalar(*protocol, "set timezone = 'Asia/Seoul'");
  // Written by the client, read back as text by the server.
  struct {
    // The bound types decide which bytes the client writes and oid tells the server how to decode
    // them, so the two must describe the same type in every row.
    TBound param;
    Integer oid;
    const char* text;
  } written[] = {
      {{Variant(-32768), dtInt16}, kPgOidInt2, "-32768"},
      {{Variant(2147483647), dtInt32}, kPgOidInt4, "2147483647"},
      {{Variant(-9223372036854775807LL), dtInt64}, kPgOidInt8, "-9223372036854775807"},
      {{Variant(0.1), dtDouble}, kPgOidFloat8, "0.1"},
      {{Variant(true), dtBoolean}, kPgOidBool, "true"},
      {{Variant("2024-02-29"), dtDate}, kPgOidDate, "2024-02-29"},
      {{Variant("0044-03-15 BC"), dtDate}, kPgOidDate, "0044-03-15 BC"},
      {{Variant("23:59:59.999"), dtTime}, kPgOidTime, "23:59:59.999"},
      {{Variant("2000-01-01 12:00:00+05:30"), dtDateTime, dtPgTimeStampTZ},
       kPgOidTimeStampTZ,
       "2000-01-01 15:30:00+09"},
      {{Variant("1899-12-29 06:00:00"), dtDateTime}, kPgOidTimeStamp, "1899-12-29 06:00:00"},
      {{Variant("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"), dtGuid},
       kPgOidUuid,
       "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
      {{Variant("{\"a\": [1, 2]}"), dtMemo, dtPgJsonb}, kPgOidJsonb, "{\"a\": [1, 2]}"},
      {{Variant("5"), dtMemo, dtPgJsonb}, kPgOidJsonb, "5"},
      {{Variant(Currency::FromScaled(123450)), dtCurrency}, kPgOidMoney, "$12.34"},
  };
  for (const auto& w : written) {
    const auto row = Row(*protocol, "select $1::text", {w.oid}, {w.param}, false);
    EXPECT_EQ(row[0], w.text) << w.text;
  }
  // Produced by the server, read by the client.
  EXPECT_EQ(Read<SmallInt>(OneValue(*protocol, "select (-5)::int2"), dtInt16), -5);
  // The value is two bytes on the wire, fffb, though the field is an Int64. It has to be read at
  // its own size and sign extended, or it would come out as 65531.
  EXPECT_EQ(Read<Int64>(OneValue(*protocol, "select (-5)::int2"), dtInt64), -5);
  EXPECT_EQ(Read<Word>(OneValue(*protocol, "select true"), dtBoolean), 1);
  EXPECT_FLOAT_EQ(Read<Single>(OneValue(*protocol, "select 3.14159274::float4"), dtSingle), 3.14159274f);
  // A float4 into a double field is the number its shortest decimal form says, never cut.
  EXPECT_EQ(Read<Double>(OneValue(*protocol, "select 3.14159274::float4"), dtDouble, dtPgSingle), 3.1415927);
  // Plain widening of a float4 would expose digits of its binary fraction. Equality here is exact,
  // so the value must pass through its shortest decimal form.
  EXPECT_EQ(Read<Double>(OneValue(*protocol, "select (-1.5e-7)::float4"), dtDouble, dtPgSingle), -1.5e-7);
  EXPECT_EQ(Read<Double>(OneValue(*protocol, "select '-infinity'::date"), dtDate), kPgMinDateTime);
  EXPECT_EQ(Read<Double>(OneValue(*protocol, "select 'infinity'::timestamp"), dtDateTime), kPgMaxDateTime);
  // PostgreSQL allows 24:00:00 as a time; it must be a full day and not wrap round to 0.
  EXPECT_DOUBLE_EQ(Read<Double>(OneValue(*protocol, "select '24:00:00'::time"), dtTime), 1.0);
  const Double leap =
      Read<Double>(OneValue(*protocol, "select '2024-02-29 13:14:15.678'::timestamp"), dtDateTime);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", leap), "2024-02-29 13:14:15.678");
  // A TSQLTimeStamp has no way to mark years BC, so the value is raised to the first day of year
  // 1.
  EXPECT_EQ(Read<TSQLTimeStamp>(OneValue(*protocol, "select '0001-01-01 BC'::timestamp"), dtSqlTimeStamp),
            (TSQLTimeStamp{1, 1, 1, 0, 0, 0, 0}));
  // Unlike the plain types above, the timestamp object keeps dates BC, as the formatted text below
  // shows.
  const auto stamp = MakeOwned<TPgTimeStamp>();
  TPgTimeStamp* slot = stamp.get();
  const std::string bc = OneValue(*protocol, "select '0044-03-15 12:00:00 BC'::timestamp");
  TPgMemoryProvider provider(bc);
  Integer size = static_cast<Integer>(bc.size());
  TPgBinaryConverter::ReadValue(provider, size, {}, false, 0, dtPgTimeStamp, &slot);
  EXPECT_EQ(TS::FormatDateTime(stamp->Days(), false, "YYYY-MM-DD HH:NN:SS", 0, stamp->Ticks(),
                               &PgWireFormatSettings()),
            "0044-03-15 12:00:00 BC");
  const std::string uuid = Row(*protocol, "select $1::uuid::text", {kPgOidUuid},
                               {{Variant("6f9619ff-8b86-d011-b42d-00c04fc964ff"), dtGuid}}, false)[0];
  EXPECT_EQ(uuid, "6f9619ff-8b86-d011-b42d-00c04fc964ff");
}

TEST(PgServerBinary, MoneyOfAKoreanLocaleServer) {
  HALVOY_REQUIRE_PG();
  auto protocol = test::ConnectSuper();
  // scripts/setup makes the ko_KR.UTF-8 locale; the server's money decimals as the connection learns them.
  test::Scalar(*protocol, "set lc_monetary = 'ko_KR.UTF-8'");
  TPgValueSettings won;
  // The cast to numeric carries the locale's money decimals as its scale, so the server itself
  // tells how many digits to use.
  won.MoneyFractionDigits = std::stoi(test::Scalar(*protocol, "select scale(1::money::numeric)"));
  EXPECT_EQ(won.MoneyFractionDigits, 0);
  // The server sends 1234 whole won. Under the two-digit setting the same bytes would read as
  // 12.34.
  EXPECT_DOUBLE_EQ(Read<Double>(OneValue(*protocol, "select 1234::money"), dtCurrency, 0, won), 1234);
  // The settings go to Row as well, because here the client writes the value: scaled 12340000 is
  // 1234 won, which two decimals would send as 123400.
  const auto row = Row(*protocol, "select $1::numeric", {kPgOidMoney},
                       {{Variant(Currency::FromScaled(12340000)), dtCurrency}}, false, won);
  EXPECT_EQ(row[0], "1234");
}

}  // namespace
}  // namespace halvoy

namespace halvoy {
namespace {

// The tests change the client's local zone with UseZone, which comes from the base class.
class PgServerZones : public test::ZoneSwitchTest {};

// Timestamps with a zone move between UTC on the wire and local time in the field, daylight
// saving included, both ways.
TEST_F(PgServerZones, TimestampsWithZoneAcrossDaylightSaving) {
  HALVOY_REQUIRE_PG();
  // Client and server are put in different zones so that a missing conversion shows up as a shift
  // of an hour or two.
  UseZone("Europe/Berlin");
  auto protocol = test::ConnectSuper();
  test::Scalar(*protocol, "set timezone = 'UTC'");
  // Berlin is two hours ahead of UTC in July and one in January. The last two rows lie on either
  // side of the change at 01:00 UTC on 28 March 2021: one hour of UTC moves local time from 01:30
  // to 03:30, since 02:30 does not exist that day.
  struct {
    const char* utc;
    const char* local;
  } cases[] = {{"2021-07-01 12:00:00", "2021-07-01 14:00:00"},
               {"2021-01-15 12:00:00", "2021-01-15 13:00:00"},
               {"2021-03-28 00:30:00", "2021-03-28 01:30:00"},
               {"2021-03-28 01:30:00", "2021-03-28 03:30:00"}};
  for (const auto& c : cases) {
    const std::string bytes =
        Row(*protocol, String("select timestamptz '") + c.utc + "+00'", {}, {}, true)[0];
    const Double local = Read<Double>(bytes, dtDateTime, dtPgTimeStampTZ);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", local), c.local) << c.utc;
    const auto stamp = MakeOwned<TPgTimeStamp>();
    TPgTimeStamp* slot = stamp.get();
    TPgMemoryProvider provider(bytes);
    Integer size = 8;
    // The same bytes read into a timestamp object must give the same local time as the Double
    // field, so both paths have to apply the offset.
    TPgBinaryConverter::ReadValue(provider, size, {}, false, dtPgTimeStampTZ, dtPgTimeStamp, &slot);
    EXPECT_EQ(TS::FormatDateTime(stamp->Days(), false, "YYYY-MM-DD HH:NN:SS", 0, stamp->Ticks(),
                                 &PgWireFormatSettings()),
              c.local);
    // Written back from the local value, the server sees the same instant.
    const auto back = Row(*protocol, "select $1::text", {kPgOidTimeStampTZ},
                          {{Variant(String(c.local)), dtDateTime, dtPgTimeStampTZ}}, false);
    // The local text names no zone, so the writer must find the offset for that date itself. The
    // "+00" comes from the session's UTC setting.
    EXPECT_EQ(back[0], String(c.utc) + "+00") << c.local;
  }
}

}  // namespace
}  // namespace halvoy
