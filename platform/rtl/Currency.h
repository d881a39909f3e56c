// Currency: a fixed-point amount held as a 64-bit integer scaled by 10000.
#pragma once

#include <compare>
#include <limits>

#include "platform/rtl/NumText.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

struct TFormatSettings;

inline constexpr Int64 kCurrencyScale = 10000;

// Arithmetic rounds the exact result half to even at the fourth decimal; a result outside
// the range raises EOverflow, a division by zero EZeroDivide.
class Currency {
 public:
  constexpr Currency() noexcept = default;

  // The raw representation: 1.5 is FromScaled(15000).
  static constexpr Currency FromScaled(Int64 scaled) noexcept {
    Currency c;
    c.scaled_ = scaled;
    return c;
  }
  // Whole units; raises EOverflow outside the range.
  static Currency FromInteger(Int64 units);

  constexpr Int64 Scaled() const noexcept { return scaled_; }

  friend constexpr bool operator==(Currency, Currency) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(Currency, Currency) noexcept = default;

  Currency operator-() const;
  Currency& operator+=(Currency other);
  Currency& operator-=(Currency other);
  Currency& operator*=(Currency other);
  Currency& operator/=(Currency other);
  friend Currency operator+(Currency a, Currency b) { return a += b; }
  friend Currency operator-(Currency a, Currency b) { return a -= b; }
  friend Currency operator*(Currency a, Currency b) { return a *= b; }
  friend Currency operator/(Currency a, Currency b) { return a /= b; }

 private:
  Int64 scaled_ = 0;
};

// ±922337203685477.5807; the lowest 64-bit integer is outside the range.
inline constexpr Currency MaxCurrency = Currency::FromScaled(std::numeric_limits<Int64>::max());
inline constexpr Currency MinCurrency = Currency::FromScaled(-std::numeric_limits<Int64>::max());

// value × 10000 rounded half to even, as the floating-point unit stores a currency.
bool TryFloatToCurr(Extended value, Currency& result);
// Raises EConvertError "'%s' is not a valid currency value" outside the range.
Currency FloatToCurr(Extended value);
Double CurrToFloat(Currency value);

// Half to even, and toward zero.
Int64 Round(Currency value);
Int64 Trunc(Currency value);

// General form: up to four decimals without trailing zeros, never an exponent.
String CurrToStr(Currency value);
String CurrToStr(Currency value, const TFormatSettings& settings);
// Digits decimals (0..18) for ffFixed, ffNumber and ffCurrency, rounded half away from zero;
// the minimum exponent digits (0..4) for ffExponent; ignored for ffGeneral.
String CurrToStrF(Currency value, TFloatFormat format, Integer digits);
String CurrToStrF(Currency value, TFloatFormat format, Integer digits, const TFormatSettings& settings);

// [blanks][sign]digits[separator digits][E[sign]digits][blanks] with the settings' decimal
// separator; more than four decimals round half to even. StrToCurr raises EConvertError
// "'%s' is not a valid floating point value".
bool TryStrToCurr(const String& text, Currency& value);
bool TryStrToCurr(const String& text, Currency& value, const TFormatSettings& settings);
Currency StrToCurr(const String& text);
Currency StrToCurr(const String& text, const TFormatSettings& settings);
Currency StrToCurrDef(const String& text, Currency fallback);
Currency StrToCurrDef(const String& text, Currency fallback, const TFormatSettings& settings);

}  // namespace halvoy
