/*
 * Checks number-to-text and text-to-number conversion against two kinds of evidence. Tables pin
 * the exact text for each format, and seeded random loops compare digits with the C library's,
 * repeating the same values on each run. The conversions take format settings as an optional last
 * argument, so a changed copy tests other separators without touching the defaults. The random
 * loops skip values whose 18-digit form sits exactly on a half, because rounding twice may then
 * differ from rounding the exact value once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumText.h"

namespace halvoy {
namespace {

// Both separators have to change together: the default thousands separator is already a comma, and
// changing the decimal one alone would make them the same.
TFormatSettings CommaDecimal() {
  TFormatSettings fs = DefaultFormatSettings();
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  return fs;
}

TEST(NumTextTest, FloatToStrGeneralForm) {
  const double inf = std::numeric_limits<double>::infinity();
  // General form keeps 15 significant digits, drops trailing zeros and writes plain notation from
  // 0.0001 up to, but not including, 1E15. The choice follows the rounding: 999999999999999.9 has
  // 15 integer digits, rounds up to 1E15 and so takes the exponent form. A negative zero loses its
  // sign.
  struct Case {
    Extended value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123.456, "123.456"},
      {100, "100"},
      {1e14, "100000000000000"},
      {1e15, "1E15"},
      {999999999999999.9, "1E15"},
      {1e20, "1E20"},
      {1e100, "1E100"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {1e-5, "1E-5"},
      {1.5e-6, "1.5E-6"},
      {123456789012345678.0, "1.23456789012346E17"},
      {-123456789012345.0, "-123456789012345"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {5e-324, "4.94065645841247E-324"},
      {0.1f, "0.100000001490116"},
      {1e4000L, "1E4000"},
      {inf, "INF"},
      {-inf, "-INF"},
      {std::nan(""), "NAN"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, FloatToStr(c.value)) << static_cast<double>(c.value);
  EXPECT_EQ("-1,5", FloatToStr(-1.5, CommaDecimal()));
  EXPECT_EQ("1,5E-6", FloatToStr(1.5e-6, CommaDecimal()));
}

TEST(NumTextTest, FloatToStrFFormats) {
  struct Case {
    Extended value;
    TFloatFormat format;
    // Precision counts significant digits, while the meaning of digits depends on the format:
    // decimals for ffFixed and ffNumber, minimum exponent digits for ffExponent and ffGeneral. So
    // 12.5 at precision 2 with 3 decimals first becomes 13 and is then padded to 13.000, and 12345
    // in general form at precision 3 gives 1.23E4, or 1.23E04 with 2 digits. A value too large for
    // the precision, such as 1e20 at 15, falls back to the general form.
    int precision, digits;
    const char* text;
  } cases[] = {
      {1000, ffExponent, 15, 3, "1.00000000000000E+003"},
      {1234.5, ffExponent, 4, 2, "1.235E+03"},
      {0, ffExponent, 3, 0, "0.00E+0"},
      {-0.000123, ffExponent, 2, 0, "-1.2E-4"},
      {9.99, ffExponent, 2, 1, "1.0E+1"},
      {1234.567, ffFixed, 15, 2, "1234.57"},
      {0.5, ffFixed, 15, 0, "1"},
      {0.4, ffFixed, 15, 0, "0"},
      {-0.001, ffFixed, 15, 2, "0.00"},
      {0.125, ffFixed, 15, 2, "0.13"},
      {2.675, ffFixed, 15, 2, "2.67"},  // stored as 2.67499999...
      {12.5, ffFixed, 2, 3, "13.000"},  // precision limits the digits
      {1e20, ffFixed, 15, 2, "1E20"},
      {1234567.891, ffNumber, 15, 2, "1,234,567.89"},
      {-1234567.891, ffNumber, 15, 0, "-1,234,568"},
      {123, ffNumber, 15, 0, "123"},
      {999.999, ffNumber, 15, 2, "1,000.00"},
      {12.5, ffGeneral, 2, 0, "13"},
      {12345, ffGeneral, 3, 0, "1.23E4"},
      {12345, ffGeneral, 3, 2, "1.23E04"},
      {0.00001234, ffGeneral, 15, 0, "1.234E-5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.text, FloatToStrF(c.value, c.format, c.precision, c.digits))
        << static_cast<double>(c.value) << " format " << c.format;
  EXPECT_EQ("1.234.567,89", FloatToStrF(1234567.891, ffNumber, 15, 2, CommaDecimal()));
}

TEST(NumTextTest, CurrencyFormatPlacesSignAndSymbol) {
  TFormatSettings fs = DefaultFormatSettings();
  fs.CurrencyString = "$";
  // The index is the CurrencyFormat value: 0 and 1 put the symbol before and after the number, 2
  // and 3 do the same with a space.
  const char* positive[] = {"$1.50", "1.50$", "$ 1.50", "1.50 $"};
  for (int f = 0; f < 4; ++f) {
    fs.CurrencyFormat = static_cast<Byte>(f);
    EXPECT_EQ(positive[f], FloatToStrF(1.5, ffCurrency, 15, 2, fs)) << f;
  }
  // The index is the NegCurrFormat value. CurrencyFormat stays at 3 from the loop above, yet forms
  // without a space appear, so negative amounts take their layout from NegCurrFormat alone.
  const char* negative[] = {"($1.50)", "-$1.50",  "$-1.50",   "$1.50-",  "(1.50$)", "-1.50$",
                            "1.50-$",  "1.50$-",  "-1.50 $",  "-$ 1.50", "1.50 $-", "$ 1.50-",
                            "$ -1.50", "1.50- $", "($ 1.50)", "(1.50 $)"};
  for (int f = 0; f < 16; ++f) {
    fs.NegCurrFormat = static_cast<Byte>(f);
    EXPECT_EQ(negative[f], FloatToStrF(-1.5, ffCurrency, 15, 2, fs)) << f;
  }
  fs.CurrencyFormat = 0;
  EXPECT_EQ("$1,234,567.00", FloatToStrF(1234567, ffCurrency, 15, 2, fs));
  // No settings are passed here, so the symbol is the default one, a backslash, and 1234.5 rounds
  // half up to 1,235.
  EXPECT_EQ("\\1,235", FloatToStrF(1234.5, ffCurrency, 15, 0));
  // The currency entry keeps all 19 digits.
  EXPECT_EQ("922337203685477.5807", CurrencyValueToStrF(std::numeric_limits<Int64>::max(), ffFixed, 4, fs));
  // The magnitude of the lowest Int64 is one more than the highest, so negating it in that type
  // would overflow.
  EXPECT_EQ("-922337203685477.5808",
            CurrencyValueToStrF(std::numeric_limits<Int64>::min(), ffGeneral, 0, fs));
  // The integer counts ten-thousandths: -12500 is -1.25 and 30000 is 3.
  EXPECT_EQ("-1.25", CurrencyValueToStrF(-12500, ffGeneral, 0, fs));
  EXPECT_EQ("3", CurrencyValueToStrF(30000, ffGeneral, 0, fs));
  // NegCurrFormat is still 15 from the loop above, which gives the parentheses and the spaced
  // symbol on the right.
  EXPECT_EQ("(1.25 $)", CurrencyValueToStrF(-12500, ffCurrency, 2, fs));
}

TEST(NumTextTest, FormatFloatPictures) {
  struct Case {
    // Semicolons split a picture into positive, negative and zero sections. The section is chosen
    // after rounding: 0.01 under 0.0 rounds to zero and shows the third one. An empty negative
    // section falls back to the first with a minus sign, which goes before any literal, as in
    // -$5.00. With an exponent, the integer placeholders set how many digits stand before the
    // point, so 1234.5 under 00.0E+0 becomes 12.3E+2. An empty picture, or a value as large as
    // 1e19, gives the general form.
    const char* format;
    Extended value;
    const char* text;
  } cases[] = {
      {"0.00", 1234.567, "1234.57"},
      {"0.00", 0.125, "0.13"},
      {"0.00", -0.001, "0.00"},
      {"#,##0.00", 1234.5, "1,234.50"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0", -1234567, "-1,234,567"},
      {"#,##0", 12, "12"},
      {"################0.00", 1234.5, "1234.50"},
      {"#", 0, ""},
      {"0", 0, "0"},
      {"#.##", 0.5, ".5"},
      {"0.##", 1, "1"},
      {"0.##", 1.5, "1.5"},
      {"0.0#", 1.5, "1.5"},
      {"0.0#", 1.567, "1.57"},
      {"000", 7, "007"},
      {"0", 12345, "12345"},
      {"0.0000000000", 1.0 / 3, "0.3333333333"},
      {"0.00;(0.00)", -5, "(5.00)"},
      {"0.00;(0.00);\"zero\"", 0, "zero"},
      {"0.0;-0.0;'nil'", 0.01, "nil"},
      {"0.0;-0.0;'nil'", -0.01, "nil"},
      {"0.0;;'nil'", -2, "-2.0"},
      {"\"Total: \"0.0", 5, "Total: 5.0"},
      {"$#,##0.00", -5, "-$5.00"},
      {"0.00E+00", 1234.5, "1.23E+03"},
      {"0.00E-00", 1234.5, "1.23E03"},
      {"0.00E-00", 0.0012345, "1.23E-03"},
      {"0.0e+0", 0, "0.0e+0"},
      {"00.0E+0", 1234.5, "12.3E+2"},
      // Placeholders after the exponent's digits have no digits left to show.
      {"0E+0x00", 12.5, "1E+1x"},
      {"E+0#0", 12.5, "E+2"},
      {"", 1.5, "1.5"},
      {"#,##0", 1e17, "100,000,000,000,000,000"},
      {"#,##0", 1e19, "1E19"},
      {"0.00", std::numeric_limits<double>::infinity(), "INF"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.text, FormatFloat(c.format, c.value))
        << "'" << c.format << "' " << static_cast<double>(c.value);
  // The picture itself keeps comma and dot as its symbols whatever the settings say; only the
  // output uses the changed separators.
  EXPECT_EQ("1.234,50", FormatFloat("#,##0.00", 1234.5, CommaDecimal()));
}

TEST(NumTextTest, StrToFloatAcceptsTheRtlForms) {
  // Surrounding spaces are accepted, and a number too small to represent reads as 0.
  struct Case {
    const char* text;
    Extended value;
  } good[] = {
      {"1.5", 1.5},
      {" 1.5 ", 1.5},
      {"-1.5e3", -1500},
      {"+2", 2},
      {"1.", 1},
      {".5", 0.5},
      {"1e-5", 1e-5L},
      {"1E+5", 1e5},
      {"007", 7},
      {"0", 0},
      {"1e-5000", 0},
      {"-0.25", -0.25},
      {"123456789012345678", 123456789012345678.0L},
  };
  for (const Case& c : good) {
    // The starting value matches no row, so a call that returned true without storing a result
    // would be noticed.
    Extended v = -999;
    EXPECT_TRUE(TryStrToFloat(c.text, v)) << c.text;
    EXPECT_EQ(c.value, v) << c.text;
  }
  // Unlike 1e-5000, which reads as 0, 1e5000 is refused. INF and NAN are refused too, although
  // FloatToStr writes them, so those values do not survive a round trip through text. A leading
  // tab is not trimmed as a space is.
  const char* bad[] = {"",  " ",   "abc", "1,5",    "1.5.2", "1e",  "e5",   "-",
                       ".", "1 2", "\t1", "1e5000", "INF",   "NAN", "0x10", "1.5x"};
  for (const char* text : bad) {
    Extended v = 0;
    EXPECT_FALSE(TryStrToFloat(text, v)) << text;
  }
  EXPECT_EQ(1.5, StrToFloat("1,5", CommaDecimal()));
  Extended unused = 0;
  // The dot is the thousands separator in these settings, and reading refuses it rather than
  // skipping it and returning 15.
  EXPECT_FALSE(TryStrToFloat("1.5", unused, CommaDecimal()));
  EXPECT_EQ(7, StrToFloatDef("x", 7));
  double d = 0;
  EXPECT_TRUE(TryStrToFloat("0.1", d));
  EXPECT_EQ(0.1, d);
  // 1e400 fits an Extended but not a double, so the double overload must check the range again
  // instead of storing an infinity.
  EXPECT_FALSE(TryStrToFloat("1e400", d));
  try {
    StrToFloat("12a");
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ("'12a' is not a valid floating point value", e.what());
  }
}

// Digits of the C library's correctly rounded %.*e text: mantissa digits and decimal exponent.
struct CDigits {
  String digits;
  int exponent;
};
// Precondition: x is finite, since the text of an infinity or NaN has no 'e' to end the loop. For
// 1234.5 and 3 significant digits the text is 1.23e+03, giving digits 123 and exponent 3.
CDigits CScientific(double x, int significant) {
  char buf[64];
  // %e counts only the digits after the point, hence one less than significant. Taking the
  // absolute value keeps a minus sign out of the digits.
  std::snprintf(buf, sizeof buf, "%.*e", significant - 1, std::fabs(x));
  CDigits r;
  for (const char* p = buf; *p != 'e'; ++p)
    if (*p != '.') r.digits += *p;
  r.exponent = std::atoi(std::strchr(buf, 'e') + 1);
  return r;
}

// A buffer one byte short gives no text rather than a cut-off one, which would read as other digits
// and another exponent.
TEST(NumTextTest, ScientificTextFitsItsBufferOrIsEmpty) {
  struct Case {
    Extended value;
    Integer fractionDigits;
    const char* text;
  };
  // The sign is not part of the text: -0.000125 gives 1.25e-04. The last two rows are the limits
  // of an 80-bit long double, with four-digit exponents.
  const Case cases[] = {
      {1.5, 3, "1.500e+00"},
      {-0.000125, 2, "1.25e-04"},
      {1e300, 0, "1e+300"},
      {std::numeric_limits<Extended>::max(), 17, "1.18973149535723177e+4932"},
      {std::numeric_limits<Extended>::denorm_min(), 17, "3.64519953188247460e-4951"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // One more than the length for the terminator: 1.500e+00 has 9 characters and needs 10 bytes.
    const std::size_t size = std::strlen(c.text) + 1;
    char buf[64];
    ASSERT_TRUE(FloatToScientificText(c.value, c.fractionDigits, buf, buf + size));
    EXPECT_STREQ(buf, c.text);
    // The filler replaces the text of the successful call, so the empty string below must come
    // from the failing one.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_FALSE(FloatToScientificText(c.value, c.fractionDigits, buf, buf + size - 1));
    EXPECT_STREQ(buf, "");
  }
  char none[1] = {'x'};
  // With begin equal to end there is no room even for a terminator, so the byte must stay
  // untouched.
  EXPECT_FALSE(FloatToScientificText(1.0, 0, none, none));
  EXPECT_EQ(none[0], 'x');
}

TEST(NumTextTest, GeneralDigitsMatchTheCLibraryAndRoundTrip) {
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    double x;
    // One value in four is a random bit pattern, which reaches the very large, very small and
    // subnormal doubles that the scaled mantissas, limited to exponents of -30 to 30, do not.
    if (i % 4 == 3) {
      UInt64 bits = rng();
      std::memcpy(&x, &bits, sizeof x);
      if (!std::isfinite(x) || x == 0) continue;
    } else {
      x = mantissa(rng) * std::pow(10.0, exponent(rng));
      if (i % 2) x = -x;
    }
    String text = FloatToStr(x);
    CDigits d18 = CScientific(x, 18);
    // The 18-digit form is rounded half up to 15 digits; when digits 16-18 read exactly "500" that
    // may differ from rounding the exact value once, so the exact comparison skips those.
    if (d18.digits.compare(15, 3, "500") != 0) {
      CDigits d15 = CScientific(x, 15);
      // The 15 digits are put back together as text and parsed, so this compares values, not
      // layout: digits 123450000000000 with exponent 3 become 1.23450000000000e3.
      double expected = std::strtod((String(x < 0 ? "-" : "") + d15.digits.substr(0, 1) + "." +
                                     d15.digits.substr(1) + "e" + std::to_string(d15.exponent))
                                        .c_str(),
                                    nullptr);
      EXPECT_EQ(expected, std::strtod(text.c_str(), nullptr)) << text;
      // The exponent is that of the rounded digits, so a value which rounds up to 1E15 is expected
      // in exponent form.
      bool fixed = d15.exponent >= -4 && d15.exponent < 15;
      EXPECT_EQ(fixed, text.find('E') == String::npos) << text;
      String mantissa = text.substr(0, text.find('E'));
      // Trailing zeros are wrong only after a decimal point; in 100 they are part of the number.
      if (mantissa.find('.') != String::npos) {
        EXPECT_NE('0', mantissa.back()) << text;
      }
      ++checked;
    }
    // Our reading agrees with the C library's on the same text, and gets x back to 15 digits.
    Extended back = StrToFloat(text);
    EXPECT_EQ(std::strtold(text.c_str(), nullptr), back) << text;
    // Rounding to 15 digits moves a value by at most 5 parts in 1E15, half of what is allowed
    // here.
    EXPECT_LE(std::fabs(static_cast<double>(back) - x), std::fabs(x) * 1e-14) << text;
    // Writing the value just read must give the same text again, so repeated conversion does not
    // drift.
    EXPECT_EQ(text, FloatToStr(back)) << text;
  }
  // Guards against the skips growing until the loop proves nothing.
  EXPECT_GT(checked, 14000);
}

TEST(NumTextTest, FixedDigitsMatchTheCLibrary) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> value(-1e6, 1e6);
  std::uniform_int_distribution<int> decimals(0, 6);
  int checked = 0;
  for (int i = 0; i < 5000; ++i) {
    double x = value(rng);
    if (i % 3 == 0) x /= 1000;
    int d = decimals(rng);
    // Where the 18-digit form leaves exactly a half behind the cut, half-up on those digits may
    // differ from rounding the exact value; those cases are covered by the tables above.
    CDigits d18 = CScientific(x, 18);
    // Index of the first digit that is dropped. For 12.375 with 2 decimals it is 1 + 1 + 2 = 4,
    // the final 5 of 12375; only zeros follow, so that value is an exact half and is skipped.
    int cut = d18.exponent + 1 + d;
    if (cut >= 0 && cut < 18 && d18.digits[static_cast<std::size_t>(cut)] == '5' &&
        d18.digits.find_first_not_of('0', static_cast<std::size_t>(cut) + 1) == String::npos)
      continue;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.*f", d, x);
    String c = expected;
    if (c.find_first_not_of("-0.") == String::npos && c[0] == '-') c.erase(0, 1);  // no "-0.00"
    // A precision of 18 leaves the rounding to d alone, as these values need at most 6 integer
    // digits and 6 decimals.
    EXPECT_EQ(c, FloatToStrF(x, ffFixed, 18, d)) << x << " " << d;
    ++checked;
  }
  EXPECT_GT(checked, 4900);
}

}  // namespace
}  // namespace halvoy
