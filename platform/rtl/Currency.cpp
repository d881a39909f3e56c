/*
 * Does the arithmetic and the conversions of fixed-point amounts on their scaled integers. The
 * operators widen to 128 bits, round with DivideHalfEven where a division is involved, and narrow
 * again through Checked, which enforces the range. Floating-point values pass through Extended and
 * text through a TDecimal. The Try functions report failure by their result; the raising and
 * defaulting forms are built on them.
 */
#include "platform/rtl/Currency.h"

#include <cmath>

#include "platform/rtl/DecimalText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

namespace halvoy {

namespace {

using Int128 = __int128;

constexpr Int64 kMaxScaled = std::numeric_limits<Int64>::max();
// The highest whole amount: 922337203685477.
constexpr Int64 kMaxUnits = kMaxScaled / kCurrencyScale;

constexpr const char* kInvalidFloat = "'%s' is not a valid floating point value";
constexpr const char* kInvalidCurrency = "'%s' is not a valid currency value";

Currency Checked(Int128 scaled) {
  if (scaled > kMaxScaled || scaled < -kMaxScaled) throw EOverflow("Floating point overflow");
  return Currency::FromScaled(static_cast<Int64>(scaled));
}

// n / d rounded half to even.
Int128 DivideHalfEven(Int128 n, Int128 d) {
  // Integer division truncates toward zero and leaves r with the sign of n, hence the absolute
  // values below.
  Int128 q = n / d;
  Int128 r = n % d;
  if (r != 0) {
    Int128 twice = 2 * (r < 0 ? -r : r);
    Int128 divisor = d < 0 ? -d : d;
    // A tie moves only an odd quotient: 25000 / 10000 stays 2, 35000 / 10000 goes from 3 to 4. The
    // direction comes from the operands because q may be 0 and carry no sign, as in -7000 / 10000,
    // which gives -1.
    if (twice > divisor || (twice == divisor && q % 2 != 0)) q += ((n < 0) == (d < 0)) ? 1 : -1;
  }
  return q;
}

}  // namespace

Currency Currency::FromInteger(Int64 units) {
  // Tested before multiplying, so the 64-bit product cannot overflow: the highest units give
  // 9223372036854770000, just under the limit.
  if (units > kMaxUnits || units < -kMaxUnits) throw EOverflow("Floating point overflow");
  return FromScaled(units * kCurrencyScale);
}

// FromScaled accepts the lowest Int64, whose negation needs more than 64 bits; widened first, it
// ends in EOverflow.
Currency Currency::operator-() const { return Checked(-static_cast<Int128>(scaled_)); }

Currency& Currency::operator+=(Currency other) {
  return *this = Checked(static_cast<Int128>(scaled_) + other.scaled_);
}

Currency& Currency::operator-=(Currency other) {
  return *this = Checked(static_cast<Int128>(scaled_) - other.scaled_);
}

Currency& Currency::operator*=(Currency other) {
  // The product carries the scale twice, so one factor is divided out: 1.5 * 1.5 is 15000 * 15000
  // / 10000 = 22500, or 2.25.
  return *this = Checked(DivideHalfEven(static_cast<Int128>(scaled_) * other.scaled_, kCurrencyScale));
}

Currency& Currency::operator/=(Currency other) {
  if (other.scaled_ == 0) {
    if (scaled_ == 0) throw EInvalidOp("Invalid floating point operation");
    throw EZeroDivide("Floating point division by zero");
  }
  // Division cancels the scale, so the dividend is scaled once more beforehand: 1 / 3 is 100000000
  // / 30000, rounded to 3333, or 0.3333.
  return *this = Checked(DivideHalfEven(static_cast<Int128>(scaled_) * kCurrencyScale, other.scaled_));
}

bool TryFloatToCurr(Extended value, Currency& result) {
  // A NaN would slip past the limit test below, since its comparisons are false, and reach the
  // integer cast.
  if (!std::isfinite(value)) return false;
  // The product and its rounding happen in extended precision, as in the floating-point unit.
  Extended scaled = std::nearbyint(value * static_cast<Extended>(kCurrencyScale));
  constexpr Extended kLimit = static_cast<Extended>(kMaxScaled);  // exact in a 64-bit mantissa
  // Must precede the cast, which is undefined for a value outside Int64. On failure result keeps
  // its old value.
  if (scaled > kLimit || scaled < -kLimit) return false;
  result = Currency::FromScaled(static_cast<Int64>(scaled));
  return true;
}

Currency FloatToCurr(Extended value) {
  Currency result;
  if (!TryFloatToCurr(value, result)) throw EConvertError(kInvalidCurrency, {FloatToStr(value)});
  return result;
}

Double CurrToFloat(Currency value) {
  return static_cast<Double>(static_cast<Extended>(value.Scaled()) / static_cast<Extended>(kCurrencyScale));
}

Int64 Round(Currency value) { return static_cast<Int64>(DivideHalfEven(value.Scaled(), kCurrencyScale)); }

// Integer division drops the fraction on either side of zero: -1.9999 is -19999 / 10000 = -1.
Int64 Trunc(Currency value) { return value.Scaled() / kCurrencyScale; }

String CurrToStr(Currency value) { return CurrToStrF(value, ffGeneral, 0, FormatSettings()); }

String CurrToStr(Currency value, const TFormatSettings& settings) {
  return CurrToStrF(value, ffGeneral, 0, settings);
}

String CurrToStrF(Currency value, TFloatFormat format, Integer digits) {
  return CurrToStrF(value, format, digits, FormatSettings());
}

String CurrToStrF(Currency value, TFloatFormat format, Integer digits, const TFormatSettings& settings) {
  return CurrencyValueToStrF(value.Scaled(), format, digits, settings);
}

bool TryStrToCurr(const String& text, Currency& value) { return TryStrToCurr(text, value, FormatSettings()); }

bool TryStrToCurr(const String& text, Currency& value, const TFormatSettings& settings) {
  TDecimal d;
  // The conversion runs only after a successful parse, and d is not used again once moved.
  return ParseDecimal(text, static_cast<char>(settings.DecimalSeparator), true, d) &&
         DecimalToCurr(std::move(d), value);
}

Currency StrToCurr(const String& text) { return StrToCurr(text, FormatSettings()); }

Currency StrToCurr(const String& text, const TFormatSettings& settings) {
  Currency value;
  // Unparsable text and a failed conversion end in the same message, because TryStrToCurr does not
  // tell them apart.
  if (!TryStrToCurr(text, value, settings)) throw EConvertError(kInvalidFloat, {text});
  return value;
}

Currency StrToCurrDef(const String& text, Currency fallback) {
  return StrToCurrDef(text, fallback, FormatSettings());
}

Currency StrToCurrDef(const String& text, Currency fallback, const TFormatSettings& settings) {
  Currency value;
  return TryStrToCurr(text, value, settings) ? value : fallback;
}

}  // namespace halvoy
