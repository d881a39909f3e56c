/*
 * Converts the server's binary numeric to integers, doubles, BCD and text, and builds the same
 * form from such values for writing. Reading starts at PgNumericView, which checks the bytes once;
 * the PgNumericTo functions rely on those checks. For writing, the PgNumericFrom functions fill a
 * TPgNumericVar, doubles and BCD by way of decimal text, and PgNumericWrite strips spare zero
 * groups before sending it. In both directions group i is worth its number times 10000 to the
 * power weight - i, so 12345.67 is the groups 1, 2345, 6700 with weight 1.
 */
#include "PostgreSql/values/PgNumeric.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "Common/CommonConsts.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/values/PgTimeStamp.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

namespace {

constexpr Integer kHeaderSize = 8;

[[noreturn]] void RaiseRange(const TPgNumericView& v) {
  throw EConvertError(SPgNumericOutOfRange, {PgNumericToText(v)});
}
// NaN and the infinities have no value in an integer or a decimal field.
[[noreturn]] void RaiseSpecial(const TPgNumericView& v) { RaiseRange(v); }

// The cast through SmallInt keeps the sign: the bytes FF FF are a weight of -1, not 65535.
Integer ReadInt16At(const Byte* p) { return static_cast<SmallInt>((p[0] << 8) | p[1]); }

// The integer part's magnitude, exact while it fits 64 bits; false when it does not.
bool IntegerPart(const TPgNumericView& v, UInt64& result, bool& hasFraction) {
  UInt64 value = 0;
  hasFraction = false;
  for (Integer i = 0; i < v.ndigits; ++i) {
    const Word group = v.Group(i);
    if (i > v.weight) {
      if (group != 0) hasFraction = true;
      continue;
    }
    // Tested before multiplying, since unsigned arithmetic would wrap unnoticed. A false return
    // leaves result unset; hasFraction is then still false, because the integer groups come before
    // the fraction.
    if (value > (std::numeric_limits<UInt64>::max() - group) / 10000) return false;
    value = value * 10000 + group;
  }
  // Zero groups between the last digit group and the units.
  for (Integer k = v.ndigits; k <= v.weight; ++k) {
    if (value > std::numeric_limits<UInt64>::max() / 10000) return false;
    value *= 10000;
  }
  result = value;
  return true;
}

// Applies the sign and the limits. Expects max to be at least 0: it is compared as unsigned, and a
// negative value is tested against min alone.
Int64 Signed(const TPgNumericView& v, UInt64 magnitude, Int64 min, Int64 max) {
  if (v.sign == kPgNumericNegative) {
    // -(min + 1) + 1 is the size of min without negating min itself, which would overflow for the
    // lowest Int64: for min = -32768 it is 32767 + 1 = 32768.
    if (magnitude > static_cast<UInt64>(-(min + 1)) + 1) RaiseRange(v);
    // Negates one less and then subtracts the 1, so that a magnitude of 2^63 reaches the lowest
    // Int64 without signed overflow.
    const Int64 value = magnitude == 0 ? 0 : -static_cast<Int64>(magnitude - 1) - 1;
    if (value < min) RaiseRange(v);
    return value;
  }
  if (magnitude > static_cast<UInt64>(max)) RaiseRange(v);
  return static_cast<Int64>(magnitude);
}

[[noreturn]] void RaiseInvalidText(std::string_view text) {
  throw EConvertError(SPgInvalidNumericString, {String(text)});
}

}  // namespace

TPgNumericView PgNumericView(const Byte* bytes, Integer size) {
  if (size < kHeaderSize) throw EConvertError(SPgBadNumericValue, {size});
  TPgNumericView v;
  v.ndigits = ReadInt16At(bytes);
  v.weight = ReadInt16At(bytes + 2);
  v.sign = static_cast<Word>((bytes[4] << 8) | bytes[5]);
  v.dscale = ReadInt16At(bytes + 6);
  // The groups stay in the caller's bytes, so the view must not outlive them.
  v.digits = bytes + kHeaderSize;
  // The size must match exactly: 3 groups need 8 + 6 = 14 bytes. This keeps Group(i) inside the
  // buffer for i below ndigits.
  if (v.ndigits < 0 || v.dscale < 0 || size != kHeaderSize + 2 * v.ndigits)
    throw EConvertError(SPgBadNumericValue, {size});
  if (v.sign != kPgNumericPositive && v.sign != kPgNumericNegative && !v.IsSpecial())
    throw EConvertError(SPgBadNumericValue, {size});
  if (v.IsSpecial() && v.ndigits != 0) throw EConvertError(SPgBadNumericValue, {size});
  // The conversions count on four decimal digits a group; PgNumericToText pads with 4 -
  // text.size() zeros, which would wrap for a five-digit group.
  for (Integer i = 0; i < v.ndigits; ++i) {
    if (v.Group(i) > 9999) throw EConvertError(SPgBadNumericValue, {size});
  }
  return v;
}

Int64 PgNumericToInt64(const TPgNumericView& v, Int64 min, Int64 max) {
  if (v.IsSpecial()) RaiseSpecial(v);
  UInt64 magnitude;
  bool hasFraction;
  const bool fits = IntegerPart(v, magnitude, hasFraction);
  if (hasFraction) throw EInvalidCast(SInvalidClassTypecast);
  if (!fits) RaiseRange(v);
  return Signed(v, magnitude, min, max);
}

// 12.3456 is the groups 12 and 3456 with weight 0, giving 12 * 10000 + 3456 = 123456. Dropping
// later decimals cuts toward zero: -0.00019 gives -1.
Int64 PgNumericToTenThousandths(const TPgNumericView& v) {
  if (v.IsSpecial()) RaiseSpecial(v);
  UInt64 magnitude;
  bool hasFraction;
  if (!IntegerPart(v, magnitude, hasFraction) || magnitude > std::numeric_limits<UInt64>::max() / 10000)
    RaiseRange(v);
  magnitude *= 10000;
  // The group right of the units holds the first four decimals; later ones are dropped.
  const Integer first = v.weight + 1;
  if (first >= 0 && first < v.ndigits) magnitude += v.Group(first);
  return Signed(v, magnitude, std::numeric_limits<Int64>::min(), std::numeric_limits<Int64>::max());
}

Double PgNumericToDouble(const TPgNumericView& v) {
  switch (v.sign) {
    case kPgNumericNaN: return std::numeric_limits<Double>::quiet_NaN();
    case kPgNumericPlusInfinity: return std::numeric_limits<Double>::infinity();
    case kPgNumericMinusInfinity: return -std::numeric_limits<Double>::infinity();
    default: break;
  }
  // Exact powers of ten only: the groups summed exactly and scaled by one exact power round once,
  // to the double nearest the value, as its text reads.
  static constexpr Double kPowers[6] = {1.0, 1e4, 1e8, 1e12, 1e16, 1e20};
  // g is the power of 10000 of the last group, so the value is sum * 10000^g. For 12.5 the groups
  // are 12 and 5000: sum 125000, g = -1, 125000 / 10000 = 12.5.
  const Integer g = v.weight + 1 - v.ndigits;
  UInt64 sum = 0;
  for (Integer i = 0; i < v.ndigits && i < 4; ++i) sum = sum * 10000 + v.Group(i);
  if (v.ndigits > 4 || sum > (UInt64{1} << 53) || g > 5 || g < -5) {
    // Otherwise the sum or the scaling would round as well (and 1,000 digits sum to an infinity,
    // which scaled down is NaN): read the text.
    const String text = PgNumericToText(v);
    Double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars leaves value unchanged when out of range, so the weight tells too large from too
    // small. The sign is added here because a successful read has already taken it from the text.
    if (r.ec == std::errc::result_out_of_range) {
      value = v.weight >= 0 ? std::numeric_limits<Double>::infinity() : 0.0;
      if (v.sign == kPgNumericNegative) value = -value;
    }
    return value;
  }
  auto value = static_cast<Double>(sum);
  if (g > 0) {
    value *= kPowers[g];
  } else if (g < 0) {
    value /= kPowers[-g];
  }
  return v.sign == kPgNumericNegative ? -value : value;
}

TBcd PgNumericToBcd(const TPgNumericView& v) {
  if (v.IsSpecial()) RaiseSpecial(v);
  Byte digits[64];
  Integer count = 0, places = 0;
  // Integer groups: the 16 nearest the units (missing ones between the last group and the units
  // are zeros), leading zeros skipped.
  const Integer firstGroup = v.weight >= 16 ? v.weight - 15 : 0;
  // A value too large for 64 digits is refused rather than cut at the top.
  for (Integer i = 0; i < firstGroup && i < v.ndigits; ++i) {
    if (v.Group(i) != 0) RaiseRange(v);
  }
  for (Integer k = firstGroup; k <= v.weight; ++k) {
    const Integer i = k;  // group index counted from the first group
    const Word group = i < v.ndigits ? v.Group(i) : 0;
    for (Integer d = 1000; d >= 1; d /= 10) {
      const Byte digit = static_cast<Byte>(group / d % 10);
      // Leading zeros are skipped here but kept among the decimals: 0.05 gives the digits 0 and 5
      // with two places.
      if (count == 0 && digit == 0) continue;
      digits[count++] = digit;
    }
  }
  // Fraction digits while there is room; groups before the first one (a weight below -1) are zeros.
  for (Integer i = v.weight + 1; i < v.ndigits && count < 64; ++i) {
    const Word group = i < 0 ? 0 : v.Group(i);
    for (Integer d = 1000; d >= 1 && count < 64; d /= 10) {
      digits[count++] = static_cast<Byte>(group / d % 10);
      ++places;
    }
  }
  // Drops trailing decimals that are zero; the test on places keeps the zeros of a whole number
  // such as 100.
  while (places > 0 && digits[count - 1] == 0) {
    --count;
    --places;
  }
  TBcd bcd{};
  if (count == 0) {
    bcd.Precision = 1;
    return bcd;
  }
  bcd.Precision = static_cast<Byte>(count);
  // The sign is the top bit and the count of decimals sits below it: -12.5 has precision 3, 0x81
  // here and the Fraction bytes 0x12 0x50.
  bcd.SignSpecialPlaces = static_cast<Byte>(places | (v.sign == kPgNumericNegative ? 0x80 : 0));
  for (Integer i = 0; i < count; ++i)
    bcd.Fraction[i / 2] |= static_cast<Byte>(i % 2 == 0 ? digits[i] << 4 : digits[i]);
  return bcd;
}

String PgNumericToText(const TPgNumericView& v) {
  switch (v.sign) {
    case kPgNumericNaN: return "NaN";
    case kPgNumericPlusInfinity: return "Infinity";
    case kPgNumericMinusInfinity: return "-Infinity";
    default: break;
  }
  String out;
  if (v.sign == kPgNumericNegative) out += '-';
  if (v.weight < 0) {
    out += '0';
  } else {
    for (Integer k = 0; k <= v.weight; ++k) {
      const Word group = k < v.ndigits ? v.Group(k) : 0;
      char buf[8];
      const auto r = std::to_chars(buf, buf + sizeof buf, group);
      const String text(buf, r.ptr);
      out += k == 0 ? text : String(4 - text.size(), '0') + text;
    }
  }
  if (v.dscale > 0) {
    out += '.';
    // The display scale alone sets the number of decimals, so stored digits past it are left out
    // and missing ones print as 0. 12.50 takes 5 and 0 from the group 5000.
    for (Integer d = 0; d < v.dscale; ++d) {
      const Integer i = v.weight + 1 + d / 4;  // group index
      const Word group = i >= 0 && i < v.ndigits ? v.Group(i) : 0;
      static constexpr Integer kDiv[4] = {1000, 100, 10, 1};
      out += static_cast<char>('0' + group / kDiv[d % 4] % 10);
    }
  }
  return out;
}

TPgNumericVar PgNumericFromText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  TPgNumericVar result;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const char localeSeparator = static_cast<char>(FormatSettings().DecimalSeparator);
  std::string digits;
  Integer beforePoint = -1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (digits.empty() && c == '0' && beforePoint < 0) continue;  // leading zeros of the integer part
      digits += c;
    } else if ((c == '.' || c == localeSeparator) && beforePoint < 0) {
      beforePoint = static_cast<Integer>(digits.size());
    } else {
      break;
    }
  }
  // At least one digit, a skipped zero counting.
  bool anyDigit = false;
  for (size_t k = 0; k < i; ++k) anyDigit = anyDigit || (text[k] >= '0' && text[k] <= '9');
  if (!anyDigit) RaiseInvalidText(text);
  if (beforePoint < 0) beforePoint = static_cast<Integer>(digits.size());
  Int64 exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Stops growing past 100000000, so a long exponent cannot overflow and still fails the limit
      // of 1000000 below.
      if (exponent < 100000000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (i == start) RaiseInvalidText(text);
    if (expNegative) exponent = -exponent;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) RaiseInvalidText(text);
  // Decimals as written, trailing zeros included: 1.50 has 2, and 1.25e1 has 3 - 1 - 1 = 1.
  const Int64 scale = static_cast<Int64>(digits.size()) - beforePoint - exponent;
  // Significant digits only: decimal exponents are kept per digit.
  size_t first = 0, last = digits.size();
  while (first < last && digits[first] == '0') ++first;
  while (last > first && digits[last - 1] == '0') --last;
  if (static_cast<Integer>(last - first) > kPgNumericMaxTextDigits || scale > 0x3FFF || exponent > 1000000 ||
      exponent < -1000000)
    RaiseInvalidText(text);
  result.dscale = scale > 0 ? static_cast<Integer>(scale) : 0;
  if (first == last) return result;  // zero: no groups, sign and weight 0
  // The power of ten of a kept digit: in 12345.67 the 1 has 5 - 1 - 0 = 4 and the 6 has 5 - 1 - 5
  // = -1.
  const auto expOf = [&](size_t index) {
    return static_cast<Int64>(beforePoint) - 1 - static_cast<Int64>(index) + exponent;
  };
  // Rounds down, where / rounds toward zero: the powers -1 to -4 belong to group -1, not to group
  // 0.
  const auto floorDiv4 = [](Int64 e) { return e >= 0 ? e / 4 : -((-e + 3) / 4); };
  const Int64 weight = floorDiv4(expOf(first));
  const Int64 lastGroup = floorDiv4(expOf(last - 1));
  if (weight > 32767 || lastGroup < -32768) RaiseInvalidText(text);
  result.weight = static_cast<Integer>(weight);
  result.sign = negative ? kPgNumericNegative : kPgNumericPositive;
  result.digits.assign(static_cast<size_t>(weight - lastGroup + 1), 0);
  static constexpr Word kPlace[4] = {1, 10, 100, 1000};
  for (size_t k = first; k < last; ++k) {
    const Int64 e = expOf(k);
    const Int64 g = floorDiv4(e);
    result.digits[static_cast<size_t>(weight - g)] +=
        static_cast<Word>((digits[k] - '0') * kPlace[e - g * 4]);
  }
  return result;
}

// Groups come out lowest first and are turned round: 12345678 gives 5678, then 1234, with weight
// 1. Zero has no groups and weight -1, which PgNumericWrite turns into weight 0.
TPgNumericVar PgNumericFromUInt64(UInt64 value) {
  TPgNumericVar result;
  std::vector<Word> groups;
  while (value != 0) {
    groups.push_back(static_cast<Word>(value % 10000));
    value /= 10000;
  }
  result.digits.assign(groups.rbegin(), groups.rend());
  result.weight = static_cast<Integer>(groups.size()) - 1;
  return result;
}

TPgNumericVar PgNumericFromInt64(Int64 value) {
  // Subtracting as unsigned gives 2^63 for the lowest Int64, whose negation does not fit the
  // signed type.
  const UInt64 magnitude = value < 0 ? 0 - static_cast<UInt64>(value) : static_cast<UInt64>(value);
  TPgNumericVar result = PgNumericFromUInt64(magnitude);
  if (value < 0) result.sign = kPgNumericNegative;
  return result;
}

TPgNumericVar PgNumericFromDouble(Double value) {
  if (!std::isfinite(value)) throw EConvertError(SCannotConvertType);
  char buf[64];
  // Whole values get 18 significant digits, others 15, so 0.1 is written as 0.1 and not with the
  // digits of its binary form.
  const int precision = value == std::trunc(value) ? 17 : 14;
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision);
  // The expansion's trailing zeros are no decimals of the value.
  std::string_view text(buf, r.ptr - buf);
  // Without this step 1.5 would arrive as 1.50000000000000 and be given 14 decimals in its scale.
  // A bare point left at the end goes too.
  const size_t e = text.find('e');
  size_t end = e;
  while (end > 0 && text[end - 1] == '0') --end;
  if (end > 0 && text[end - 1] == '.') --end;
  return PgNumericFromText(std::string(text.substr(0, end)) + std::string(text.substr(e)));
}

TPgNumericVar PgNumericFromBcd(const TBcd& value) {
  return PgNumericFromText(BcdToStr(value, PgWireFormatSettings()));
}

TPgNumericVar PgNumericFromVariant(const Variant& value) {
  switch (VarType(value) & varTypeMask) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean: return PgNumericFromInt64(VarToInt64(value));
    case varUInt64: return PgNumericFromUInt64(VarToUInt64(value));
    case varSingle:
    case varDouble: return PgNumericFromDouble(VarToDouble(value));
    case varCurrency: {
      const Int64 scaled = VarToCurrency(value).Scaled();
      TPgNumericVar result = PgNumericFromInt64(scaled);
      // Four decimals: the groups move one place right; the scale is that of the decimal text.
      result.weight -= 1;
      // For 12.5 the scaled value is 125000 and fraction 5000; three zeros come off, leaving a
      // scale of 1. The sign of fraction does not matter, as it is compared with 0 alone.
      Int64 fraction = scaled % 10000;
      result.dscale = fraction == 0 ? 0 : 4;
      while (fraction != 0 && fraction % 10 == 0) {
        fraction /= 10;
        --result.dscale;
      }
      return result;
    }
    case varString:
    case varOleStr: return PgNumericFromText(VarToStr(value));
    default:
      if (VarIsFMTBcd(value)) return PgNumericFromBcd(VarToBcd(value));
      throw EConvertError(SCannotConvertType);
  }
}

void PgNumericWrite(TPgSQLNet& net, TPgNumericVar value) {
  std::vector<Word>& d = value.digits;
  size_t first = 0, last = d.size();
  while (first < last && d[first] == 0) ++first;
  while (last > first && d[last - 1] == 0) --last;
  const Integer ndigits = static_cast<Integer>(last - first);
  // Each leading group removed lowers the weight by one: 0, 5 with weight 1 becomes 5 with weight
  // 0. Trailing ones leave it alone.
  Integer weight = value.weight - static_cast<Integer>(first);
  Word sign = value.sign;
  // Zero goes out with weight 0 and no sign; a special sign word has no groups either and is kept.
  if (ndigits == 0) {
    weight = 0;
    if (sign == kPgNumericNegative) sign = kPgNumericPositive;
  }
  net.WriteInt16(static_cast<SmallInt>(ndigits));
  net.WriteInt16(static_cast<SmallInt>(weight));
  net.WriteWord(sign);
  net.WriteInt16(static_cast<SmallInt>(value.dscale));
  for (size_t i = first; i < last; ++i) net.WriteWord(d[i]);
}

}  // namespace halvoy
