// Numeric values in the server's binary form (base-10000 digit groups): read straight into the
// record store's number kinds, and built from variants and numeric texts for writing.
#pragma once

#include <string_view>
#include <vector>

#include "platform/rtl/Bcd.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TPgSQLNet;
class Variant;

inline constexpr Word kPgNumericPositive = 0x0000;
inline constexpr Word kPgNumericNegative = 0x4000;
inline constexpr Word kPgNumericNaN = 0xC000;
inline constexpr Word kPgNumericPlusInfinity = 0xD000;
inline constexpr Word kPgNumericMinusInfinity = 0xF000;
// The longest numeric text read for writing, in significant decimal digits.
inline constexpr Integer kPgNumericMaxTextDigits = 1001;

// A checked view of a binary numeric: the header and the digit groups still in wire order.
struct TPgNumericView {
  Integer ndigits = 0;
  Integer weight = 0;
  Word sign = kPgNumericPositive;
  Integer dscale = 0;
  const Byte* digits = nullptr;

  Word Group(Integer i) const noexcept { return static_cast<Word>((digits[2 * i] << 8) | digits[2 * i + 1]); }
  bool IsSpecial() const noexcept {
    return sign == kPgNumericNaN || sign == kPgNumericPlusInfinity || sign == kPgNumericMinusInfinity;
  }
};

// Checks the layout (length, sign word, groups 0-9999); EConvertError when it is damaged.
TPgNumericView PgNumericView(const Byte* bytes, Integer size);

// The integer value; EInvalidCast "Invalid class typecast" for a fraction, EConvertError for NaN,
// an infinity or a value outside [min, max].
Int64 PgNumericToInt64(const TPgNumericView& v, Int64 min, Int64 max);
// Ten-thousandths (decimals past the fourth are dropped); EConvertError as above.
Int64 PgNumericToTenThousandths(const TPgNumericView& v);
// NaN and the infinities as the double's own.
Double PgNumericToDouble(const TPgNumericView& v);
// At most 64 digits, those nearest the units first; EConvertError for NaN and infinities.
TBcd PgNumericToBcd(const TPgNumericView& v);
// The server's text of the value ("NaN", "Infinity", "-12.50" with the display scale).
String PgNumericToText(const TPgNumericView& v);

// A numeric built for writing.
struct TPgNumericVar {
  Integer weight = 0;
  Word sign = kPgNumericPositive;
  Integer dscale = 0;
  std::vector<Word> digits;
};

// The numeric text grammar: blanks, sign, digits with at most one point ("." or the locale's
// decimal separator), an exponent, blanks. EConvertError "Invalid NUMERIC string: '%s'".
TPgNumericVar PgNumericFromText(std::string_view text);
TPgNumericVar PgNumericFromInt64(Int64 value);
TPgNumericVar PgNumericFromUInt64(UInt64 value);
TPgNumericVar PgNumericFromDouble(Double value);
TPgNumericVar PgNumericFromBcd(const TBcd& value);
// By the variant's kind; EConvertError "Cannot convert type" for one without a number.
TPgNumericVar PgNumericFromVariant(const Variant& value);
// Header and groups, leading and trailing zero groups removed.
void PgNumericWrite(TPgSQLNet& net, TPgNumericVar value);

}  // namespace halvoy
