// Digit counts of packed decimals and their re-packing.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Common/base/DalFunctions.h"
#include "platform/rtl/Bcd.h"
#include "tests/support/DateOracle.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

// A record holding exactly these digits, the last `places` of them decimals.
TBcd MakeBcd(const std::string& digits, int places, bool negative = false) {
  // The record must start zeroed because the loop ORs the digits in. Two digits share a byte, the
  // first in the high nibble, so "1235" packs as 0x12 0x35.
  TBcd bcd{};
  bcd.Precision = static_cast<Byte>(digits.size());
  bcd.SignSpecialPlaces = static_cast<Byte>((negative ? kBcdSignBit : 0) | places);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const Byte d = static_cast<Byte>(digits[i] - '0');
    bcd.Fraction[i / 2] |= i % 2 == 0 ? static_cast<Byte>(d << 4) : d;
  }
  return bcd;
}

// Reads Precision nibbles back as text and keeps leading and trailing zeros, so a target can be
// compared digit for digit. Precision must not exceed 64 here.
std::string DigitsOf(const TBcd& bcd) {
  std::string s;
  for (int i = 0; i < bcd.Precision; ++i) {
    const Byte b = bcd.Fraction[i / 2];
    s += static_cast<char>('0' + (i % 2 == 0 ? b >> 4 : b & 15));
  }
  return s;
}

TEST(BcdDigits, CountsTable) {
  const struct {
    const char* digits;
    int places;
    Integer significant, actualScale;
  } cases[] = {
      {"123400", 3, 4, 1},  // 123.400
      {"1235", 1, 4, 1},    // 123.5
      {"1230", 2, 3, 1},    // 12.30
      {"1200", 2, 2, 0},    // 12.00
      {"1200", 0, 2, 0},    // trailing zeros of the integer part are not counted
      {"0000", 2, 0, 0},    // zero
      {"", 0, 0, 0},        // no digits
      {"0012", 4, 2, 4},    // 0.0012
      {"12", 4, 2, 4},      // places beyond the digits: 0.0012 too
      {"000100", 3, 1, 1},  // 000.100
      {"0001005", 4, 4, 4}, {"9999999999999999999999999999999999999999999999999999999999999999", 63, 64, 63},
  };
  for (const auto& c : cases) {
    const TBcd bcd = MakeBcd(c.digits, c.places);
    EXPECT_EQ(BcdSignificantDigits(bcd), c.significant) << c.digits << "/" << c.places;
    EXPECT_EQ(BcdActualScale(bcd), c.actualScale) << c.digits << "/" << c.places;
    // A value is integral when no decimal is non-zero, whatever its places say: 12.00 has two
    // places and still counts.
    EXPECT_EQ(BcdIsIntegral(bcd), c.actualScale == 0) << c.digits << "/" << c.places;
    // The sign bit shares a byte with the places, so a negative copy shows that the scale is read
    // without it.
    EXPECT_EQ(BcdActualScale(MakeBcd(c.digits, c.places, true)), c.actualScale) << "negative " << c.digits;
  }
}

TEST(BcdDigits, PrecisionAboveTheRecordIsReadAsItsDigits) {
  // With 64 ones, a digit dropped or added while counting would change the result.
  TBcd bcd = MakeBcd(std::string(64, '1'), 2);
  bcd.Precision = 200;  // never read past the 32 digit bytes
  EXPECT_EQ(BcdSignificantDigits(bcd), 64);
  EXPECT_EQ(BcdActualScale(bcd), 2);
}

struct NormalizeCase {
  const char* digits;
  int places;
  Word precision, scale;
  const char* expected;  // the target's digits
  bool exact;
};

TEST(BcdDigits, NormalizeBcdTable) {
  const NormalizeCase cases[] = {
      {"12345", 3, 4, 2, "1234", false},  // 12.345 -> 12.34, a digit cut
      {"12300", 3, 3, 1, "123", true},    // 12.300 -> 12.3
      {"123", 0, 2, 0, "23", false},      // 123 -> 23, cut from the front
      {"123", 0, 6, 2, "012300", true},   // widened: missing digits are zeros
      {"0023", 0, 2, 0, "23", true},      // cut leading zeros lose nothing
      {"5", 0, 1, 0, "5", true},         {"12345", 3, 5, 0, "00012", false},
  };
  for (const auto& c : cases) {
    TBcd target{};
    // The fill makes stale bytes visible: a nibble that NormalizeBcd left unwritten would still
    // hold A or B and fail the zero check below.
    std::memset(&target, 0xAB, sizeof target);
    // The source is negative in each case, so the sign has to survive. 12.345 taken to precision 5
    // and scale 0 keeps the integer part, padded to 00012, and gives false because 345 is lost.
    const bool exact = NormalizeBcd(MakeBcd(c.digits, c.places, true), target, c.precision, c.scale);
    EXPECT_EQ(exact, c.exact) << c.digits;
    EXPECT_EQ(target.Precision, c.precision);
    EXPECT_EQ(target.SignSpecialPlaces, kBcdSignBit | c.scale) << "sign and the new scale";
    EXPECT_EQ(DigitsOf(target), c.expected) << c.digits;
    // Every nibble after the last digit is zero.
    for (int i = c.precision; i < 64; ++i)
      EXPECT_EQ(i % 2 == 0 ? target.Fraction[i / 2] >> 4 : target.Fraction[i / 2] & 15, 0)
          << c.digits << " nibble " << i;
  }
}

TEST(BcdDigits, NormalizeBcdAbove64DigitsLeavesTheTarget) {
  TBcd target = MakeBcd("42", 1);
  // The whole record is kept for a byte comparison, so a refused precision of 65 may not change
  // even the sign or the unused digits.
  const TBcd before = target;
  EXPECT_FALSE(NormalizeBcd(MakeBcd("12345", 2), target, 65, 2));
  EXPECT_EQ(std::memcmp(&target, &before, sizeof target), 0);
}

// PostgreSQL's min_scale is the number of decimals up to the last non-zero one.
TEST(BcdDigits, ActualScaleAgreesWithPostgresql) {
  HALVOY_REQUIRE_PG();
  // The fixed seed gives the same 300 values in each run, so a failure can be repeated.
  std::mt19937 random(4242);
  std::vector<std::pair<std::string, int>> values;
  std::string list;
  for (int i = 0; i < 300; ++i) {
    const int length = 1 + static_cast<int>(random() % 30);
    // Places run from 0 up to the full length, so values without decimals and values without an
    // integer part both occur.
    const int places = static_cast<int>(random() % (length + 1));
    std::string digits;
    // A digit is zero about 40 percent of the time (1/3 + 2/3 * 1/10), which makes the trailing
    // zeros that this test needs common.
    for (int k = 0; k < length; ++k)
      digits += static_cast<char>('0' + (random() % 3 == 0 ? 0 : random() % 10));
    values.emplace_back(digits, places);
    const std::string text = digits.substr(0, length - places) + "." + digits.substr(length - places);
    // The 0 put before the text gives a value such as .12 an integer digit. The index i goes along
    // so that ORDER BY returns the rows in the order of values.
    list += (list.empty() ? "" : ",") + std::string("(") + std::to_string(i) + ",'0" + text + "'::numeric)";
  }
  const auto rows = test::PsqlRows("SELECT i, min_scale(v) FROM (VALUES " + list + ") AS t(i, v) ORDER BY i");
  ASSERT_EQ(rows.size(), values.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TBcd bcd = MakeBcd(values[i].first, values[i].second);
    EXPECT_EQ(BcdActualScale(bcd), std::stoi(rows[i][1])) << values[i].first << "/" << values[i].second;
    EXPECT_EQ(BcdIsIntegral(bcd), rows[i][1] == "0");
  }
}

}  // namespace
}  // namespace halvoy
