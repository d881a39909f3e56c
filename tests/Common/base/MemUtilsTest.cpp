// Checked timestamps, buffers, trimming, UTF-16 comparison, hexadecimal text and checked dates.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "Common/base/MemUtils.h"
#include "platform/rtl/VarUtils.h"
#include "platform/rtl/Variant.h"
#include "tests/support/DateOracle.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// A heap copy of exactly the given units, so the sanitizer sees any access outside them.
template <class Char>
std::unique_ptr<Char[]> Exact(const std::basic_string<Char>& s) {
  // An empty string still gets one unit, left unset. No terminator is added, so a routine that
  // relies on one reads outside the block.
  std::unique_ptr<Char[]> p(new Char[s.empty() ? 1 : s.size()]);
  std::copy(s.begin(), s.end(), p.get());
  return p;
}

// Converts unit by unit without a code page: where char is signed, "\xC7" becomes 0xFFC7. That is
// enough for the trimming cases, which need only the same length and the same blanks and zeros.
WideString Widen(const std::string& ascii) { return WideString(ascii.begin(), ascii.end()); }

TEST(MemUtils, TimeStampToDateTimeChecked) {
  // The pair is milliseconds of the day, then the day number, with 693594 standing for 1899-12-30:
  // 43200000 / 86400000 gives 0.5.
  EXPECT_EQ(TimeStampToDateTimeChecked({43200000, 693594}), 0.5);
  // One day earlier is -1, and below zero the time is subtracted: -1 - 0.25 = -1.25.
  EXPECT_EQ(TimeStampToDateTimeChecked({21600000, 693593}), -1.25);
  EXPECT_EQ(TimeStampToDateTimeChecked({0, 1}), -693593.0);
  // Day 0 is refused although its time is valid. The message puts the day before the milliseconds,
  // the reverse of the initializer.
  EXPECT_EQ(RaisedMessage<EConvertError>([] {
              TimeStampToDateTimeChecked({43200000, 0});
            }),
            "'0.43200000' is not a valid timestamp");
  EXPECT_EQ(RaisedMessage<EConvertError>([] {
              TimeStampToDateTimeChecked({-1, 5});
            }),
            "'5.-1' is not a valid timestamp");
}

Variant ByteArray(const std::string& bytes) {
  // An empty string gives the bounds 0..-1, an array without elements, and the copy below is then
  // skipped.
  Variant v = VarArrayCreate({0, static_cast<Integer>(bytes.size()) - 1}, varByte);
  if (!bytes.empty()) {
    std::memcpy(VarArrayLock(v), bytes.data(), bytes.size());
    VarArrayUnlock(v);
  }
  return v;
}

TEST(MemUtils, VarEqualTable) {
  // Declared ahead of the table because its last row only refers to this array, which must stay
  // alive while the rows are compared.
  Variant shared = ByteArray("\x01\x02");
  const struct {
    const char* what;
    Variant a, b;
    bool equal;
  } cases[] = {
      {"empty string and unassigned", String(), Unassigned(), false},
      {"two nulls", Null(), Null(), true},
      {"8-bit and UTF-16 'abc'", String("abc"), WideString(u"abc"), true},
      {"UTF-16 compares exactly", WideString(u"abc"), String("ABC"), false},
      {"Korean through the code page", String("\xC7\xD1"), WideString(u"\uD55C"), true},  // 한
      {"two UTF-16 strings", WideString(u"x"), WideString(u"x"), true},
      {"empty strings of both kinds", String(), WideString(), true},
      {"two empty strings", String(), String(), true},
      {"null and zero", Null(), 0, false},
      {"null and unassigned", Null(), Unassigned(), false},
      {"empty string and zero", String(), 0, false},
      {"two unassigned", Unassigned(), Unassigned(), true},
      {"integer and double", 1, 1.0, true},
      {"different numbers", 1, 2, false},
      {"numeric text and number", String("5"), 5, true},
      {"same bytes", ByteArray("\x01\x02\x03"), ByteArray("\x01\x02\x03"), true},
      {"different bytes", ByteArray("\x01\x02\x03"), ByteArray("\x01\x02\x04"), false},
      {"different counts", ByteArray("\x01\x02\x03"), ByteArray("\x01\x02"), false},
      {"two empty byte arrays", ByteArray(""), ByteArray(""), true},
      {"byte array and text", ByteArray("abc"), String("abc"), false},
      {"byte array and null", ByteArray("abc"), Null(), false},
      {"byte array and a reference to the same", VarArrayRef(shared), ByteArray("\x01\x02"), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VarEqual(c.a, c.b), c.equal) << c.what;
    // Equality must not depend on which side is converted, so each row also runs with its operands
    // exchanged.
    EXPECT_EQ(VarEqual(c.b, c.a), c.equal) << c.what << " (swapped)";
  }
  // Text that is no number raises instead of comparing unequal, whereas "5" in the table converts
  // and equals 5.
  EXPECT_THROW(VarEqual(String("abc"), 5), EVariantError);
}

TEST(MemUtils, BuffersAndHandles) {
  char overlap[] = "abcdefgh";
  // The source comes first, then the destination. The ranges overlap: copying byte by byte from
  // the front would reread bytes already written and give "abababah".
  CopyBuffer(overlap, overlap + 2, 5);
  EXPECT_STREQ(overlap, "ababcdeh");
  // The opposite overlap, where copying from the back would spoil the source.
  CopyBuffer(overlap + 2, overlap, 5);
  EXPECT_STREQ(overlap, "abcdedeh");
  CopyBuffer(nullptr, nullptr, 0);
  FillBuffer(overlap, 3, 'z');
  EXPECT_STREQ(overlap, "zzzdedeh");
  // Taken as an unsigned size, -1 would run far past the array.
  FillBuffer(overlap, -1, 'y');
  EXPECT_EQ(BufferToBytes("\x01\x02\xFF", 3), (TBytes{1, 2, 255}));
  // A null buffer gives an empty result even with a positive count.
  EXPECT_TRUE(BufferToBytes(nullptr, 5).empty());
  EXPECT_TRUE(BufferToBytes("x", 0).empty());

  TObject object;
  void* handle = AllocObjectHandle(&object);
  EXPECT_EQ(ObjectFromHandle(handle), &object);
  FreeObjectHandle(handle);
  // Counts UTF-16 units, not bytes: two Korean syllables and "!" make 3.
  EXPECT_EQ(WideStrLength(u"\uD55C\uAE00!"), 3);
  EXPECT_EQ(WideStrLength(u""), 0);
  EXPECT_EQ(WideStrLength(nullptr), 0);
}

struct TrimCase {
  std::string buffer;
  // Units left once trailing blanks and zeros are dropped; also the index where a terminator is
  // expected if anything was dropped.
  Integer trimmed;
};

// Shared by the 8-bit and the wide test. Texts with embedded zeros carry an explicit length, as a
// plain literal would end at the first zero. Only the tail is trimmed, so the zero inside "A\0B"
// and the blank inside "A B " stay.
const TrimCase kTrimCases[] = {
    {"AB  ", 2},
    {std::string("AB\0\0", 4), 2},
    {"AB", 2},
    {"    ", 0},
    {"A B ", 3},
    {std::string(" \0 \0", 4), 0},
    {"", 0},
    {"\xC7\xD1 ", 2},  // 한
    {std::string("A\0B", 3), 3},
};

TEST(MemUtils, RightTrim8Bit) {
  for (const TrimCase& c : kTrimCases) {
    const auto length = static_cast<Integer>(c.buffer.size());
    const auto buffer = Exact(c.buffer);
    EXPECT_EQ(RightTrimBuffer(buffer.get(), length), c.trimmed) << testing::PrintToString(c.buffer);
    // "AB  " shrinks to 2 and gets its terminator at index 2. With nothing trimmed there is no
    // room for one: index length lies outside the exact copy, so neither the routine nor this
    // check may touch it.
    if (c.trimmed < length) {
      EXPECT_EQ(buffer[c.trimmed], '\0');
    }
    EXPECT_EQ(std::string(buffer.get(), c.trimmed), c.buffer.substr(0, c.trimmed));
    // Reads the untouched table text, since the call above may have changed the copy.
    EXPECT_EQ(RightTrimToString(c.buffer.data(), length), c.buffer.substr(0, c.trimmed));
  }
  // A length of -1 means the text runs to its terminator.
  EXPECT_EQ(RightTrimToString("AB  ", -1), "AB");
  EXPECT_EQ(RightTrimToString("    ", -1), "");
  EXPECT_EQ(RightTrimToString(nullptr, -1), "");
}

TEST(MemUtils, RightTrimWide) {
  for (const TrimCase& c : kTrimCases) {
    const WideString text = Widen(c.buffer);
    const auto length = static_cast<Integer>(text.size());
    const auto buffer = Exact(text);
    EXPECT_EQ(RightTrimWideBuffer(buffer.get(), length), c.trimmed) << testing::PrintToString(c.buffer);
    if (c.trimmed < length) {
      EXPECT_EQ(buffer[c.trimmed], u'\0');
    }
    EXPECT_EQ(RightTrimToWideString(text.data(), length), text.substr(0, c.trimmed));
  }
  EXPECT_EQ(RightTrimToWideString(u"\uD55C  ", -1), u"\uD55C");
  // Only the unit 32 is a blank: an ideographic space stays.
  EXPECT_EQ(RightTrimToWideString(u"a\u3000", -1), u"a\u3000");
}

TEST(MemUtils, WideComparisons) {
  // The result is exactly -1, 0 or 1, not just a value with the right sign.
  EXPECT_EQ(WideCompareStrings(u"abc", u"abd"), -1);
  EXPECT_EQ(WideCompareStrings(u"abd", u"abc"), 1);
  EXPECT_EQ(WideCompareStrings(u"abc", u"abc"), 0);
  // Plain unit order would give 1 here, as "a" is 97 and "A" is 65; the comparison follows
  // language rules instead.
  EXPECT_EQ(WideCompareStrings(u"a", u"A"), -1);  // lower case first
  EXPECT_EQ(WideCompareTexts(u"a", u"A"), 0);
  EXPECT_EQ(WideCompareTexts(u"ABC", u"abd"), -1);
  EXPECT_EQ(WideCompareStrings(u"\uAC00", u"\uB098"), -1);  // 가 < 나
  // Null counts as an empty text.
  EXPECT_EQ(WideCompareStrings(nullptr, u""), 0);
  // The differing fourth units lie past the limit of 3; the next line lets them in.
  EXPECT_EQ(WideCompareStrLen(u"abcX", u"abcY", 3), 0);
  EXPECT_EQ(WideCompareStrLen(u"abcX", u"abcY", 4), -1);
  EXPECT_EQ(WideCompareTextLen(u"ABCx", u"abcY", 3), 0);
  EXPECT_EQ(WideCompareTextLen(u"ABCx", u"abcY", 4), -1);
  // The first text ends before the limit, and a prefix sorts ahead of the longer text.
  EXPECT_EQ(WideCompareStrLen(u"ab", u"abc", 3), -1);
  // A zero unit ends a text inside n.
  const WideChar a[] = {u'a', u'b', 0, u'z'}, b[] = {u'a', u'b', 0, u'y'};
  // Comparing past the zero would reach "z" against "y" and give 1.
  EXPECT_EQ(WideCompareStrLen(a, b, 4), 0);
}

TEST(MemUtils, BinToHexEveryByte) {
  Byte bytes[256];
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<Byte>(i);
  // Two digits for each of the 256 bytes fill both arrays exactly, so a terminator written by the
  // conversion would overrun them.
  char text[512];
  WideChar wide[512];
  BinToHexA(bytes, text, 256);
  BinToHexW(bytes, wide, 256);
  for (int i = 0; i < 256; ++i) {
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02X", i);
    EXPECT_EQ(std::string(text + 2 * i, 2), expected);
    EXPECT_EQ(wide[2 * i], expected[0]);
    EXPECT_EQ(wide[2 * i + 1], expected[1]);
  }
  Byte back[256];
  // The count is in bytes produced, not digits read: 256 here consumes 512 characters.
  EXPECT_EQ(HexToBinA(text, back, 256), 256);
  EXPECT_EQ(std::memcmp(back, bytes, 256), 0);
  EXPECT_EQ(HexToBinW(wide, back, 256), 256);
  EXPECT_EQ(std::memcmp(back, bytes, 256), 0);
}

TEST(MemUtils, HexToBinTable) {
  // Conversion stops at the first character outside "0".."f" and returns the number of whole bytes
  // made. A character inside that range that is no digit counts as 0, so "1:" gives 0x10, while
  // "a/" stops in its first pair and gives nothing.
  const struct {
    std::string text;  // zero-terminated when the count runs past it
    Integer count;
    Integer converted;
    std::string bytes;
  } cases[] = {
      {"0aFF", 2, 2, "\x0A\xFF"},
      {"0G", 1, 1, std::string(1, '\0')},  // inside "0".."f" but no digit: 0
      {"0g", 1, 0, ""},                    // "g" is past "f"
      {"1:", 1, 1, "\x10"},
      {"_a", 1, 1, "\x0A"},
      {"a/", 1, 0, ""},                         // "/" is below "0"
      {std::string("abc\0", 4), 2, 1, "\xAB"},  // odd digits: the terminator ends the second pair
      {std::string("\0", 1), 3, 0, ""},
      {"12345678", 3, 3, "\x12\x34\x56"},
  };
  for (const auto& c : cases) {
    // Without spare units, the copy shows that the routine reads no further than it needs: the
    // lone zero unit must stop it before the second half of the pair is read.
    const auto text = Exact(c.text);
    Byte out[8] = {};
    EXPECT_EQ(HexToBinA(text.get(), out, c.count), c.converted) << c.text;
    // Only the converted bytes are compared; what follows them in the output is left open.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), c.converted), c.bytes) << c.text;
    const WideString wide = Widen(c.text);
    const auto wtext = Exact(wide);
    Byte wout[8] = {};
    EXPECT_EQ(HexToBinW(wtext.get(), wout, c.count), c.converted) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(wout), c.converted), c.bytes) << c.text;
  }
  // The wide form reads the low byte only: U+0130 passes for "0", U+0167 does not.
  const WideChar odd[] = {0x0130, u'A', 0x0167, u'1'};
  Byte out[2] = {};
  // U+0130 has the low byte 0x30, which is "0", so the first pair gives 0x0A. U+0167 has 0x67,
  // which is "g", and stops the second pair.
  EXPECT_EQ(HexToBinW(odd, out, 2), 1);
  EXPECT_EQ(out[0], 0x0A);
}

TEST(MemUtils, TryEncodeTable) {
  TDateTime v = 0;
  EXPECT_TRUE(TryEncodeDateParts(2024, 2, 29, v));
  // Days since 1899-12-30, the zero of the date-time scale.
  EXPECT_EQ(v, 45351);
  EXPECT_FALSE(TryEncodeDateParts(2023, 2, 29, v));
  EXPECT_FALSE(TryEncodeDateParts(0, 1, 1, v));
  EXPECT_FALSE(TryEncodeDateParts(10000, 1, 1, v));
  EXPECT_FALSE(TryEncodeDateParts(65536 + 2024, 1, 1, v));  // never taken modulo a word
  EXPECT_FALSE(TryEncodeDateParts(2024, 13, 1, v));
  EXPECT_FALSE(TryEncodeDateParts(2024, 1, -1, v));
  EXPECT_TRUE(TryEncodeTimeParts(23, 59, 59, 999, v));
  // The last millisecond of a day, 86399999 of 86400000, must stay below 1.
  EXPECT_NEAR(v, (86400000.0 - 1) / 86400000, 1e-15);
  EXPECT_FALSE(TryEncodeTimeParts(24, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeTimeParts(0, 60, 0, 0, v));
  EXPECT_FALSE(TryEncodeTimeParts(0, 0, 60, 0, v));
  EXPECT_FALSE(TryEncodeTimeParts(0, 0, 0, 1000, v));
  EXPECT_FALSE(TryEncodeTimeParts(-1, 0, 0, 0, v));
  // Cut to 16 bits, this hour would be 0 and pass.
  EXPECT_FALSE(TryEncodeTimeParts(65536, 0, 0, 0, v));
  EXPECT_TRUE(TryEncodeDateTimeParts(1899, 12, 29, 6, 0, 0, 0, v));
  // 1899-12-29 is day -1, and the quarter day for 06:00 is subtracted from it, not added.
  EXPECT_EQ(v, -1.25);
  EXPECT_TRUE(TryEncodeDateTimeParts(1899, 12, 30, 12, 0, 0, 0, v));
  EXPECT_EQ(v, 0.5);
  EXPECT_FALSE(TryEncodeDateTimeParts(2023, 2, 29, 0, 0, 0, 0, v));
  // Hour 24 is refused, not carried into the next day.
  EXPECT_FALSE(TryEncodeDateTimeParts(2023, 2, 28, 24, 0, 0, 0, v));
}

// Every existing day of years around the leap rules, as PostgreSQL's calendar has them; every
// other day number 0..32 of months 0..13 must be refused.
TEST(MemUtils, TryEncodeDatePartsAgreesWithPostgresql) {
  HALVOY_REQUIRE_PG();
  // Covers both ends of the accepted range, century years without a leap day (100, 1700, 1900,
  // 2100), centuries with one (400, 1600, 2000) and ordinary leap years. 1899 holds day 0, so
  // negative and positive day numbers both occur.
  const int years[] = {1, 4, 100, 400, 1600, 1700, 1899, 1900, 2000, 2023, 2024, 2100, 9996, 9999};
  std::string sql;
  for (const int y : years) {
    char range[160];
    std::snprintf(
        range, sizeof range,
        "%sSELECT d FROM generate_series(DATE '%04d-01-01', DATE '%04d-12-31', INTERVAL '1 day') AS d",
        sql.empty() ? "" : " UNION ALL ", y, y);
    sql += range;
  }
  // Subtracting two dates gives whole days, here from the same zero as the date-time, so the
  // fourth column compares directly with the encoded value.
  const auto rows = test::PsqlRows(
      "SELECT extract(year FROM d)::int, extract(month FROM d)::int, extract(day FROM d)::int, "
      "d::date - DATE '1899-12-30' FROM (" +
      sql + ") AS t");
  std::set<std::tuple<int, int, int>> existing;
  for (const auto& r : rows) {
    const int y = std::stoi(r[0]), m = std::stoi(r[1]), d = std::stoi(r[2]);
    existing.emplace(y, m, d);
    TDateTime v = 0;
    ASSERT_TRUE(TryEncodeDateParts(y, m, d, v)) << y << "-" << m << "-" << d;
    ASSERT_EQ(v, std::stoi(r[3])) << y << "-" << m << "-" << d;
  }
  // Fourteen years hold at least 14 * 365 = 5110 days. A shortened answer from the server would
  // otherwise make the grid below expect real days to be refused.
  ASSERT_GT(existing.size(), 5000u);
  for (const int y : years)
    for (int m = 0; m <= 13; ++m)
      for (int d = 0; d <= 32; ++d) {
        TDateTime v = 0;
        // The set decides for each triple: 2000-02-29 is in it and must encode, 1900-02-29 is not
        // and must be refused.
        EXPECT_EQ(TryEncodeDateParts(y, m, d, v), existing.count({y, m, d}) == 1)
            << y << "-" << m << "-" << d;
      }
}

// make_time's seconds since midnight over a grid of valid parts.
TEST(MemUtils, TryEncodeTimePartsAgreesWithPostgresql) {
  HALVOY_REQUIRE_PG();
  const auto rows = test::PsqlRows(
      "SELECT h, mi, s, ms, (extract(epoch FROM make_time(h, mi, s + ms / 1000.0)) * 1000)::bigint "
      "FROM generate_series(0, 23, 5) h, generate_series(0, 59, 13) mi, generate_series(0, 59, 29) s, "
      "unnest(ARRAY[0, 1, 500, 999]) ms");
  // With no rows the loop would check nothing and the test would still pass.
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) {
    TDateTime v = 0;
    ASSERT_TRUE(TryEncodeTimeParts(std::stoi(r[0]), std::stoi(r[1]), std::stoi(r[2]), std::stoi(r[3]), v));
    // Both sides are milliseconds since midnight: 05:13:29.500 is 18809500. The value is a binary
    // fraction of a day, so the product may be off by rounding, far less than one millisecond.
    EXPECT_NEAR(v * 86400000, std::stod(r[4]), 1e-6) << r[0] << ":" << r[1] << ":" << r[2] << "." << r[3];
  }
}

}  // namespace
}  // namespace halvoy
