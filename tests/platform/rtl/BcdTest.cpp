/*
 * Checks the packed decimal record TBcd: its byte layout, text in both directions, comparison,
 * fitting to a precision and scale, and conversion to and from integers, doubles and Currency.
 * Small tables fix the edge cases by hand, while the BcdOracle tests send generated numbers to
 * Python's decimal module or to PostgreSQL and compare the answers. Those tests build their
 * requests in one loop and check them in a second, so both loops must visit the same values in the
 * same order. Many cases also check that a failed call leaves its target as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/Bcd.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/platform/rtl/DecimalOracle.h"
#include "tests/support/DateOracle.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::PsqlRows;
using test::RaisedMessage;
using test::RunPython;

// Decimal texts for the oracle runs: up to 64 digits, scales 0..63, signs, leading zeros,
// zeros with a scale, and the extremes.
std::vector<std::string> SampleTexts(std::size_t count, unsigned seed) {
  // The seed is fixed, but the distributions may give other numbers with another standard library.
  // Expected values must therefore come from the oracle, not from a stored list.
  std::mt19937_64 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + pick(0, 9));
    return s;
  };
  // The fixed extremes come first and are returned even when count is smaller than their number.
  // The single 1 after 62 zeros uses the largest scale, 63.
  std::vector<std::string> out = {"0",
                                  "-0.00",
                                  "0.000",
                                  std::string(64, '9'),
                                  "-" + std::string(64, '9'),
                                  "0." + std::string(62, '0') + "1",
                                  "1." + std::string(63, '0'),
                                  "-9223372036854775808",
                                  "922337203685477.58075",
                                  "0.00005",
                                  "-2.5"};
  while (out.size() < count) {
    // One text in five gets a long fraction of 32 to 63 digits, the others 0 to 31. The integer
    // part then takes at most what is left of 64, so with scale 63 it has one digit at most. The
    // "0" or "00" put in front later does not count, since leading zeros are not stored.
    int scale = pick(0, 4) == 0 ? pick(32, 63) : pick(0, 31);
    int integer = pick(0, 64 - scale);
    if (pick(0, 3) == 0) integer = std::min(integer, 3);  // many small magnitudes
    std::string text = pick(0, 1) ? "-" : "";
    if (pick(0, 5) == 0) text += "00";
    std::string whole = digits(integer);
    // A leading zero is replaced in two of three cases; the rest keep it, so that the parser also
    // meets zeros inside the drawn digits.
    if (!whole.empty() && pick(0, 2) != 0 && whole[0] == '0') whole[0] = '1';
    text += whole.empty() ? "0" : whole;
    if (scale > 0) {
      std::string fraction = digits(scale);
      // One fraction in five gets a zero tail: 12345 becomes 12000. Such texts tell the stored
      // scale, which keeps the zeros, from the shown text, which drops them.
      if (pick(0, 4) == 0)
        fraction.replace(fraction.size() / 2, std::string::npos, fraction.size() - fraction.size() / 2, '0');
      text += "." + fraction;
    }
    out.push_back(text);
  }
  return out;
}

// The oracle's answers, one line per request: python's decimal module at 200 digits.
const char* kBcdOracle = R"PY(
import sys
from decimal import Decimal, getcontext, ROUND_DOWN, ROUND_HALF_EVEN, ROUND_HALF_UP
getcontext().prec = 200
def canon(d):
    if d == 0: return "0"
    return "{:f}".format(d.normalize())
for line in sys.stdin:
    f = line.split()
    op, a = f[0], f[1]
    if op == "str":
        print(canon(Decimal(a)))
    elif op == "cmp":
        x, y = Decimal(a), Decimal(f[2])
        print((x > y) - (x < y))
    elif op == "norm":
        x, prec, places = Decimal(a), int(f[2]), int(f[3])
        t = x.quantize(Decimal(1).scaleb(-places), rounding=ROUND_DOWN)
        r = abs(t) % (Decimal(10) ** (prec - places))
        print(canon(r.copy_sign(x)), int(r == abs(x)))
    elif op == "dbl":
        print(repr(float(Decimal(a))))
    elif op == "curr":
        q = Decimal(a).quantize(Decimal("0.0001"), rounding=ROUND_HALF_EVEN)
        s = int(q.scaleb(4))
        print(s if abs(s) <= 2**63 - 1 else "range")
    elif op == "int":
        q = Decimal(a).quantize(Decimal(1), rounding=ROUND_DOWN if f[2] == "trunc" else ROUND_HALF_EVEN)
        print(int(q) if -2**63 <= q <= 2**63 - 1 else "overflow")
    elif op == "fromdbl":
        # 18 significant digits, then 15 rounded half up, as the general float text has them
        d = Decimal("%.17e" % float(a))
        d = d.quantize(Decimal(1).scaleb(d.adjusted() - 14), rounding=ROUND_HALF_UP) if d else d
        if d.as_tuple().exponent < -63:
            d = d.quantize(Decimal(1).scaleb(-63), rounding=ROUND_HALF_EVEN)
        print(canon(d))
)PY";

// Passes the default settings explicitly, so the result does not depend on a decimal separator
// that a test has put into FormatSettings().
std::string Canonical(const TBcd& bcd) { return BcdToStr(bcd, DefaultFormatSettings()); }

using BcdTextTest = test::SettingsRestoringTest;

// The digits of -12.345 are packed two to a byte, 12 34 50, with a zero nibble as filling. The
// second field joins the sign bit 0x80 and the 3 decimal places into 0x83. Comparing the full 32
// bytes also requires the unused ones to be zero.
TEST(BcdRecord, IsThePacked34ByteRecordWithHighNibbleFirst) {
  TBcd b = StrToBcd("-12.345");
  EXPECT_EQ(b.Precision, 5);
  EXPECT_EQ(b.SignSpecialPlaces, 0x80 | 3);
  const Byte expected[32] = {0x12, 0x34, 0x50};
  EXPECT_EQ(std::memcmp(b.Fraction, expected, 32), 0);

  TBcd zero = NullBcd;
  EXPECT_EQ(Canonical(zero), "0");
  EXPECT_EQ(BcdCompare(zero, StrToBcd("0.000")), 0);
}

// precision and places are what the record stores, not what is shown: "12.30" keeps 4 digits and 2
// places although it is shown as 12.3.
struct TextCase {
  const char* text;
  int precision;
  int places;
  const char* shown;
};

TEST_F(BcdTextTest, TextGivesDigitsPlacesAndCanonicalText) {
  const std::string nines64(64, '9');
  const std::string oneAnd63Zeros = "1." + std::string(63, '0');
  // Zeros before the point are not stored, but zeros right after it are, so "0.05" has precision
  // 2. A plain zero still takes one digit.
  const TextCase cases[] = {
      {"0", 1, 0, "0"},
      {"007", 1, 0, "7"},
      {"12.30", 4, 2, "12.3"},
      {".5", 1, 1, "0.5"},
      {"5.", 1, 0, "5"},
      {"-0.00", 2, 2, "0"},
      {"+1", 1, 0, "1"},
      {"  42  ", 2, 0, "42"},
      {"0.05", 2, 2, "0.05"},
      {"-1200", 4, 0, "-1200"},
      {nines64.c_str(), 64, 0, nines64.c_str()},
      {oneAnd63Zeros.c_str(), 64, 63, "1"},
      // decimal zeros beyond 64 digits are dropped, nothing else is
      {"1.0000000000000000000000000000000000000000000000000000000000000000000", 1, 0, "1"},
      {"0.0000000000000000000000000000000000000000000000000000000000000000000", 1, 0, "0"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    TBcd b = StrToBcd(c.text);
    EXPECT_EQ(b.Precision, c.precision);
    EXPECT_EQ(BcdScale(b), c.places);
    EXPECT_EQ(BcdToStr(b), c.shown);
  }
}

TEST_F(BcdTextTest, BadTextRaisesTheRtlErrorsAndTryLeavesTheTargetAlone) {
  // Spaces around a number are accepted elsewhere, but a tab is not, nor is a space inside the
  // number or after its sign. Exponents and group separators are refused too.
  const char* invalid[] = {"",    " ",   "abc", "1.2.3", "1e5",  "--1", "1,5",
                           "- 1", "1 2", ".",   "+",     "0x10", "\t1"};
  for (const char* text : invalid) {
    SCOPED_TRACE(text);
    // The 7 is there to be kept: a parser that writes digits before it finds the bad character
    // would change it.
    TBcd b = StrToBcd("7");
    EXPECT_FALSE(TryStrToBcd(text, b));
    EXPECT_EQ(Canonical(b), "7");
    try {
      StrToBcd(text);
      ADD_FAILURE() << "no exception";
    } catch (const EBcdOverflowException&) {
      // This handler stands before the one for EBcdException, so that an overflow is reported as
      // the wrong kind of error even where the general handler would accept it.
      ADD_FAILURE() << "overflow instead of invalid value";
    } catch (const EBcdException& e) {
      EXPECT_EQ(e.Message(), std::string(text) + " is not a valid BCD value");
    }
  }
  // These are well formed but do not fit: 65 digits, a last digit in the 64th decimal place, and
  // 65 digits ending in 1. Unlike surplus decimal zeros, that 1 cannot be dropped without changing
  // the value.
  const std::string tooLong[] = {std::string(65, '9'), "0." + std::string(63, '0') + "1",
                                 "1." + std::string(63, '0') + "1"};
  for (const std::string& text : tooLong) {
    SCOPED_TRACE(text);
    TBcd b{};
    EXPECT_FALSE(TryStrToBcd(text, b));
    EXPECT_THROW(
        {
          try {
            StrToBcd(text);
          } catch (const EBcdOverflowException& e) {
            EXPECT_EQ(e.Message(), "BCD overflow");
            // Thrown again so that the surrounding EXPECT_THROW sees the type; the handler itself
            // only compares the message.
            throw;
          }
        },
        EBcdOverflowException);
  }
}

TEST_F(BcdTextTest, DecimalSeparatorComesFromTheSettings) {
  TFormatSettings comma = DefaultFormatSettings();
  comma.DecimalSeparator = ',';
  TBcd b = StrToBcd("-12,50", comma);
  EXPECT_EQ(BcdToStr(b, comma), "-12,5");
  EXPECT_EQ(BcdToStr(b), "-12.5");
  // The separator replaces the point rather than joining it, so with a comma set the point is an
  // invalid character.
  EXPECT_THROW(StrToBcd("12.5", comma), EBcdException);

  // Calls without a settings argument read this shared object, so from here on they expect a
  // comma. The lines above, which rely on a point, must stay before it.
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(BcdToStr(StrToBcd("0,25")), "0,25");
  TBcd unchanged{};
  EXPECT_FALSE(TryStrToBcd("0.25", unchanged));
}

TEST(BcdOracle, TextCompareNormalizeAndConversionsAgreeWithPythonDecimal) {
  const std::vector<std::string> texts = SampleTexts(600, 20261212);
  std::mt19937_64 rng(7);
  std::vector<std::string> requests;
  struct Norm {
    std::size_t value;
    int precision, places;
  };
  std::vector<Norm> norms;
  // Each text makes eight requests: str, two cmp, norm, dbl, curr and two int. The checking loop
  // takes the answers one by one through k, so a request added or moved here needs the same change
  // there.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    requests.push_back("str " + t);
    // The partner index must be computed alike in both loops. With 600 texts the factor 7 reaches
    // each text once as a partner, and no text meets itself; text 0 is compared with text 3.
    requests.push_back("cmp " + t + " " + texts[(i * 7 + 3) % texts.size()]);
    // A text that already has 64 digits or 63 decimals grows past the limit here, and still parses
    // because surplus decimal zeros are dropped.
    const std::string longer = t + (t.find('.') == std::string::npos ? ".0" : "0");
    requests.push_back("cmp " + t + " " + longer);  // equal values with other scales
    int precision = std::uniform_int_distribution<int>(0, 64)(rng);
    // places stays within both limits of NormalizeBcd: no more than the precision and at most 63.
    // Precision 0 is drawn too and leaves no digits, so the result is 0.
    int places = std::uniform_int_distribution<int>(0, std::min(precision, 63))(rng);
    norms.push_back({i, precision, places});
    requests.push_back("norm " + t + " " + std::to_string(precision) + " " + std::to_string(places));
    requests.push_back("dbl " + t);
    requests.push_back("curr " + t);
    requests.push_back("int " + t + " round");
    requests.push_back("int " + t + " trunc");
  }
  std::vector<std::string> answers = RunPython(kBcdOracle, requests);
  ASSERT_EQ(answers.size(), requests.size());

  std::size_t k = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    SCOPED_TRACE(t);
    TBcd b = StrToBcd(t);
    EXPECT_EQ(BcdToStr(b), answers[k++]);
    EXPECT_EQ(BcdCompare(b, StrToBcd(texts[(i * 7 + 3) % texts.size()])), std::stoi(answers[k++]));
    EXPECT_EQ(BcdCompare(b, StrToBcd(t + (t.find('.') == std::string::npos ? ".0" : "0"))),
              std::stoi(answers[k++]));

    const Norm& n = norms[i];
    TBcd out{};
    bool exact = NormalizeBcd(b, out, static_cast<Word>(n.precision), static_cast<Word>(n.places));
    // A norm answer holds two fields, the value and a 0 or 1 for exact. k moves on only when the
    // second is read, so this line must come first.
    std::string expectText = answers[k].substr(0, answers[k].find(' '));
    bool expectExact = answers[k++].back() == '1';
    EXPECT_EQ(out.Precision, n.precision);
    EXPECT_EQ(BcdScale(out), n.places);
    EXPECT_EQ(BcdToStr(out), expectText) << n.precision << "," << n.places;
    EXPECT_EQ(exact, expectExact) << n.precision << "," << n.places;

    // Compared exactly: Python's repr gives a text that reads back as the same double, so
    // BcdToDouble has to round correctly to the last bit.
    EXPECT_EQ(BcdToDouble(b), std::stod(answers[k++]));

    // The 42 is a marker: when the value is out of range, BcdToCurr must return false and leave it
    // there.
    Currency c = Currency::FromScaled(42);
    const std::string& curr = answers[k++];
    EXPECT_EQ(BcdToCurr(b, c), curr != "range");
    EXPECT_EQ(c.Scaled(), curr != "range" ? std::stoll(curr) : 42);

    // false comes before true because the rounded request was sent before the truncated one.
    for (bool truncate : {false, true}) {
      const std::string& expected = answers[k++];
      if (expected == "overflow")
        EXPECT_THROW(BcdToInt64(b, truncate), EBcdOverflowException);
      else
        EXPECT_EQ(BcdToInt64(b, truncate), std::stoll(expected)) << truncate;
    }
  }
}

TEST(BcdOracle, DoubleToBcdKeepsFifteenSignificantDigits) {
  std::mt19937_64 rng(11);
  // The list holds values that strain the 15 digits and the 63 places: 999999999999999.9 rounds up
  // to 1000000000000000, 1.2345678e-60 keeps only 1.235e-60, and 5e-324 becomes 0.
  std::vector<double> values = {0.1,
                                1.0 / 3,
                                2.0 / 3,
                                123.456,
                                1e20,
                                1e-5,
                                5e-324,
                                1.2345678e-60,
                                0.125,
                                0.0,
                                999999999999999.9,
                                9.99999999999999e63,
                                -4.35};
  while (values.size() < 400) {
    double mantissa = std::uniform_real_distribution<double>(-10, 10)(rng);
    int exponent = std::uniform_int_distribution<int>(-40, 40)(rng);
    values.push_back(mantissa * std::pow(10.0, exponent));
  }
  std::vector<std::string> requests;
  char buf[64];
  for (double v : values) {
    // 17 significant digits identify a double uniquely, so Python starts from the very same value.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    requests.push_back(std::string("fromdbl ") + buf);
  }
  std::vector<std::string> answers = RunPython(kBcdOracle, requests);
  ASSERT_EQ(answers.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(requests[i]);
    const std::string& expected = answers[i];
    std::size_t point = expected.find('.');
    // The expected text has no trailing zeros, so this also requires DoubleToBcd to store none:
    // 0.125 must have scale 3.
    std::size_t places = point == std::string::npos ? 0 : expected.size() - point - 1;
    TBcd b = DoubleToBcd(values[i]);
    EXPECT_EQ(BcdToStr(b), expected);
    EXPECT_EQ(BcdScale(b), places);
  }
}

TEST(BcdOracle, AgreesWithPostgresqlNumeric) {
  HALVOY_REQUIRE_PG();
  const std::vector<std::string> texts = SampleTexts(300, 99);
  // trunc cuts decimals toward zero, and mod by 10^(p - s) keeps the last p - s integer digits
  // with the sign of x, as NormalizeBcd does. For 123 with p = 2 and s = 0 that is 123 mod 100 =
  // 23. The last column tells whether the value survived unchanged.
  std::string sql =
      "SELECT trim_scale(x::numeric)::text, sign(x::numeric - y::numeric), "
      "trim_scale(mod(trunc(x::numeric, s), ('1e' || (p - s))::numeric))::text, "
      "mod(trunc(x::numeric, s), ('1e' || (p - s))::numeric) = x::numeric "
      "FROM (VALUES ";
  std::vector<std::pair<int, int>> shapes;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // p runs through 0 to 64 and s stays within min(p, 63), so each shape is one the record can
    // hold. The pairs are kept in shapes for the checks after the query.
    int p = static_cast<int>(i % 65), s = static_cast<int>(i * 13 % (std::min(p, 63) + 1));
    shapes.emplace_back(p, s);
    sql += (i ? ", (" : "(") + std::to_string(i) + ", '" + texts[i] + "', '" +
           texts[(i * 5 + 1) % texts.size()] + "', " + std::to_string(p) + ", " + std::to_string(s) + ")";
  }
  // Rows have no order of their own; sorting by n lets row i be checked against text i.
  sql += ") AS v(n, x, y, p, s) ORDER BY n;";
  std::vector<test::PsqlRow> rows = PsqlRows(sql);
  ASSERT_EQ(rows.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    const test::PsqlRow& f = rows[i];
    ASSERT_EQ(f.size(), 4u);
    TBcd b = StrToBcd(texts[i]);
    EXPECT_EQ(BcdToStr(b), f[0]);
    EXPECT_EQ(BcdCompare(b, StrToBcd(texts[(i * 5 + 1) % texts.size()])), std::stoi(f[1]));
    TBcd out{};
    bool exact =
        NormalizeBcd(b, out, static_cast<Word>(shapes[i].first), static_cast<Word>(shapes[i].second));
    EXPECT_EQ(BcdToStr(out), f[2]);
    EXPECT_EQ(exact, f[3] == "t");
  }
}

struct NormalizeCase {
  const char* value;
  Word precision, places;
  const char* result;
  bool exact;
};

TEST(BcdNormalize, CutsDecimalsTowardZeroAndIntegerDigitsFromTheFront) {
  // places decides how many decimals stay, and precision - places how many integer digits. 999 at
  // 64 and 63 keeps 64 - 63 = 1 integer digit, the last 9. The flag is true only if the value is
  // unchanged, so 12.300 cut to 12.3 is exact.
  const NormalizeCase cases[] = {
      {"12.345", 4, 2, "12.34", false},   {"12.300", 3, 1, "12.3", true}, {"123", 2, 0, "23", false},
      {"-12.349", 4, 2, "-12.34", false}, {"-0.001", 3, 2, "0", false},   {"0.05", 5, 5, "0.05", true},
      {"999", 64, 63, "9", false},        {"7", 0, 0, "0", false},        {"0", 0, 0, "0", true},
      {"1.5", 10, 4, "1.5", true},
  };
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(c.value);
    TBcd out{};
    EXPECT_EQ(NormalizeBcd(StrToBcd(c.value), out, c.precision, c.places), c.exact);
    EXPECT_EQ(BcdToStr(out), c.result);
    // The result takes the precision asked for, even when the value needs fewer digits: 1.5 at 10
    // and 4 is stored with precision 10.
    EXPECT_EQ(out.Precision, c.precision);
    EXPECT_EQ(BcdScale(out), c.places);
  }
  // The sign bit is kept, every nibble after the last digit is zero.
  TBcd out;
  // Filled with a nonzero pattern so that bytes NormalizeBcd fails to clear show up. Three digits
  // take byte 0 and half of byte 1, so the check starts at byte 2.
  std::memset(&out, 0xEE, sizeof out);
  ASSERT_FALSE(NormalizeBcd(StrToBcd("-0.001"), out, 3, 2));
  EXPECT_EQ(out.SignSpecialPlaces, 0x80 | 2);
  for (int i = 2; i < 32; ++i) EXPECT_EQ(out.Fraction[i], 0) << i;
  EXPECT_FALSE(IsBcdNegative(out));

  TBcd same = StrToBcd("-12.345");  // source and target may be one record
  EXPECT_FALSE(NormalizeBcd(same, same, 4, 2));
  EXPECT_EQ(BcdToStr(same), "-12.34");
}

// false can mean two things. When digits were lost, the target holds the cut value; when the shape
// itself is impossible, as with 65 digits or 64 places, the target is untouched. Callers that need
// to tell these apart cannot do so by the result alone.
TEST(BcdNormalize, RefusesMoreThan64DigitsAndLeavesTheTarget) {
  TBcd out = StrToBcd("5");
  EXPECT_FALSE(NormalizeBcd(StrToBcd("1.5"), out, 65, 1));
  EXPECT_FALSE(NormalizeBcd(StrToBcd("1.5"), out, 64, 64));
  EXPECT_EQ(BcdToStr(out), "5");
  EXPECT_EQ(out.Precision, 1);
}

TEST(BcdRecord, MalformedRecordsRaiseInsteadOfReadingPastTheDigits) {
  // The first two records have good digits and a precision above 64; the other two have a nibble
  // of 10, once in the low half and once in the high half of the byte.
  const std::pair<Byte, Byte> bad[] = {{65, 0x11}, {255, 0x11}, {2, 0x1A}, {2, 0xA1}};
  for (auto [precision, pair] : bad) {
    SCOPED_TRACE(int(precision));
    TBcd b{};
    b.Precision = precision;
    b.Fraction[0] = pair;
    TBcd out{};
    Currency c;
    for (auto call : std::initializer_list<std::function<void()>>{
             [&] { BcdToStr(b); }, [&] { BcdCompare(b, NullBcd); }, [&] { BcdToDouble(b); },
             [&] { BcdToCurr(b, c); }, [&] { BcdToInt64(b); }, [&] { NormalizeBcd(b, out, 10, 2); }}) {
      try {
        call();
        ADD_FAILURE() << "no exception";
      } catch (const EBcdException& e) {
        EXPECT_EQ(e.Message(), "Invalid BCD value");
      }
    }
  }
  // Digits after the precision are not read.
  TBcd b{};
  b.Precision = 1;
  b.Fraction[0] = 0x3F;
  EXPECT_EQ(BcdToStr(b), "3");
}

// BcdPrecision counts the digits before the point, unlike the Precision field, which counts the
// stored ones. "123.45" gives 3 here and "-0.05" gives 0.
TEST(BcdRecord, PrecisionScaleAndSign) {
  struct Case {
    const char* text;
    Word precision, scale;
    bool negative;
  } cases[] = {{"123.45", 3, 2, false}, {"-0.05", 0, 2, true}, {"-0.00", 0, 2, false},
               {"00123", 3, 0, false},  {"-1", 1, 0, true},    {"0", 0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TBcd b = StrToBcd(c.text);
    EXPECT_EQ(BcdPrecision(b), c.precision);
    EXPECT_EQ(BcdScale(b), c.scale);
    EXPECT_EQ(IsBcdNegative(b), c.negative);
  }
  // A negative zero (the sign bit on zero digits) is zero.
  TBcd negativeZero = StrToBcd("0.00");
  // The bit is set by hand to get the sign on zero digits whatever the parser does with it. Sign,
  // text and comparison must each look at the digits before they trust the bit.
  negativeZero.SignSpecialPlaces |= kBcdSignBit;
  EXPECT_FALSE(IsBcdNegative(negativeZero));
  EXPECT_EQ(BcdToStr(negativeZero), "0");
  EXPECT_EQ(BcdCompare(negativeZero, NullBcd), 0);
}

TEST(BcdConversion, IntegersRoundHalfToEvenOrTruncateAndReportOverflow) {
  // A half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while 2.51 is past the half
  // and gives 3. Truncation goes toward zero, so -2.9 gives -2.
  struct Case {
    const char* text;
    Int64 rounded, truncated;
  } cases[] = {{"2.5", 2, 2},
               {"3.5", 4, 3},
               {"-2.5", -2, -2},
               {"-3.5", -4, -3},
               {"2.51", 3, 2},
               {"-2.9", -3, -2},
               {"0.5", 0, 0},
               {"9223372036854775807", INT64_MAX, INT64_MAX},
               {"-9223372036854775808", INT64_MIN, INT64_MIN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BcdToInt64(StrToBcd(c.text)), c.rounded);
    EXPECT_EQ(BcdToInt64(StrToBcd(c.text), true), c.truncated);
  }
  // The range is checked after rounding. The integer part is odd, so the half rounds up to
  // 9223372036854775808 and overflows; truncating the same text leaves INT64_MAX, which fits.
  EXPECT_THROW(BcdToInt64(StrToBcd("9223372036854775807.5")), EBcdOverflowException);
  EXPECT_EQ(BcdToInt64(StrToBcd("9223372036854775807.5"), true), INT64_MAX);
  EXPECT_THROW(BcdToInt64(StrToBcd("-9223372036854775809")), EBcdOverflowException);
  // The lowest Integer is written as a difference because 2147483648 does not fit an int before
  // the minus is applied.
  EXPECT_EQ(BcdToInteger(StrToBcd("-2147483648.4")), -2147483647 - 1);
  EXPECT_EQ(RaisedMessage<EBcdOverflowException>([] { BcdToInteger(StrToBcd("2147483647.5")); }),
            "BCD overflow");

  // INT64_MIN has no positive counterpart in Int64, so simply negating it to get its digits would
  // overflow.
  TBcd lowest = IntegerToBcd(INT64_MIN);
  EXPECT_EQ(BcdToStr(lowest), "-9223372036854775808");
  EXPECT_EQ(lowest.Precision, 19);
  EXPECT_EQ(BcdScale(lowest), 0);
  EXPECT_EQ(IntegerToBcd(0).Precision, 1);
  EXPECT_EQ(BcdToStr(IntegerToBcd(-120)), "-120");
}

TEST(BcdConversion, DoublesOutsideTheRecordRaise) {
  EXPECT_EQ(RaisedMessage<EBcdException>([] { DoubleToBcd(std::nan("")); }), "NAN is not a valid BCD value");
  EXPECT_EQ(RaisedMessage<EBcdException>([] { DoubleToBcd(-HUGE_VAL); }), "-INF is not a valid BCD value");
  // 1e64 is a one followed by 64 zeros, 65 digits, one more than the record holds. At the other
  // end nothing raises: 1e-70 lies below the 63rd decimal place and becomes 0.
  EXPECT_EQ(RaisedMessage<EBcdOverflowException>([] { DoubleToBcd(1e64); }), "BCD overflow");
  TBcd zero = DoubleToBcd(-0.0);
  EXPECT_EQ(zero.Precision, 1);
  EXPECT_EQ(zero.SignSpecialPlaces, 0);
  EXPECT_EQ(BcdToStr(DoubleToBcd(1e-70)), "0");
  // One third is cut to 0.333333333333333; the zero before the point is not stored, so precision
  // and scale are both 15.
  TBcd third = DoubleToBcd(1.0 / 3);
  EXPECT_EQ(third.Precision, 15);
  EXPECT_EQ(BcdScale(third), 15);
}

TEST(BcdConversion, CurrencyBothWays) {
  TBcd b{};
  // Without further arguments the result has precision 32 and scale 4, enough for each Currency
  // value. A smaller scale cuts instead of rounding, and the call then returns false although the
  // target is written.
  EXPECT_TRUE(CurrToBcd(Currency::FromScaled(12345), b));
  EXPECT_EQ(b.Precision, 32);
  EXPECT_EQ(BcdScale(b), 4);
  EXPECT_EQ(BcdToStr(b), "1.2345");
  EXPECT_FALSE(CurrToBcd(Currency::FromScaled(12345), b, 32, 2));
  EXPECT_EQ(BcdToStr(b), "1.23");
  EXPECT_TRUE(CurrToBcd(Currency::FromScaled(-12300), b, 10, 2));
  EXPECT_EQ(BcdToStr(b), "-1.23");
  EXPECT_TRUE(CurrToBcd(MaxCurrency, b, 19, 4));
  EXPECT_EQ(BcdToStr(b), "922337203685477.5807");
  // MaxCurrency needs 15 digits before the point and 4 after it. Precision 18 leaves 14 before the
  // point, so the leading 9 is lost.
  EXPECT_FALSE(CurrToBcd(MaxCurrency, b, 18, 4));
  TBcd kept = StrToBcd("3");
  EXPECT_FALSE(CurrToBcd(MaxCurrency, kept, 65, 4));
  EXPECT_EQ(BcdToStr(kept), "3");

  struct Case {
    const char* text;
    Int64 scaled;
  } cases[] = {{"922337203685477.5807", INT64_MAX},
               {"-922337203685477.5807", -INT64_MAX},
               {"0.00005", 0},
               {"0.00015", 2},
               {"-0.00015", -2},
               {"0.000051", 1},
               {"1.23456789", 12346}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Currency curr;
    ASSERT_TRUE(BcdToCurr(StrToBcd(c.text), curr));
    EXPECT_EQ(curr.Scaled(), c.scaled);
  }
  Currency curr = Currency::FromScaled(5);
  // This is INT64_MAX and a half in units of 0.0001, so it rounds up out of range. The next value
  // would fit Int64 as INT64_MIN, but is refused as well: the accepted range is the same on both
  // sides of zero.
  EXPECT_FALSE(BcdToCurr(StrToBcd("922337203685477.58075"), curr));
  EXPECT_FALSE(BcdToCurr(StrToBcd("-922337203685477.5808"), curr));
  EXPECT_FALSE(BcdToCurr(StrToBcd("1" + std::string(40, '0')), curr));
  EXPECT_EQ(curr.Scaled(), 5);
}

}  // namespace
}  // namespace halvoy
