/*
 * Checks Format against fixed results: integers, strings, floating point, money, pointers,
 * argument indexes and the texts of its errors. Integer output is also compared with snprintf over
 * a grid of formats and values. Most cases go through EXPECT_FMT and use the default settings;
 * those about separators and money also pass a local settings record. The last test covers the
 * overload with a UTF-16 format, where widths and precisions count UTF-16 units.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// The braces make the argument list from the macro's remaining arguments; with none given the list
// is empty.
#define EXPECT_FMT(expected, fmt, ...) \
  EXPECT_EQ(String(expected), Format(fmt, {__VA_ARGS__})) << "format " << (fmt)

// European-style settings: the separators and the money format must come from here.
TFormatSettings EuroSettings() {
  // Starts from a copy of the defaults, so a field not set below keeps its default and the
  // process-wide settings stay untouched.
  TFormatSettings fs = DefaultFormatSettings();
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  fs.CurrencyString = "EUR";
  // Format 3 puts the sign after the amount with a space between; negative format 8 does the same
  // with a leading minus, as in -1.234,50 EUR.
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  fs.CurrencyDecimals = 2;
  return fs;
}

TEST(FormatTest, IntegersWidthPrecisionAndHex) {
  EXPECT_FMT("42", "%d", 42);
  EXPECT_FMT("-42", "%d", -42);
  EXPECT_FMT("   42", "%5d", 42);
  EXPECT_FMT("42   |", "%-5d|", 42);
  // Precision is the least number of digits and does not count the minus sign.
  EXPECT_FMT("-00042", "%.5d", -42);
  // Precision fills with zeros first, then width adds spaces: 42 becomes 00042 and gets three
  // spaces to reach eight.
  EXPECT_FMT("   00042", "%8.5d", 42);
  // A width smaller than the number never cuts it.
  EXPECT_FMT("12345", "%2d", 12345);
  EXPECT_FMT("-2147483648", "%d", INT_MIN);
  EXPECT_FMT("9223372036854775807", "%d", LLONG_MAX);
  EXPECT_FMT("-9223372036854775808", "%d", LLONG_MIN);
  EXPECT_FMT("18446744073709551615", "%d", ULLONG_MAX);
  // %u reads the bits of the argument at its own size, so -1 gives the 32-bit maximum as an int
  // and the 64-bit one as an Int64. %x below does the same.
  EXPECT_FMT("4294967295", "%u", -1);
  EXPECT_FMT("18446744073709551615", "%u", Int64(-1));
  EXPECT_FMT("FF", "%x", 255);
  EXPECT_FMT("BEE", "%X", 3054);
  EXPECT_FMT("00FF", "%.4x", 255);
  EXPECT_FMT("FFFFFFFF", "%x", -1);
  EXPECT_FMT("FFFFFFFFFFFFFFFF", "%x", Int64(-1));
  EXPECT_FMT("Code 10035($2733)", "Code %d($%X)", 10035, 10035);
  // The type letter may be in either case; hexadecimal digits come out in capitals for x and X
  // alike.
  EXPECT_FMT("7", "%D", 7);
}

TEST(FormatTest, IntegersAgreeWithTheCLibrary) {
  const char* formats[] = {"%d", "%7d", "%-7d|", "%.3d", "%9.4d", "%x", "%.6x", "%-9.3x|"};
  const int values[] = {0, 1, -1, 7, -7, 255, 65535, 123456789, INT_MAX, INT_MIN + 1};
  for (const char* f : formats) {
    String cf = f;
    bool hex = cf.find('x') != String::npos;
    // Format writes capitals for %x but the C library writes small letters, so the C format is
    // switched to X.
    if (hex) cf[cf.find('x')] = 'X';
    for (int v : values) {
      // The C library's X conversion takes an unsigned value, so negative numbers are not
      // compared.
      if (hex && v < 0) continue;
      char expected[64];
      std::snprintf(expected, sizeof expected, cf.c_str(), v);
      EXPECT_EQ(String(expected), Format(f, {v})) << f << " " << v;
    }
  }
}

TEST(FormatTest, StringsCharsAndIndexes) {
  String name = "table";
  EXPECT_FMT("Field abc not found", "Field %s not found", "abc");
  EXPECT_FMT("[table]", "[%s]", name);
  // Precision cuts a string to its first characters, while a width that is too small leaves it
  // whole.
  EXPECT_FMT("abc", "%.3s", "abcdef");
  EXPECT_FMT("    ab", "%6s", "ab");
  EXPECT_FMT("ab    |", "%-6s|", "ab");
  EXPECT_FMT("abcdef", "%3s", "abcdef");
  EXPECT_FMT("x", "%s", 'x');
  EXPECT_FMT("b a", "%1:s %0:s", "a", "b");
  // A plain specifier goes on after the last indexed one: %1:s takes "b", so the next %s takes
  // "c", not "a".
  EXPECT_FMT("b c", "%1:s %s", "a", "b", "c");
  EXPECT_FMT("POSSTR(y, x)", "POSSTR(%1:s, %0:s)", "x", "y");
  EXPECT_FMT("a a", "%0:s %0:s", "a");
  EXPECT_FMT("100%", "100%%");
  EXPECT_FMT("%d", "%%d", 1);
  EXPECT_FMT("", "");
  EXPECT_FMT("no args", "no args");
  // Korean text passes through byte for byte: 오전
  EXPECT_FMT("\xBF\xC0\xC0\xFC 9", "%s %d", "\xBF\xC0\xC0\xFC", 9);
  // UTF-16 strings and characters are converted to the code page of the 8-bit result.
  WideString wide = u"wide";
  EXPECT_FMT("wide!", "%s%s", wide, u'!');
  // Precision never keeps half a double-byte character: 가가, 가A가
  EXPECT_FMT("|\xB0\xA1|\xB0\xA1", "%.1s|%.3s|%.2s", WideString(u"\uAC00"), "\xB0\xA1\xB0\xA1",
             "\xB0\xA1\xB0\xA1");
  // The argument has five bytes: a pair, "A" and a pair. Four bytes would end in the middle of the
  // second pair, so three are kept; a precision of three ends on a boundary and gives the same
  // text.
  EXPECT_FMT(
      "\xB0\xA1"
      "A|\xB0\xA1"
      "A",
      "%.4s|%.3s",
      "\xB0\xA1"
      "A\xB0\xA1",
      "\xB0\xA1"
      "A\xB0\xA1");
}

TEST(FormatTest, ArgumentListsBuiltAtRunTime) {
  // A macro template filled with however many arguments the call had.
  std::vector<String> texts = {"'day'", "1", "d"};
  std::vector<TVarRec> args(texts.begin(), texts.end());
  EXPECT_EQ("(d + INTERVAL' 1 'day'')", Format("(%2:s + INTERVAL' %1:s %0:s')", args.data(), args.size()));
  // The count limits the list, not the storage behind it: with a count of 1 the second %s has no
  // argument, although args holds three.
  EXPECT_THROW(Format("%s %s", args.data(), 1), EConvertError);
  EXPECT_EQ("x", Format("x", nullptr, 0));
}

// A star takes the next argument before the value is read, so 5 becomes the width and 42 the
// number. In the second case 6 is the width, 3 the precision and 7 the value.
TEST(FormatTest, StarTakesWidthAndPrecisionFromArguments) {
  EXPECT_FMT("   42", "%*d", 5, 42);
  EXPECT_FMT("007   |", "%-*.*d|", 6, 3, 7);
  EXPECT_FMT("ab", "%.*s", 2, "abc");
  // A star before the colon supplies the index: argument 0 holds 2, which selects argument 2, "c".
  EXPECT_FMT("c", "%*:s", 2, "b", "c");
}

TEST(FormatTest, FloatingPointForms) {
  // For %e the precision counts all significant digits, 15 by default, and the exponent has at
  // least three. So %.3e of 1234.5 keeps the digits 1.23.
  EXPECT_FMT("1.00000000000000E+003", "%e", 1000.0);
  EXPECT_FMT("1.23E+003", "%.3e", 1234.5);
  EXPECT_FMT("-1.23450000000000E-004", "%e", -0.00012345);
  EXPECT_FMT("0.0E+000", "%.2e", 0.0);
  EXPECT_FMT("1234.50", "%f", 1234.5);
  // Halves round away from zero: 2.5 gives 3, where rounding to even would give 2. 0.125 is stored
  // exactly and gives 0.13 for the same reason.
  EXPECT_FMT("3", "%.0f", 2.5);
  EXPECT_FMT("0.13", "%.2f", 0.125);
  EXPECT_FMT("1.00", "%.2f", 1.005);  // 1.005 is stored just below
  // A negative number that rounds to zero loses its minus sign.
  EXPECT_FMT("0.00", "%.2f", -0.001);
  EXPECT_FMT("-1.500", "%.3f", -1.5);
  EXPECT_FMT("  3.14", "%6.2f", 3.14159);
  EXPECT_FMT("1,234,567.89", "%n", 1234567.891);
  EXPECT_FMT("1,000", "%.0n", 999.5);
  EXPECT_FMT("-1,234.50", "%n", -1234.5);
  EXPECT_FMT("123.46", "%n", 123.456);
  EXPECT_FMT("1234.5", "%g", 1234.5);
  EXPECT_FMT("0.1", "%g", 0.1);
  // %g keeps 15 significant digits by default and writes no trailing zeros.
  EXPECT_FMT("0.333333333333333", "%g", 1.0 / 3);
  EXPECT_FMT("0.33", "%.2g", 1.0 / 3);
  EXPECT_FMT("0.5", "%g", 0.5f);
  // FromCurrency takes the amount in ten-thousandths, so 12345678 stands for 1234.5678.
  EXPECT_FMT("1234.5678", "%.4f", TVarRec::FromCurrency(12345678));
  // These 19 digits are more than a double can hold, so the currency value must not pass through
  // one.
  EXPECT_FMT("922,337,203,685,477.5807", "%.4n", TVarRec::FromCurrency(LLONG_MAX));
  EXPECT_FMT("INF NAN", "%f %e", 1.0 / 0.0, 0.0 / 0.0);
}

TEST(FormatTest, MoneyUsesTheCurrencySettings) {
  // Pinned defaults: won sign before, no decimals, "-" before the sign for negatives.
  EXPECT_FMT("\\1,235", "%m", 1234.5);
  EXPECT_FMT("-\\1,234", "%m", -1234.0);
  // A precision in the format overrides the number of currency decimals in the settings.
  EXPECT_FMT("\\1,234.50", "%.2m", 1234.5);
  TFormatSettings eu = EuroSettings();
  EXPECT_EQ("1.234,50 EUR", Format("%m", {1234.5}, eu));
  EXPECT_EQ("-1.234,50 EUR", Format("%m", {-1234.5}, eu));
  // 5000 ten-thousandths are 0.5; a currency argument follows the same settings as a double.
  EXPECT_EQ("0,50 EUR", Format("%m", {TVarRec::FromCurrency(5000)}, eu));
}

TEST(FormatTest, SeparatorsComeFromTheSettingsPassed) {
  TFormatSettings eu = EuroSettings();
  EXPECT_EQ("1234,50", Format("%f", {1234.5}, eu));
  EXPECT_EQ("1.234,50", Format("%n", {1234.5}, eu));
  EXPECT_EQ("1,5", Format("%g", {1.5}, eu));
  EXPECT_EQ("1,00000000000000E+003", Format("%e", {1000.0}, eu));
  // Without a settings argument the defaults apply, so passing the European ones above left
  // nothing behind.
  EXPECT_EQ("1234.50", Format("%f", {1234.5}));
}

TEST(FormatTest, PointersAreSixteenHexDigits) {
  // Eight bytes give sixteen digits, filled with zeros and without a prefix; a larger width adds
  // spaces in front.
  EXPECT_FMT("0000000000001234", "%p", reinterpret_cast<const void*>(0x1234));
  EXPECT_FMT("0000000000000000", "%p", nullptr);
  EXPECT_FMT("  00000000000000AB", "%18p", reinterpret_cast<const void*>(0xab));
}

TEST(FormatTest, ErrorsNameTheFormat) {
  // Expects EConvertError with exactly this message. The two helpers below build the two texts:
  // one for a malformed specifier or a wrong argument type, the other for a list that ran out.
  auto check = [](const char* format, TVarRecs args, const String& message) {
    EXPECT_EQ(message, RaisedMessage<EConvertError>([&] { Format(format, args); })) << format;
  };
  auto invalid = [](const String& f) { return "Format '" + f + "' invalid or incompatible with argument"; };
  auto missing = [](const String& f) { return "No argument for format '" + f + "'"; };
  check("%d", {"abc"}, invalid("%d"));
  check("%d", {1.5}, invalid("%d"));
  // Types are not converted to fit: a Boolean or a character is no integer, and an integer is not
  // accepted for %f or %e.
  check("%d", {true}, invalid("%d"));
  check("%x", {'c'}, invalid("%x"));
  check("%s", {1}, invalid("%s"));
  check("%f", {1}, invalid("%f"));
  check("%e", {Int64(1)}, invalid("%e"));
  check("%p", {"abc"}, invalid("%p"));
  check("%y", {1}, invalid("%y"));
  check("abc%", {1}, invalid("abc%"));
  check("%5", {1}, invalid("%5"));
  // The star needs an integer; the text "5" is not parsed as a number.
  check("%*d", {"5", 1}, invalid("%*d"));
  check("%d %d", {1}, missing("%d %d"));
  check("%3:s", {"a", "b"}, missing("%3:s"));
  check("%s", {}, missing("%s"));
  // The star uses up the 5 as the width, and nothing is left for the value.
  check("%*d", {5}, missing("%*d"));
  // Long formats are quoted by their first 31 bytes, without splitting a double-byte character.
  check("The quick brown fox jumps over the lazy dog %d", {"x"}, invalid("The quick brown fox jumps over "));
  // The pair would take bytes 31 and 32, so the quotation ends after 30 bytes. One digit fewer, in
  // the next check, lets the pair end at byte 31 and stay whole.
  check("123456789012345678901234567890\xB0\xA1 %d", {}, missing("123456789012345678901234567890"));
  check("12345678901234567890123456789\xB0\xA1 %d", {}, missing("12345678901234567890123456789\xB0\xA1"));
}

// A UTF-16 format keeps what code page 949 cannot hold: a Thai letter (U+0E01), an emoji
// (a surrogate pair); 8-bit arguments, numbers and the settings' texts are widened.
TEST(FormatTest, Utf16FormatKeepsTextOutsideTheCodePage) {
  const WideString thai = u"\u0E01";
  const WideString emoji = u"\U0001F600";
  const String korean = "\xB0\xA1\xB3\xAA";  // 가나
// Compares inside EXPECT_TRUE and prints both the format and the result as UTF-8 when they differ.
#define EXPECT_WFMT(expected, fmt, ...)                                                     \
  do {                                                                                      \
    const WideString result = Format(WideString(fmt), {__VA_ARGS__});                       \
    EXPECT_TRUE(result == (expected)) << WideToUtf8(fmt) << " gave " << WideToUtf8(result); \
  } while (false)
  EXPECT_WFMT(u"\u0E01 \U0001F600 \uAC00\uB098", u"%s %s %s", thai, emoji, korean);
  EXPECT_WFMT(u"\u0E01=\u0E01", u"%s=%s", u'\u0E01', thai);
  EXPECT_WFMT(u"\u0E01 42", u"\u0E01 %d", 42);
  // The width counts UTF-16 units after widening: the four bytes are two units here, so two spaces
  // follow.
  EXPECT_WFMT(u"[\uAC00\uB098  ]", u"[%-4s]", korean);
  // The emoji is a surrogate pair and counts as two units, which leaves two spaces for a width of
  // four.
  EXPECT_WFMT(u"[  \U0001F600]", u"[%4s]", emoji);
  // A precision of 2 keeps the whole pair, and 1 keeps nothing of it, since half a pair is no
  // character.
  EXPECT_WFMT(u"\uAC00|\U0001F600|", u"%.1s|%.2s|%.1s", korean, emoji, emoji);
  EXPECT_WFMT(u"x    00042 FF 1,234.50 100%", u"%s %8.5d %X %n 100%%", 'x', 42, 255, 1234.5);
  EXPECT_WFMT(u"b \u0E01", u"%1:s %0:s", thai, "b");
  EXPECT_WFMT(u"", u"");
#undef EXPECT_WFMT
  // The 8-bit result cannot hold them.
  EXPECT_EQ(Format("%s%s", {thai, korean}), "?" + korean);
  // Settings texts in code page 949 are widened: "원" after the amount.
  TFormatSettings won = DefaultFormatSettings();
  won.CurrencyString = "\xBF\xF8";
  // Format 1 puts the sign directly behind the amount, without a space.
  won.CurrencyFormat = 1;
  EXPECT_TRUE(Format(u"%m", {1234.0}, won) == u"1,234\uC6D0");

  // Returns the message of the EConvertError, or a marker text that no expected message equals
  // when nothing was raised.
  auto message = [](const WideString& format, TVarRecs args) -> String {
    try {
      Format(format, args);
    } catch (const EConvertError& e) {
      return e.Message();
    }
    return "(nothing)";
  };
  EXPECT_EQ(message(u"%z", {1}), "Format '%z' invalid or incompatible with argument");
  // U+0144 ends in the byte of "D": it is no format type.
  EXPECT_EQ(message(u"%\u0144", {1}), "Format '%?' invalid or incompatible with argument");
  EXPECT_EQ(message(u"%s %s", {thai}), "No argument for format '%s %s'");
  // Quoted by the first 31 units, converted; a pair is not cut in half.
  const WideString thirty(30, u'a');
  // Unit 31 would be the first half of the pair, so the quotation stops after 30 units.
  EXPECT_EQ(message(thirty + emoji + u"%d", {}), "No argument for format '" + String(30, 'a') + "'");
  // The Thai letter is a single unit and fits as number 31; converting it to the code page then
  // gives a question mark.
  EXPECT_EQ(message(thirty + thai + u"%d", {}), "No argument for format '" + String(30, 'a') + "?'");
}

}  // namespace
}  // namespace halvoy
