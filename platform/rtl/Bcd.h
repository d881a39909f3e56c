// TBcd: the packed 34-byte decimal record and its conversions.
#pragma once

#include "platform/rtl/Currency.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

struct TFormatSettings;

// Precision digits (0..64), two per byte, the first in the high nibble; the last Places
// (SignSpecialPlaces bits 0..5) of them are decimals, so the value is the digits read as an
// integer times 10^-Places. Bit 7 is the sign; bit 6 (special) is neither set nor read.
struct TBcd {
  Byte Precision;
  Byte SignSpecialPlaces;
  Byte Fraction[32];
};
static_assert(sizeof(TBcd) == 34, "TBcd is the packed 34-byte record");

inline constexpr int kMaxFmtBcdDigits = 64;
inline constexpr Byte kBcdSignBit = 0x80;
inline constexpr Byte kBcdPlacesMask = 0x3F;

// Zero without digits.
inline constexpr TBcd NullBcd{};

HALVOY_EXCEPTION(EBcdException, Exception)
HALVOY_EXCEPTION(EBcdOverflowException, EBcdException)

// Every routine that reads a record raises EBcdException "Invalid BCD value" for a precision
// above 64 or a nibble above 9. A negative zero counts as zero.

// [blanks][+|-]digits[separator digits][blanks], no exponent, the settings' decimal separator.
// Precision is the number of digits without leading zeros of the integer part (at least 1),
// Places the number of decimals as written; decimal zeros beyond 64 digits are dropped.
// StrToBcd raises EBcdException "%s is not a valid BCD value" for bad text and
// EBcdOverflowException "BCD overflow" for a value that needs more than 64 digits.
bool TryStrToBcd(const String& text, TBcd& bcd);
bool TryStrToBcd(const String& text, TBcd& bcd, const TFormatSettings& settings);
TBcd StrToBcd(const String& text);
TBcd StrToBcd(const String& text, const TFormatSettings& settings);

// Plain decimal text, trailing decimal zeros dropped: 12.30 gives "12.3", 0.00 gives "0".
String BcdToStr(const TBcd& bcd);
String BcdToStr(const TBcd& bcd, const TFormatSettings& settings);

// -1, 0 or 1 by value; scale and precision do not matter.
Integer BcdCompare(const TBcd& a, const TBcd& b);

// Re-packs the value with the given precision (0..64) and places: decimals beyond places are
// cut (toward zero), integer digits beyond precision - places are cut from the front; the
// sign bit is kept. False when a non-zero digit was cut; false and out unchanged when the
// precision exceeds 64 or places exceed 63.
bool NormalizeBcd(const TBcd& in, TBcd& out, Word precision, Word places);

// Integer digits without leading zeros (0 below 1); the number of places; sign of a non-zero value.
Word BcdPrecision(const TBcd& bcd);
Word BcdScale(const TBcd& bcd);
bool IsBcdNegative(const TBcd& bcd);

// The nearest double.
Double BcdToDouble(const TBcd& bcd);
// The double's 15 significant digits, without trailing zeros, as its text form shows them;
// decimals beyond 63 places round half to even. NaN and infinities raise EBcdException,
// magnitudes of 1e64 and more EBcdOverflowException.
TBcd DoubleToBcd(Double value);
void DoubleToBcd(Double value, TBcd& bcd);

// Decimals beyond the fourth round half to even; false (curr unchanged) outside the range.
bool BcdToCurr(const TBcd& bcd, Currency& curr);
// The amount with 4 places, then NormalizeBcd to precision and decimals; its result.
bool CurrToBcd(Currency curr, TBcd& bcd, Integer precision = 32, Integer decimals = 4);

// Decimals are rounded half to even, or cut with truncate; EBcdOverflowException "BCD overflow"
// when the result does not fit.
Integer BcdToInteger(const TBcd& bcd, bool truncate = false);
Int64 BcdToInt64(const TBcd& bcd, bool truncate = false);
TBcd IntegerToBcd(Int64 value);

}  // namespace halvoy
