// Exact decimal values behind the currency and TBcd routines: scanning, rescaling, comparing
// and plain text, done on decimal digits so nothing passes through binary floating point.
#pragma once

#include <limits>
#include <string>
#include <string_view>

#include "platform/rtl/Currency.h"

namespace halvoy {

// Digits × 10^-Scale. Digits holds '0'..'9' without leading zeros (empty for zero); Scale may
// be negative after an exponent.
struct TDecimal {
  bool Negative = false;
  std::string Digits;
  int Scale = 0;

  bool IsZero() const noexcept { return Digits.empty(); }
  // Digits left of the decimal point (0 or less below 1).
  int IntegerDigits() const noexcept { return static_cast<int>(Digits.size()) - Scale; }
  // Drops leading zeros; zero has no sign.
  void Trim();
  // Drops trailing zeros while Scale stays above minScale; zero gets the scale max(minScale, 0).
  void StripTrailingZeros(int minScale = std::numeric_limits<int>::min());
};

enum class TDecimalRounding { Truncate, HalfEven, HalfAwayFromZero };

// Sets Scale, rounding the dropped digits; returns false when a non-zero digit was dropped.
bool RescaleDecimal(TDecimal& value, int scale, TDecimalRounding rounding);

int CompareDecimal(const TDecimal& a, const TDecimal& b);

// [blanks][+|-]digits[separator digits][E[+|-]digits][blanks], at least one mantissa digit.
bool ParseDecimal(std::string_view text, char decimalSeparator, bool allowExponent, TDecimal& value);

TDecimal DecimalFromInt64(Int64 value, int scale);
// The integer Digits of a value already at the wanted scale; false outside the 64-bit range
// (the lowest value only with allowMinimum).
bool DecimalDigitsToInt64(const TDecimal& value, bool allowMinimum, Int64& result);
// Decimals beyond the fourth round half to even; false outside the currency range.
bool DecimalToCurr(TDecimal value, Currency& result);
// The digits of a rounded float record (0.d1d2... × 10^Exponent); a finite value only.
TDecimal DecimalFromFloatRec(const TFloatRec& rec);

// The run-time library's float formats over an exact value: precision significant digits for
// ffGeneral and ffExponent, digits decimals (or minimum exponent digits) as the RTL takes them.
// "-123.4500" for -123.45 at scale 4: the integer digits (at least "0") and Scale decimals.
String DecimalToPlainText(TDecimal value, char decimalSeparator);
String FormatDecimal(TDecimal value, TFloatFormat format, int precision, int digits,
                     const TFormatSettings& settings);
// General form with 15 significant digits, "NAN", "INF" and "-INF" as the RTL writes them.
String FloatToGeneralText(Extended value, const TFormatSettings& settings);

}  // namespace halvoy
