/*
 * Converts packed decimal records, which hold two digits to a byte, a sign bit and a count of
 * decimal places, to and from text, integers, Double and Currency. Values pass through TDecimal:
 * ReadBcd checks and unpacks a record, WriteBcd packs one and refuses what the format cannot hold.
 * Callers see a misfit as false or as EBcdOverflowException, while a malformed source record
 * throws EBcdException from ReadBcd even in functions that return bool.
 */
#include "platform/rtl/Bcd.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/rtl/DecimalText.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumText.h"

namespace halvoy {

HALVOY_CLASS_IMPL(EBcdException, Exception)
HALVOY_CLASS_IMPL(EBcdOverflowException, EBcdException)

namespace {

constexpr const char* kInvalidBcdValue = "%s is not a valid BCD value";
constexpr const char* kBcdOverflow = "BCD overflow";
constexpr const char* kInvalidBcd = "Invalid BCD value";
constexpr int kMaxPlaces = kBcdPlacesMask;
constexpr Integer kNoDecimalLimit = 9999;

// Digit 0 is the high half of Fraction[0], digit 1 its low half.
Byte Nibble(const TBcd& bcd, int index) {
  Byte pair = bcd.Fraction[index / 2];
  return index % 2 == 0 ? pair >> 4 : pair & 0x0F;
}

void SetNibble(TBcd& bcd, int index, Byte digit) {
  Byte& pair = bcd.Fraction[index / 2];
  pair = index % 2 == 0 ? static_cast<Byte>((pair & 0x0F) | (digit << 4))
                        : static_cast<Byte>((pair & 0xF0) | digit);
}

// The exact value of a record; a negative zero reads as zero.
TDecimal ReadBcd(const TBcd& bcd) {
  // Must come before the loop, which indexes Fraction up to this count.
  if (bcd.Precision > kMaxFmtBcdDigits) throw EBcdException(kInvalidBcd);
  TDecimal d;
  d.Digits.reserve(bcd.Precision);
  for (int i = 0; i < bcd.Precision; ++i) {
    Byte digit = Nibble(bcd, i);
    if (digit > 9) throw EBcdException(kInvalidBcd);
    d.Digits += static_cast<char>('0' + digit);
  }
  d.Scale = bcd.SignSpecialPlaces & kBcdPlacesMask;
  d.Negative = (bcd.SignSpecialPlaces & kBcdSignBit) != 0;
  d.Trim();
  return d;
}

// Packs a value with precision = its digits (at least its places, at least 1); false when that
// needs more than 64 digits or 63 places.
bool WriteBcd(TDecimal d, TBcd& bcd) {
  // A negative Scale stands for integer zeros not held in Digits; the places field cannot express
  // that, so the value is first brought to Scale 0.
  if (d.Scale < 0) RescaleDecimal(d, 0, TDecimalRounding::Truncate);
  // Digits "5" with Scale 2 (0.05) gets precision 2 and a lead of 1, so the nibbles are 0 and 5.
  int precision = std::max({static_cast<int>(d.Digits.size()), d.Scale, 1});
  if (precision > kMaxFmtBcdDigits || d.Scale > kMaxPlaces) return false;
  TBcd result{};
  result.Precision = static_cast<Byte>(precision);
  result.SignSpecialPlaces = static_cast<Byte>(d.Scale | (d.Negative && !d.IsZero() ? kBcdSignBit : 0));
  int lead = precision - static_cast<int>(d.Digits.size());
  for (std::size_t i = 0; i < d.Digits.size(); ++i)
    SetNibble(result, lead + static_cast<int>(i), static_cast<Byte>(d.Digits[i] - '0'));
  // Assigned only on success, so a false return leaves the caller's record untouched.
  bcd = result;
  return true;
}

// Decimal zeros that do not fit go; anything else that does not fit is an overflow.
bool FitBcd(TDecimal d, TBcd& bcd) {
  // The first try keeps trailing zeros, so 1.50 is stored with two places; a 1 with 70 decimal
  // zeros fails here and is stripped to fit.
  if (WriteBcd(d, bcd)) return true;
  d.StripTrailingZeros(0);
  return WriteBcd(std::move(d), bcd);
}

// Keeps malformed text apart from a number too large to pack: StrToBcd throws a different
// exception for each, TryStrToBcd returns false for both.
enum class TextResult { Ok, Invalid, Overflow };

TextResult TextToBcd(const String& text, TBcd& bcd, const TFormatSettings& settings) {
  TDecimal d;
  if (!ParseDecimal(text, static_cast<char>(settings.DecimalSeparator), false, d)) return TextResult::Invalid;
  return FitBcd(std::move(d), bcd) ? TextResult::Ok : TextResult::Overflow;
}

// The integer of a value rounded to no decimals.
Int64 ToInt64(const TBcd& bcd, bool truncate) {
  TDecimal d = ReadBcd(bcd);
  Int64 result = 0;
  // An Int64 has at most 19 digits. Values of 19 digits may still be out of range, which the
  // conversion after the rounding finds.
  if (d.IntegerDigits() > 19) throw EBcdOverflowException(kBcdOverflow);
  RescaleDecimal(d, 0, truncate ? TDecimalRounding::Truncate : TDecimalRounding::HalfEven);
  if (!DecimalDigitsToInt64(d, true, result)) throw EBcdOverflowException(kBcdOverflow);
  return result;
}

}  // namespace

bool TryStrToBcd(const String& text, TBcd& bcd) { return TryStrToBcd(text, bcd, FormatSettings()); }

bool TryStrToBcd(const String& text, TBcd& bcd, const TFormatSettings& settings) {
  return TextToBcd(text, bcd, settings) == TextResult::Ok;
}

TBcd StrToBcd(const String& text) { return StrToBcd(text, FormatSettings()); }

TBcd StrToBcd(const String& text, const TFormatSettings& settings) {
  TBcd bcd{};
  switch (TextToBcd(text, bcd, settings)) {
    case TextResult::Ok: return bcd;
    case TextResult::Invalid: throw EBcdException(kInvalidBcdValue, {text});
    case TextResult::Overflow: break;
  }
  throw EBcdOverflowException(kBcdOverflow);
}

String BcdToStr(const TBcd& bcd) { return BcdToStr(bcd, FormatSettings()); }

String BcdToStr(const TBcd& bcd, const TFormatSettings& settings) {
  TDecimal d = ReadBcd(bcd);
  d.StripTrailingZeros(0);
  return DecimalToPlainText(std::move(d), static_cast<char>(settings.DecimalSeparator));
}

Integer BcdCompare(const TBcd& a, const TBcd& b) { return CompareDecimal(ReadBcd(a), ReadBcd(b)); }

// Moves the digits into a record of the given precision and places, cutting without rounding.
// 123.45 into precision 4, places 1 gives highest 3: exponents 2 to -1 land in nibbles 0 to 3, the
// 5 at exponent -2 is dropped, and the result is 123.4 with false. So false can mean that out
// holds a cut value, or, when precision or places exceed the format, that out was not written.
bool NormalizeBcd(const TBcd& in, TBcd& out, Word precision, Word places) {
  if (precision > kMaxFmtBcdDigits || places > kMaxPlaces) return false;
  TDecimal d = ReadBcd(in);
  // Digit i of the source stands for 10^(exponent of the last digit + distance from the end).
  int size = static_cast<int>(d.Digits.size());
  int highest = precision - places;  // first exponent that does not fit
  TBcd result{};
  result.Precision = static_cast<Byte>(precision);
  result.SignSpecialPlaces = static_cast<Byte>((in.SignSpecialPlaces & kBcdSignBit) | places);
  bool exact = true;
  for (int i = 0; i < size; ++i) {
    int exponent = size - 1 - i - d.Scale;
    Byte digit = static_cast<Byte>(d.Digits[i] - '0');
    if (exponent >= highest || exponent < -static_cast<int>(places)) {
      if (digit != 0) exact = false;
      continue;
    }
    SetNibble(result, precision - 1 - places - exponent, digit);
  }
  // Written after the last use of in, so both may be the same record.
  out = result;
  return exact;
}

// Counts the digits before the point, not the record's Precision field: 123.45 gives 3.
Word BcdPrecision(const TBcd& bcd) { return static_cast<Word>(std::max(0, ReadBcd(bcd).IntegerDigits())); }

// Reads the field without unpacking the digits, so a malformed record does not throw here.
Word BcdScale(const TBcd& bcd) { return bcd.SignSpecialPlaces & kBcdPlacesMask; }

// Goes through ReadBcd rather than testing the sign bit, so that a negative zero is not negative.
bool IsBcdNegative(const TBcd& bcd) { return ReadBcd(bcd).Negative; }

Double BcdToDouble(const TBcd& bcd) {
  TDecimal d = ReadBcd(bcd);
  if (d.IsZero()) return 0.0;
  // 123.45 becomes "12345e-2". With at most 64 digits and 63 places the value stays within
  // Double's range, so the parse result needs no check.
  String text = d.Digits + "e" + std::to_string(-d.Scale);
  Double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return d.Negative ? -value : value;
}

TBcd DoubleToBcd(Double value) {
  TBcd bcd{};
  DoubleToBcd(value, bcd);
  return bcd;
}

void DoubleToBcd(Double value, TBcd& bcd) {
  if (!std::isfinite(value)) throw EBcdException(kInvalidBcdValue, {FloatToStr(value)});
  // The digits of the value's general text.
  TFloatRec rec;
  // Fifteen significant digits drop the binary noise: 0.1 + 0.2 is packed as 0.3.
  FloatToDecimal(rec, value, 15, kNoDecimalLimit);
  TDecimal d = DecimalFromFloatRec(rec);
  // The two ends differ: 1e70 throws here, while 1e-70 is rounded to zero at 63 places below.
  if (d.IntegerDigits() > kMaxFmtBcdDigits) throw EBcdOverflowException(kBcdOverflow);
  if (d.Scale > kMaxPlaces) RescaleDecimal(d, kMaxPlaces, TDecimalRounding::HalfEven);
  d.StripTrailingZeros(0);
  if (!WriteBcd(std::move(d), bcd)) throw EBcdOverflowException(kBcdOverflow);
}

bool BcdToCurr(const TBcd& bcd, Currency& curr) { return DecimalToCurr(ReadBcd(bcd), curr); }

bool CurrToBcd(Currency curr, TBcd& bcd, Integer precision, Integer decimals) {
  if (precision < 0 || decimals < 0) return false;
  TBcd exact{};
  // Scaled() counts ten-thousandths, so 12.5 arrives as 125000 with scale 4. An Int64 has at most
  // 19 digits and always fits, hence the ignored result.
  WriteBcd(DecimalFromInt64(curr.Scaled(), 4), exact);
  // Clamped before narrowing, or 65537 would wrap to 1; NormalizeBcd refuses the clamped 65535.
  return NormalizeBcd(exact, bcd, static_cast<Word>(std::min(precision, 0xFFFF)),
                      static_cast<Word>(std::min(decimals, 0xFFFF)));
}

Integer BcdToInteger(const TBcd& bcd, bool truncate) {
  Int64 value = ToInt64(bcd, truncate);
  // Tested while still 64 bits wide, since the cast would silently change a value outside
  // Integer's range.
  if (value < std::numeric_limits<Integer>::min() || value > std::numeric_limits<Integer>::max())
    throw EBcdOverflowException(kBcdOverflow);
  return static_cast<Integer>(value);
}

Int64 BcdToInt64(const TBcd& bcd, bool truncate) { return ToInt64(bcd, truncate); }

TBcd IntegerToBcd(Int64 value) {
  TBcd bcd{};
  WriteBcd(DecimalFromInt64(value, 0), bcd);
  return bcd;
}

}  // namespace halvoy
