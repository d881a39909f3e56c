// Value converters whose source is a number: the integers, the floats (Currency is held as a
// double), Bcd (the value times 10000) and FmtBcd.
#include <cfloat>
#include <cmath>
#include <limits>

#include "Common/base/DalFunctions.h"
#include "Common/types/ConvertersInt.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"

namespace halvoy::conv {

namespace {

constexpr Int64 kBcdLimit = 922337203685477;  // the largest integer part a Bcd value holds
// Slightly below the largest finite float (about 3.4028E38), so the few values between the two
// already count as out of range in StoreSingle.
constexpr long double kSingleLimit = 3.4E38L;
// 2^63 is one more than the largest Int64 and has an exact floating-point form, so a range test
// must exclude it while -2^63 is still accepted.
constexpr long double kTwo63 = 9223372036854775808.0L;

// Does no range check: the caller must know that x fits the destination. The default branch serves
// both Double and Currency.
void StoreFloat(void* dst, Word d, long double x) {
  switch (d) {
    case dtSingle: Store(dst, static_cast<float>(x)); break;
    case dtExtended: StoreExtended(dst, x); break;
    default: Store(dst, static_cast<double>(x)); break;
  }
}

// True is written as a 16-bit word with all bits set, not as 1. The boolean source in FromDateTime
// accepts any nonzero word as true.
void StoreBoolean(void* dst, bool value) { Store<Word>(dst, value ? 0xFFFF : 0); }

// A float into a Single: values beyond 3.4E38 are out of range and, forced, that bound.
TConvertStatus StoreSingle(TConvertInfo& info, long double x) {
  // A NaN fails this comparison and is stored as it is, while an infinity is caught and, forced,
  // becomes the bound. As throughout these converters, a forced store still returns the error
  // status.
  if (std::fabs(x) > kSingleLimit) {
    if (!info.IgnoreErrors) return cvOutOfRange;
    Store(info.Dst, static_cast<float>(x < 0 ? -kSingleLimit : kSingleLimit));
    return cvOutOfRange;
  }
  Store(info.Dst, static_cast<float>(x));
  return cvOk;
}

// A float into a Double: the format's own limit, so that no conversion overflows.
TConvertStatus StoreDouble(TConvertInfo& info, long double x) {
  // Only a source wider than Double can exceed this limit, which is why FloatTo comes here just
  // for Extended.
  if (std::fabs(x) > DBL_MAX) {
    if (!info.IgnoreErrors) return cvOutOfRange;
    Store(info.Dst, x < 0 ? -DBL_MAX : DBL_MAX);
    return cvOutOfRange;
  }
  Store(info.Dst, static_cast<double>(x));
  return cvOk;
}

// Changes a copy of the process settings, so that numeric text built with a dot parses the same
// under any regional separator.
TFormatSettings DotSettings() {
  TFormatSettings settings = FormatSettings();
  settings.DecimalSeparator = '.';
  return settings;
}

TBcd ZeroBcd() {
  TBcd zero = NullBcd;
  zero.Precision = 8;
  zero.SignSpecialPlaces = 2;
  return zero;
}

// The text of a float, Bcd or FmtBcd value: a cut that keeps the integer part is a fraction cut.
TConvertStatus PutDecimalText(TConvertInfo& info, Word d, const String& text) {
  // The separator's index equals the length of the integer part, sign included. For "12345.67" the
  // index is 5: a capacity of 5 loses only decimals and gives cvFractionTruncated, a capacity of 4
  // cuts the number itself and gives cvValueTooLong.
  TConvertStatus status = cvOk;
  if (info.DstLength < static_cast<Integer>(text.size())) {
    const auto sep = text.find(static_cast<char>(FormatSettings().DecimalSeparator));
    status = sep != String::npos && static_cast<Integer>(sep) <= info.DstLength ? cvFractionTruncated
                                                                                : cvValueTooLong;
    if (!info.IgnoreErrors) return status;
  }
  const TConvertStatus written = PutAnsiText(info, d, text);
  // The status found here is more specific than the one from writing the text, so it wins.
  return status != cvOk ? status : written;
}

// Expects v already widened to Int64 by FromNumber. The source type s matters only for a variant
// destination.
TConvertStatus IntegerTo(TConvertInfo& info, Word s, Word d, Int64 v) {
  if (IsIntegerType(d) || d == dtInt64) return StoreInteger(info.Dst, d, info.IgnoreErrors, v);
  if (IsFloatType(d)) {
    StoreFloat(info.Dst, d, static_cast<long double>(v));
    return cvOk;
  }
  switch (d) {
    case dtBcd:
      // The check must precede the scaling, because v * 10000 would overflow Int64 beyond this
      // limit. The forced value is 9223372036854770000 with the sign of v, stored without the
      // scale check.
      if (v > kBcdLimit || v < -kBcdLimit) {
        if (!info.IgnoreErrors) return cvOutOfRange;
        Store(info.Dst, (v < 0 ? -kBcdLimit : kBcdLimit) * 10000);
        return cvOutOfRange;
      }
      return TDataConverters::CheckBcdScale(info.Dst, info.DstLength, info.IgnoreErrors, info.DstScale,
                                            v * 10000);
    case dtFmtBcd:
      return TDataConverters::CheckFmtBcdPrecision(StrToBcd(IntToStr(v), DotSettings()), info.Dst,
                                                   info.IgnoreErrors, info.DstScale, info.DstLength);
    case dtBoolean: StoreBoolean(info.Dst, v != 0); return cvOk;
    case dtVariant:
      // The variant takes the width and signedness of the source type. Narrowing loses nothing,
      // since v was loaded from that same type; the default branch carries Int64.
      switch (s) {
        case dtInt8: PutVariant(info, Variant(static_cast<signed char>(v))); break;
        case dtUInt8: PutVariant(info, Variant(static_cast<unsigned char>(v))); break;
        case dtInt16: PutVariant(info, Variant(static_cast<short>(v))); break;
        case dtUInt16: PutVariant(info, Variant(static_cast<unsigned short>(v))); break;
        case dtInt32: PutVariant(info, Variant(static_cast<int>(v))); break;
        case dtUInt32: PutVariant(info, Variant(static_cast<unsigned int>(v))); break;
        default: PutVariant(info, Variant(static_cast<long long>(v))); break;
      }
      return cvOk;
    default:
      if (IsTextType(d)) return PutValueText(info, d, IntToStr(v), cvValueTooLong);
      return cvCannotConvert;
  }
}

TConvertStatus FloatTo(TConvertInfo& info, Word s, Word d, long double x) {
  if (IsIntegerType(d) || d == dtInt64) {
    Int64 v = 0;
    TConvertStatus status = cvOk;
    // The upper bound is exclusive because 2^63 itself does not fit. A NaN fails both comparisons
    // and so reaches the else branch, never the cast.
    if (x >= -kTwo63 && x < kTwo63) {
      const long double t = std::trunc(x);
      v = static_cast<Int64>(t);
      if (t != x) status = cvFractionTruncated;
    } else {
      // Beyond 64 bits (or NaN) the value read is 0: forced, that 0 is what is stored.
      status = cvOutOfRange;
    }
    if (status != cvOk && !info.IgnoreErrors) return status;
    const TConvertStatus range = StoreInteger(info.Dst, d, info.IgnoreErrors, v);
    // The first problem found is the one reported. Forced, 300.5 into an Int8 passes 300 to
    // StoreInteger, but the result stays cvFractionTruncated.
    return status != cvOk ? status : range;
  }
  switch (d) {
    case dtSingle: return StoreSingle(info, x);
    case dtDouble:
    case dtCurrency:
      // The other sources were loaded from a float or a double, so they fit without a check.
      if (s == dtExtended) return StoreDouble(info, x);
      Store(info.Dst, static_cast<double>(x));
      return cvOk;
    case dtExtended: StoreExtended(info.Dst, x); return cvOk;
    case dtBcd: return FloatToBcd(info, x, s == dtCurrency);
    case dtFmtBcd: return FloatToFmtBcd(info, x);
    case dtBoolean: StoreBoolean(info.Dst, x != 0); return cvOk;
    case dtVariant: PutVariant(info, Variant(static_cast<double>(x))); return cvOk;
    default:
      if (IsTextType(d)) return PutDecimalText(info, d, FloatToStrF(x, ffGeneral, 15, 0, FormatSettings()));
      return cvCannotConvert;
  }
}

// Works on the value times 10000. For b = -10500 the magnitude gives 1 and 500; 500 is padded to
// "0500", stripped to "05", and the text is "-1.05".
String BcdValueText(Int64 b, char separator) {
  const bool negative = b < 0;
  // Negating in unsigned arithmetic keeps the smallest Int64 valid, whose magnitude has no signed
  // form.
  const UInt64 magnitude = negative ? UInt64(0) - static_cast<UInt64>(b) : static_cast<UInt64>(b);
  String text = negative ? "-" : "";
  text += IntToStr(magnitude / 10000);
  UInt64 decimals = magnitude % 10000;
  if (decimals != 0) {
    String digits = IntToStr(decimals);
    // Without the leading zeros 500 ten-thousandths would read as .5 instead of .05. Stripping the
    // trailing zeros afterwards must stop, as decimals is not zero.
    digits.insert(0, 4 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += separator;
    text += digits;
  }
  return text;
}

TConvertStatus BcdTo(TConvertInfo& info, Word d, Int64 b) {
  if (IsIntegerType(d) || d == dtInt64 || d == dtBoolean) {
    // Division and remainder both go toward zero, so -15000 (-1.5) gives -1 with a remainder of
    // -5000 and counts as a truncated fraction.
    const Int64 v = b / 10000;
    const TConvertStatus status = b % 10000 != 0 ? cvFractionTruncated : cvOk;
    if (status != cvOk && !info.IgnoreErrors) return status;
    // The boolean looks at the integer part only: 0.5 is a truncated fraction and, forced, is
    // stored as false.
    if (d == dtBoolean) {
      StoreBoolean(info.Dst, v != 0);
      return status;
    }
    const TConvertStatus range = StoreInteger(info.Dst, d, info.IgnoreErrors, v);
    return status != cvOk ? status : range;
  }
  if (IsFloatType(d)) {
    StoreFloat(info.Dst, d, static_cast<long double>(b) / 10000);
    return cvOk;
  }
  switch (d) {
    case dtBcd:
      return TDataConverters::CheckBcdScale(info.Dst, info.DstLength, info.IgnoreErrors, info.DstScale, b);
    case dtFmtBcd:
      // The dot passed here must match the separator in DotSettings, or the text would not parse
      // back.
      return TDataConverters::CheckFmtBcdPrecision(StrToBcd(BcdValueText(b, '.'), DotSettings()), info.Dst,
                                                   info.IgnoreErrors, info.DstScale, info.DstLength);
    case dtVariant: PutVariant(info, Variant(static_cast<double>(b) / 10000)); return cvOk;
    default:
      if (IsTextType(d)) {
        return PutDecimalText(info, d, BcdValueText(b, static_cast<char>(FormatSettings().DecimalSeparator)));
      }
      return cvCannotConvert;
  }
}

TConvertStatus FmtBcdTo(TConvertInfo& info, Word d, const TBcd& value) {
  if (IsIntegerType(d) || d == dtInt64 || d == dtBoolean) {
    // The fraction is checked before the range, so a value with both problems reports the
    // fraction.
    const TConvertStatus status = BcdIsIntegral(value) ? cvOk : cvFractionTruncated;
    if (status != cvOk && !info.IgnoreErrors) return status;
    Int64 v = 0;
    TConvertStatus range = cvOk;
    try {
      v = BcdToInt64(value, true);
    } catch (const EBcdOverflowException&) {
      // Beyond 64 bits: out of range, forced to the bound of its sign.
      range = cvOutOfRange;
      if (!info.IgnoreErrors) return status != cvOk ? status : range;
      v = IsBcdNegative(value) ? std::numeric_limits<Int64>::min() : std::numeric_limits<Int64>::max();
    }
    if (d == dtBoolean) {
      StoreBoolean(info.Dst, v != 0);
    } else {
      const TConvertStatus stored = StoreInteger(info.Dst, d, info.IgnoreErrors, v);
      // An overflow already recorded must survive, even when the substituted bound fits the
      // destination.
      if (range == cvOk) range = stored;
    }
    return status != cvOk ? status : range;
  }
  switch (d) {
    // Single needs the range check because a FmtBcd value can have far more digits than a float
    // can reach. The types below take the double as it is.
    case dtSingle: return StoreSingle(info, BcdToDouble(value));
    case dtDouble:
    case dtCurrency:
    case dtExtended: StoreFloat(info.Dst, d, BcdToDouble(value)); return cvOk;
    case dtBcd:
      return TDataConverters::FmtBcdToBcdValue(value, info.Dst, info.IgnoreErrors, info.DstScale,
                                               info.DstLength);
    case dtFmtBcd:
      return TDataConverters::CheckFmtBcdPrecision(value, info.Dst, info.IgnoreErrors, info.DstScale,
                                                   info.DstLength);
    case dtVariant: PutVariant(info, Variant(BcdToDouble(value))); return cvOk;
    default:
      if (IsTextType(d)) return PutDecimalText(info, d, BcdToStr(value, FormatSettings()));
      return cvCannotConvert;
  }
}

}  // namespace

TConvertStatus FloatToBcd(TConvertInfo& info, Extended value, bool currency) {
  TConvertStatus status = cvOk;
  // NaN needs its own test, as it fails every comparison. A value equal to the limit has no
  // fraction, so the sum formed below cannot overflow.
  if (std::isnan(value) || value > kBcdLimit || value < -kBcdLimit) {
    status = cvOutOfRange;
    if (!info.IgnoreErrors) return status;
    value = std::isnan(value) ? 0 : value < 0 ? -kBcdLimit : kBcdLimit;
  }
  const long double whole = std::trunc(value);
  // Takes eight decimals, the last four only to detect a loss. Removing the integer part first
  // keeps the product within Int64. For 12.34567, f is 34567000 and cut is 7000, so b becomes
  // 123456 with cvFractionTruncated.
  const Int64 f = static_cast<Int64>(std::nearbyint((value - whole) * 1e8L));
  const Int64 cut = f % 10000;
  // A currency is a double and may carry binary noise, so a remainder of up to 900 (0.000009) is
  // dropped without a status.
  if (cut != 0 && (!currency || cut > 900 || cut < -900)) {
    if (status == cvOk) status = cvFractionTruncated;
    if (!info.IgnoreErrors) return status;
  }
  // Rounding can bring f to a full 100000000, which carries correctly: 1.999999999 gives 10000 +
  // 10000 = 20000, that is 2.
  const Int64 b = static_cast<Int64>(whole) * 10000 + f / 10000;
  const TConvertStatus scale =
      TDataConverters::CheckBcdScale(info.Dst, info.DstLength, info.IgnoreErrors, info.DstScale, b);
  return status != cvOk ? status : scale;
}

// Converts through text of 15 significant digits, so digits beyond those are rounded away without
// a status. The same settings format and parse the text, which keeps the separators equal.
TConvertStatus FloatToFmtBcd(TConvertInfo& info, Extended value) {
  const TFormatSettings settings = FormatSettings();
  TBcd bcd;
  TConvertStatus status = cvOk;
  if (!TryStrToBcd(FloatToStrF(value, ffGeneral, 15, 0, settings), bcd, settings)) {
    // The general form of very large or very small magnitudes has an exponent.
    status = cvOutOfRange;
    if (!info.IgnoreErrors) return status;
    // The forced zero still goes through the precision check below, but the result stays
    // cvOutOfRange.
    bcd = ZeroBcd();
  }
  const TConvertStatus steps =
      TDataConverters::CheckFmtBcdPrecision(bcd, info.Dst, info.IgnoreErrors, info.DstScale, info.DstLength);
  return status != cvOk ? status : steps;
}

TConvertStatus FromNumber(TConvertInfo& info, Word s, Word d) {
  // Byte and blob destinations get the raw bytes of the source value, not a converted number, so
  // this must come before the dispatch by type.
  if (IsByteType(d) || d == dtBlob) return PutImage(info, d, info.Src, ImageSize(s));
  switch (s) {
    case dtInt8: return IntegerTo(info, s, d, Load<ShortInt>(info.Src));
    case dtUInt8: return IntegerTo(info, s, d, Load<Byte>(info.Src));
    case dtInt16: return IntegerTo(info, s, d, Load<SmallInt>(info.Src));
    case dtUInt16: return IntegerTo(info, s, d, Load<Word>(info.Src));
    case dtInt32: return IntegerTo(info, s, d, Load<Integer>(info.Src));
    case dtUInt32: return IntegerTo(info, s, d, Load<Cardinal>(info.Src));
    case dtInt64: return IntegerTo(info, s, d, Load<Int64>(info.Src));
    case dtSingle: return FloatTo(info, s, d, Load<float>(info.Src));
    case dtDouble:
    case dtCurrency: return FloatTo(info, s, d, Load<double>(info.Src));
    case dtExtended: return FloatTo(info, s, d, LoadExtended(info.Src));
    case dtBcd: return BcdTo(info, d, Load<Int64>(info.Src));
    case dtFmtBcd: try { return FmtBcdTo(info, d, Load<TBcd>(info.Src));
      } catch (const EBcdException&) {
        return cvInvalidNumber;  // a damaged record (a nibble above 9, precision above 64)
      }
    default: return cvCannotConvert;
  }
}

}  // namespace halvoy::conv
