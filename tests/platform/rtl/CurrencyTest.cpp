/*
 * Compares Currency, a 64-bit count of ten-thousandths, with exact answers and with pinned texts.
 * The oracle tests send one batch of request lines to a Python script and then walk the answers in
 * the same order, so the loops that build requests and the loops that read answers must stay in
 * step. SampleAmounts supplies repeatable values from fixed seeds. The remaining tests cover the
 * text layouts under given settings, the range limits and the exceptions raised.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/Currency.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/platform/rtl/DecimalOracle.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::RunPython;

// The range is symmetric: the lowest amount used is -kMax, not the Int64 minimum, and the script's
// ok() applies the same bound.
constexpr Int64 kMax = std::numeric_limits<Int64>::max();

// Exact answers from python's fractions; the float conversions round the way the
// floating-point unit does: to a 64-bit significand, then to an integer half to even.
const char* kCurrencyOracle = R"PY(
import sys
from fractions import Fraction as F
from decimal import Decimal, getcontext, ROUND_HALF_EVEN
getcontext().prec = 200
MAX = 2**63 - 1
def rbits(x, bits):
    if x == 0:
        return x
    a = abs(x)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    while F(2) ** e > a: e -= 1
    while F(2) ** (e + 1) <= a: e += 1
    scale = F(2) ** (bits - 1 - e)
    return F(round(x * scale)) / scale
def ok(v):
    return str(v) if abs(v) <= MAX else "overflow"
def canon(d):
    return "0" if d == 0 else "{:f}".format(d.normalize())
for line in sys.stdin:
    f = line.split()
    op = f[0]
    if op in ("add", "sub", "mul", "div"):
        a, b = int(f[1]), int(f[2])
        if op == "add": print(ok(a + b))
        elif op == "sub": print(ok(a - b))
        elif op == "mul": print(ok(round(F(a * b, 10000))))
        elif b == 0: print("zero")
        else: print(ok(round(F(a * 10000, b))))
    elif op == "fromfloat":
        print(ok(round(rbits(F(float(f[1])) * 10000, 64))))
    elif op == "tofloat":
        print(repr(float(rbits(rbits(F(int(f[1]), 10000), 64), 53))))
    elif op == "str":
        print(canon(Decimal(int(f[1])).scaleb(-4)))
    elif op == "parse":
        q = Decimal(f[1]).quantize(Decimal("0.0001"), rounding=ROUND_HALF_EVEN)
        print(ok(int(q.scaleb(4))))
    elif op == "round":
        print(round(F(int(f[1]), 10000)), int(F(int(f[1]), 10000)))
)PY";

// Returns hand-picked edge values followed by random ones up to count. Magnitudes are drawn by
// number of digits, so small amounts appear as often as the digit draw allows instead of being
// swamped by huge ones. For digits = 3 the limit is 1000 and the value lies in 0 to 999 before the
// sign is chosen.
std::vector<Int64> SampleAmounts(std::size_t count, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<Int64> out = {0, 1, -1, 5000, 15000, 25000, -25000, 12345, kMax, -kMax, 10000, 99995000};
  while (out.size() < count) {
    int digits = std::uniform_int_distribution<int>(1, 19)(rng);
    // Seven of the 19 digit counts lie above 12, and two thirds of those are drawn again, which
    // leaves about one random sample in eight that large. Many large factors would turn most
    // products into overflows.
    if (digits > 12 && rng() % 3 != 0) digits = std::uniform_int_distribution<int>(1, 12)(rng);
    UInt64 limit = 1;
    // Stops at 10^18, whose remainders fit in Int64. Nineteen digits use kMax as the modulus
    // instead, because remainders of 10^19 could exceed Int64.
    for (int i = 0; i < digits && limit < 1000000000000000000ULL; ++i) limit *= 10;
    Int64 v = static_cast<Int64>(rng() % (digits == 19 ? static_cast<UInt64>(kMax) : limit));
    out.push_back(rng() % 2 ? -v : v);
  }
  return out;
}

using CurrencyTextTest = test::SettingsRestoringTest;

TEST(CurrencyOracle, ArithmeticRoundsTheExactResultHalfToEven) {
  std::vector<Int64> amounts = SampleAmounts(500, 5);
  std::vector<std::string> requests;
  for (std::size_t i = 0; i < amounts.size(); ++i) {
    // Since 11 has no common factor with 500, each amount serves exactly once as the second
    // operand. The first pair is index 0 with index 5, that is 0 and 25000.
    std::string pair =
        std::to_string(amounts[i]) + " " + std::to_string(amounts[(i * 11 + 5) % amounts.size()]);
    // The operators must stand in the same order here as in the ops table below, because answers
    // are matched to them by position alone.
    for (const char* op : {"add ", "sub ", "mul ", "div "}) requests.push_back(op + pair);
  }
  std::vector<std::string> answers = RunPython(kCurrencyOracle, requests);
  ASSERT_EQ(answers.size(), requests.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < amounts.size(); ++i) {
    Currency a = Currency::FromScaled(amounts[i]);
    Currency b = Currency::FromScaled(amounts[(i * 11 + 5) % amounts.size()]);
    Currency (*ops[])(Currency, Currency) = {
        [](Currency x, Currency y) { return x + y; }, [](Currency x, Currency y) { return x - y; },
        [](Currency x, Currency y) { return x * y; }, [](Currency x, Currency y) { return x / y; }};
    for (auto op : ops) {
      SCOPED_TRACE(requests[k]);
      const std::string& expected = answers[k++];
      if (expected == "overflow")
        EXPECT_THROW(op(a, b), EOverflow);
      else if (expected == "zero")
        EXPECT_THROW(op(a, b), EZeroDivide);
      else
        EXPECT_EQ(op(a, b).Scaled(), std::stoll(expected));
    }
  }
}

TEST(CurrencyOracle, FloatConversionsRoundAsTheFloatingPointUnit) {
  std::mt19937_64 rng(17);
  std::vector<double> floats = {
      0.03125, 0.09375,           -0.03125,           0.15625,           1.00005, 2.5e-5,
      7.5e-5,  922337203685477.5, -922337203685477.5, 922337203685477.6, 1e300,   0.1,
      0.0};
  while (floats.size() < 400) {
    // Scales a number between -1 and 1 by a power of ten from 10^-6 to 10^16, so the samples run
    // from below one ten-thousandth to beyond the range.
    double v = std::uniform_real_distribution<double>(-1, 1)(rng) *
               std::pow(10.0, std::uniform_int_distribution<int>(-6, 16)(rng));
    // Also exact halves of a ten-thousandth, where ties decide.
    if (rng() % 4 == 0) v = (std::floor(v * 10000) + 0.5) / 10000;
    floats.push_back(v);
  }
  std::vector<Int64> amounts = SampleAmounts(300, 23);
  std::vector<std::string> requests;
  char buf[64];
  for (double v : floats) {
    // Seventeen significant digits identify a double exactly, so Python reads back the very value
    // that is tested here.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    requests.push_back(std::string("fromfloat ") + buf);
  }
  for (Int64 s : amounts) requests.push_back("tofloat " + std::to_string(s));
  std::vector<std::string> answers = RunPython(kCurrencyOracle, requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (std::size_t i = 0; i < floats.size(); ++i) {
    SCOPED_TRACE(requests[i]);
    // 42 is a marker: a conversion that does not fit must return false and leave the variable as
    // it was. The literal 922337203685477.5 still fits, while 922337203685477.6 is stored as
    // 922337203685477.625 and scales to 9223372036854776250, beyond kMax.
    Currency c = Currency::FromScaled(42);
    bool fits = answers[i] != "overflow";
    EXPECT_EQ(TryFloatToCurr(floats[i], c), fits);
    EXPECT_EQ(c.Scaled(), fits ? std::stoll(answers[i]) : 42);
  }
  for (std::size_t i = 0; i < amounts.size(); ++i) {
    SCOPED_TRACE(requests[floats.size() + i]);
    // The comparison is exact, not within a tolerance. The script rounds to 64 bits first and to
    // 53 afterwards, and the two steps can differ from a single rounding.
    EXPECT_EQ(CurrToFloat(Currency::FromScaled(amounts[i])), std::stod(answers[floats.size() + i]));
  }
}

TEST(CurrencyOracle, TextRoundTripsAndRounding) {
  std::vector<Int64> amounts = SampleAmounts(400, 31);
  // Several texts sit on a tie or at the limit. 922337203685477.58075 is 9223372036854775807.5
  // ten-thousandths; half to even goes up to ...808 and overflows. -922337203685477.58065 ends in
  // ...806.5, goes to the even ...806 and fits.
  const std::vector<std::string> texts = {"12.34567",
                                          "-0.00005",
                                          "0.00015",
                                          "1.5E3",
                                          "  7  ",
                                          "1e-2",
                                          "+0.5",
                                          "-2.50005",
                                          "0.000049999",
                                          ".5",
                                          "5.",
                                          "922337203685477.5807",
                                          "922337203685477.58075",
                                          "-922337203685477.58065",
                                          "9.223372036854775807E14",
                                          "1E-100",
                                          "0.00000000000000000000000000000000051"};
  std::vector<std::string> requests;
  // Two requests per amount, the text first and the rounding second, with the parse requests after
  // all of them; the reading loops take the answers in that order.
  for (Int64 s : amounts) {
    requests.push_back("str " + std::to_string(s));
    requests.push_back("round " + std::to_string(s));
  }
  for (const std::string& t : texts) requests.push_back("parse " + t);
  std::vector<std::string> answers = RunPython(kCurrencyOracle, requests);
  ASSERT_EQ(answers.size(), requests.size());
  std::size_t k = 0;
  for (Int64 s : amounts) {
    SCOPED_TRACE(s);
    Currency c = Currency::FromScaled(s);
    String text = CurrToStr(c);
    EXPECT_EQ(text, answers[k++]);
    EXPECT_EQ(StrToCurr(text), c);
    const std::string& rounds = answers[k++];
    // Round takes halves to even and Trunc drops the fraction: 25000 (2.5) gives "2 2", 15000
    // (1.5) gives "2 1" and -25000 gives "-2 -2".
    EXPECT_EQ(std::to_string(Round(c)) + " " + std::to_string(Trunc(c)), rounds);
  }
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    const std::string& expected = answers[k++];
    Currency c = Currency::FromScaled(42);
    EXPECT_EQ(TryStrToCurr(t, c), expected != "overflow");
    EXPECT_EQ(c.Scaled(), expected != "overflow" ? std::stoll(expected) : 42);
  }
}

// Malformed text and well-formed numbers out of range end in the same message, which speaks of a
// floating point value although a currency was asked for. "-922337203685477.5808" is one
// ten-thousandth below the lowest amount.
TEST_F(CurrencyTextTest, BadTextRaisesTheFloatingPointValueError) {
  const char* bad[] = {"",
                       " ",
                       "abc",
                       "1,5",
                       "1.2.3",
                       "1e",
                       "e5",
                       "1E+",
                       "--1",
                       "0x1",
                       "922337203685478",
                       "1E16",
                       "-922337203685477.5808",
                       "NAN",
                       "INF"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    try {
      StrToCurr(text);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid floating point value");
    }
    // The same texts must make the Def form return its default instead of raising.
    EXPECT_EQ(StrToCurrDef(text, Currency::FromScaled(-7)), Currency::FromScaled(-7));
  }
  EXPECT_EQ(StrToCurrDef("1.5", Currency::FromScaled(-7)), Currency::FromScaled(15000));
}

TEST_F(CurrencyTextTest, DecimalSeparatorComesFromTheSettings) {
  TFormatSettings comma = DefaultFormatSettings();
  comma.DecimalSeparator = ',';
  EXPECT_EQ(StrToCurr("-1,25", comma).Scaled(), -12500);
  EXPECT_EQ(CurrToStr(Currency::FromScaled(-12500), comma), "-1,25");
  Currency c;
  // The separator is replaced, not added: with a comma set, the point no longer parses.
  EXPECT_FALSE(TryStrToCurr("1.25", c, comma));

  // The overloads without a settings argument read the process settings at each call, so this one
  // assignment changes both directions.
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(CurrToStr(Currency::FromScaled(5)), "0,0005");
  EXPECT_EQ(StrToCurr("3,5").Scaled(), 35000);
}

// One row of the layout table: an amount in ten-thousandths, the format and digits passed to
// CurrToStrF, and the text expected.
struct FormatCase {
  Int64 scaled;
  TFloatFormat format;
  int digits;
  const char* text;
};

// Halves go away from zero here, unlike in the arithmetic: 12500 (1.25) with one decimal gives
// 1.3, and 5000 (0.5) with none gives 1. An amount that rounds to nothing loses its sign, as -1
// with two decimals gives 0.00. ffGeneral shows the full value whatever digits says, ffExponent
// takes digits as the minimum width of the exponent, and 20 decimals are cut to 18.
TEST_F(CurrencyTextTest, CurrToStrFLaysOutTheRtlFormats) {
  // Pinned Korean settings: currency string "\", format 0, negative format 1, thousands ",".
  const FormatCase cases[] = {
      {12345678, ffGeneral, 2, "1234.5678"},
      {12345678, ffFixed, 2, "1234.57"},
      {12345678, ffFixed, 0, "1235"},
      {12345678, ffFixed, 6, "1234.567800"},
      {12345678, ffNumber, 2, "1,234.57"},
      {12345678, ffCurrency, 0, "\\1,235"},
      {-12345678, ffCurrency, 2, "-\\1,234.57"},
      {12345678, ffExponent, 2, "1.234567800000000000E+03"},
      {-5, ffExponent, 0, "-5.000000000000000000E-4"},
      {0, ffExponent, 3, "0.000000000000000000E+000"},
      {12500, ffFixed, 1, "1.3"},
      {-12500, ffFixed, 1, "-1.3"},
      {-1, ffFixed, 2, "0.00"},
      {50, ffFixed, 2, "0.01"},
      {5000, ffFixed, 0, "1"},
      {kMax, ffNumber, 4, "922,337,203,685,477.5807"},
      {-kMax, ffNumber, 0, "-922,337,203,685,478"},
      {1230, ffNumber, 0, "0"},
      {10000, ffFixed, 20, "1.000000000000000000"},
      {0, ffGeneral, 0, "0"},
      {-1, ffGeneral, 0, "-0.0001"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CurrToStrF(Currency::FromScaled(c.scaled), c.format, c.digits), c.text);
  }
}

TEST_F(CurrencyTextTest, CurrencyAmountsFollowCurrencyFormatAndNegCurrFormat) {
  // The position in each table is the format number itself, so the order of the strings must not
  // change.
  const char* negative[16] = {"($1.5)", "-$1.5",  "$-1.5",   "$1.5-",  "(1.5$)", "-1.5$",
                              "1.5-$",  "1.5$-",  "-1.5 $",  "-$ 1.5", "1.5 $-", "$ 1.5-",
                              "$ -1.5", "1.5- $", "($ 1.5)", "(1.5 $)"};
  const char* positive[4] = {"$1.5", "1.5$", "$ 1.5", "1.5 $"};
  TFormatSettings fs = DefaultFormatSettings();
  fs.CurrencyString = "$";
  for (Byte f = 0; f < 16; ++f) {
    fs.NegCurrFormat = f;
    EXPECT_EQ(CurrToStrF(Currency::FromScaled(-15000), ffCurrency, 1, fs), negative[f]) << int(f);
  }
  for (Byte f = 0; f < 4; ++f) {
    fs.CurrencyFormat = f;
    EXPECT_EQ(CurrToStrF(Currency::FromScaled(15000), ffCurrency, 1, fs), positive[f]) << int(f);
  }
}

TEST(CurrencyValue, RangeLimitsAndArithmeticErrors) {
  EXPECT_EQ(CurrToStr(MaxCurrency), "922337203685477.5807");
  EXPECT_EQ(CurrToStr(MinCurrency), "-922337203685477.5807");
  EXPECT_EQ(StrToCurr("-922337203685477.5807"), MinCurrency);
  // This is the largest whole number that fits: 922337203685477 scales to 9223372036854770000, and
  // one more in size, as below, would pass the limit.
  EXPECT_EQ(Currency::FromInteger(922337203685477).Scaled(), 9223372036854770000);
  EXPECT_EQ(RaisedMessage<EOverflow>([] { Currency::FromInteger(-922337203685478); }),
            "Floating point overflow");
  EXPECT_EQ(RaisedMessage<EOverflow>([] { (void)(MaxCurrency + Currency::FromScaled(1)); }),
            "Floating point overflow");
  EXPECT_EQ(RaisedMessage<EOverflow>([] { (void)(MinCurrency - Currency::FromScaled(1)); }),
            "Floating point overflow");
  // FromScaled takes the Int64 minimum, although it lies below MinCurrency; its negation has no
  // Int64 value and must raise instead of wrapping.
  EXPECT_EQ(RaisedMessage<EOverflow>([] { (void)-Currency::FromScaled(std::numeric_limits<Int64>::min()); }),
            "Floating point overflow");
  EXPECT_EQ(RaisedMessage<EZeroDivide>([] { (void)(Currency::FromScaled(1) / Currency()); }),
            "Floating point division by zero");
  // Zero by zero is an invalid operation, kept apart from the division by zero raised for a
  // nonzero dividend.
  EXPECT_EQ(RaisedMessage<EInvalidOp>([] { (void)(Currency() / Currency()); }),
            "Invalid floating point operation");
  EXPECT_EQ(-MaxCurrency, MinCurrency);

  // In ten-thousandths the steps give 10000, 15000, 45000, -22500 and finally -22501: 1 + 0.5,
  // times 3, divided by -2, less 0.0001.
  Currency c = Currency::FromScaled(10000);
  c += Currency::FromScaled(5000);
  c *= Currency::FromScaled(30000);
  c /= Currency::FromScaled(-20000);
  c -= Currency::FromScaled(1);
  EXPECT_EQ(c.Scaled(), -22501);
  EXPECT_LT(c, Currency());
  EXPECT_GT(MaxCurrency, c);
}

TEST(CurrencyValue, FloatToCurrRaisesTheCurrencyValueError) {
  EXPECT_EQ(FloatToCurr(922337203685477.5).Scaled(), 9223372036854775000);
  // 0.03125 is exact in binary and scales to 312.5, a tie that goes to the even 312.
  EXPECT_EQ(FloatToCurr(0.03125).Scaled(), 312);
  EXPECT_EQ(RaisedMessage<EConvertError>([] { FloatToCurr(922337203685478.0); }),
            "'922337203685478' is not a valid currency value");
  EXPECT_EQ(RaisedMessage<EConvertError>([] { FloatToCurr(-1e20); }),
            "'-1E20' is not a valid currency value");
  EXPECT_EQ(RaisedMessage<EConvertError>([] { FloatToCurr(std::nan("")); }),
            "'NAN' is not a valid currency value");
  EXPECT_EQ(RaisedMessage<EConvertError>([] { FloatToCurr(HUGE_VAL); }),
            "'INF' is not a valid currency value");
  EXPECT_EQ(RaisedMessage<EConvertError>([] { FloatToCurr(1.5e15); }),
            "'1.5E15' is not a valid currency value");
}

TEST(CurrencyValue, IsAFormatArgumentOfCurrencyKind) {
  Currency c = Currency::FromScaled(-15000);
  TVarRec arg(c);
  EXPECT_EQ(arg.GetKind(), TVarRec::Kind::Currency);
  // The argument carries the scaled integer, so no precision is lost on the way to Format.
  EXPECT_EQ(arg.AsInt64(), -15000);
  EXPECT_EQ(TVarRec(1.5).GetKind(), TVarRec::Kind::Extended);
  Currency amount = Currency::FromScaled(-12345678);
  // The same amount, -1234.5678, is rounded by each specifier on its own: to no decimals for %m,
  // and to two for %.2f and %n under the pinned settings.
  EXPECT_EQ(Format("%m|%.2f|%n", {amount, amount, amount}), "-\\1,235|-1234.57|-1,234.57");
}

}  // namespace
}  // namespace halvoy
