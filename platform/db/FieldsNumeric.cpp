// Number fields: integers, large integers, floats, currency, BCD and FMTBCD.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/VarUtils.h"

namespace halvoy {

namespace {

// Reports a value outside its limits and does not return. Taking Extended lets the integer, float
// and currency fields share it. The argument order must match the placeholders of
// SFieldRangeError: value, field name, low, high.
[[noreturn]] void RangeError(const TField* field, Extended value, Extended low, Extended high) {
  DatabaseErrorFmt(SFieldRangeError, {value, field->DisplayName(), low, high});
}

}  // namespace

// --- TNumericField ---

void TNumericField::SetDisplayFormat(const String& value) {
  display_format_ = value;
  PropertyChanged(false);
}

void TNumericField::SetEditFormat(const String& value) {
  edit_format_ = value;
  PropertyChanged(false);
}

// Edit text falls back to the display format when no edit format is set, but display text never
// falls back to the edit format. With display format "#,##0" and an empty edit format both use
// "#,##0"; once the edit format is "0", editing uses that. The result refers to a member, so it
// must not be kept past a change of format.
const String& TNumericField::TextFormat(bool displayText) const {
  return displayText || edit_format_.empty() ? display_format_ : edit_format_;
}

// --- TIntegerField and kin ---

TIntegerField::TIntegerField(TComponent* owner)
    : TNumericField(owner),
      min_range_(std::numeric_limits<Integer>::min()),
      max_range_(std::numeric_limits<Integer>::max()) {
  // The type limits start as the full Integer range. Derived constructors run later and narrow
  // them through SetRangeLimits.
  SetDataType(ftInteger);
}

TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftSmallint);
  // Narrows the limits to -32768 through 32767, so that CheckRange stops a value before
  // SetAsLargeInt cuts it to two bytes.
  SetRangeLimits(std::numeric_limits<SmallInt>::min(), std::numeric_limits<SmallInt>::max());
}

TWordField::TWordField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftWord);
  // A word is unsigned, so the range runs from 0 to 65535 and negative values are refused.
  SetRangeLimits(0, std::numeric_limits<Word>::max());
}

TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner) { SetDataType(ftAutoInc); }

void TIntegerField::SetMinValue(Integer value) {
  min_value_ = value;
  PropertyChanged(false);
}

void TIntegerField::SetMaxValue(Integer value) {
  max_value_ = value;
  PropertyChanged(false);
}

// When both user limits are zero they count as unset and the range of the type applies. As soon as
// one is nonzero both are used: a minimum of 0 with a maximum of 100 refuses -1 and 101. The
// parameter is 64 bits wide so that the test sees the full number: 70000 for a smallint is judged
// as 70000 and not as the 4464 left after narrowing.
void TIntegerField::CheckRange(Int64 value) const {
  if (min_value_ != 0 || max_value_ != 0) {
    if (value < min_value_ || value > max_value_)
      RangeError(this, static_cast<Extended>(value), min_value_, max_value_);
  } else if (value < min_range_ || value > max_range_) {
    RangeError(this, static_cast<Extended>(value), static_cast<Extended>(min_range_),
               static_cast<Extended>(max_range_));
  }
}

// The dataset delivers raw bytes whose width depends on the data type, and they are widened to
// Integer here. Two bytes of FF read as -1 for ftSmallint and as 65535 for ftWord, so the two
// cases cannot be merged. When there is no data, value is left untouched.
bool TIntegerField::GetValue(Integer& value) const {
  Byte data[4] = {};
  if (!GetData(data)) return false;
  switch (DataType()) {
    case ftSmallint: {
      SmallInt v;
      std::memcpy(&v, data, sizeof v);
      value = v;
      break;
    }
    case ftWord: {
      Word v;
      std::memcpy(&v, data, sizeof v);
      value = v;
      break;
    }
    // Covers ftInteger and ftAutoInc, which use all four bytes.
    default: std::memcpy(&value, data, sizeof value);
  }
  return true;
}

// Every typed setter of this class ends here, so the range check cannot be bypassed by choosing
// another one. The check has to come before the casts below, which would otherwise drop high bits
// silently.
void TIntegerField::SetAsLargeInt(Int64 value) {
  CheckRange(value);
  // Zeroed because the two-byte types fill only the first half of the buffer.
  Byte data[4] = {};
  switch (DataType()) {
    case ftSmallint: {
      const auto v = static_cast<SmallInt>(value);
      std::memcpy(data, &v, sizeof v);
      break;
    }
    case ftWord: {
      const auto v = static_cast<Word>(value);
      std::memcpy(data, &v, sizeof v);
      break;
    }
    default: {
      const auto v = static_cast<Integer>(value);
      std::memcpy(data, &v, sizeof v);
    }
  }
  SetData(data);
}

void TIntegerField::SetAsInteger(Integer value) { SetAsLargeInt(value); }

// Null reads as 0 here and in the getters built on it, so GetAsBoolean gives false for a null
// field. GetAsVariant and GetAsString keep null apart from zero.
Integer TIntegerField::GetAsInteger() const {
  Integer value = 0;
  return GetValue(value) ? value : 0;
}

Int64 TIntegerField::GetAsLargeInt() const { return GetAsInteger(); }
Double TIntegerField::GetAsFloat() const { return GetAsInteger(); }
Currency TIntegerField::GetAsCurrency() const { return Currency::FromInteger(GetAsInteger()); }
void TIntegerField::SetAsCurrency(Currency value) { SetAsLargeInt(Round(value)); }

void TIntegerField::SetAsFloat(Double value) {
  const Double rounded = std::nearbyint(value);
  // This test only makes the cast to Int64 defined, as 9.0e18 lies below 2 to the power 63. It is
  // written as a negated "inside" test so that NaN, which fails every comparison, is refused too.
  if (!(rounded >= -9.0e18 && rounded <= 9.0e18))
    RangeError(this, value, static_cast<Extended>(min_range_), static_cast<Extended>(max_range_));
  SetAsLargeInt(static_cast<Int64>(rounded));
}

bool TIntegerField::GetAsBoolean() const { return GetAsInteger() != 0; }
void TIntegerField::SetAsBoolean(bool value) { SetAsInteger(value ? 1 : 0); }

String TIntegerField::GetAsString() const {
  Integer value = 0;
  return GetValue(value) ? IntToStr(value) : String();
}

// Empty text means null. Text that is not a number raises SInvalidIntegerValue, while "70000" on a
// smallint field parses and is then refused by CheckRange.
void TIntegerField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  Integer parsed = 0;
  if (!TryStrToInt(value, parsed)) DatabaseErrorFmt(SInvalidIntegerValue, {value, DisplayName()});
  SetAsInteger(parsed);
}

Variant TIntegerField::GetAsVariant() const {
  Integer value = 0;
  if (!GetValue(value)) return Null();
  return Variant(value);
}

// Converts to 64 bits first, so that a number too big for the field reaches CheckRange uncut.
void TIntegerField::SetVarValue(const Variant& value) { SetAsLargeInt(VarToInt64(value)); }

// Null gives empty text before any format is applied. Without a format the plain decimal digits
// are used.
void TIntegerField::GetText(String& text, bool displayText) const {
  Integer value = 0;
  if (!GetValue(value)) {
    text.clear();
    return;
  }
  const String& format = TextFormat(displayText);
  text = format.empty() ? IntToStr(value) : FormatDisplay(format, value);
}

// --- TLargeintField ---

TLargeintField::TLargeintField(TComponent* owner) : TNumericField(owner) { SetDataType(ftLargeint); }

void TLargeintField::SetMinValue(Int64 value) {
  min_value_ = value;
  PropertyChanged(false);
}

void TLargeintField::SetMaxValue(Int64 value) {
  max_value_ = value;
  PropertyChanged(false);
}

// There is no type range to fall back on, since the parameter already spans everything the field
// can hold. With both limits at zero, any value passes. The conversions to Extended serve the
// message only; the comparison itself is done on exact integers.
void TLargeintField::CheckRange(Int64 value) const {
  if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_))
    RangeError(this, static_cast<Extended>(value), static_cast<Extended>(min_value_),
               static_cast<Extended>(max_value_));
}

// The stored value is the eight bytes of an Int64, copied with memcpy to avoid reading a byte
// buffer through a pointer of another type.
bool TLargeintField::GetValue(Int64& value) const {
  Byte data[8] = {};
  if (!GetData(data)) return false;
  std::memcpy(&value, data, sizeof value);
  return true;
}

Int64 TLargeintField::GetAsLargeInt() const {
  Int64 value = 0;
  return GetValue(value) ? value : 0;
}

void TLargeintField::SetAsLargeInt(Int64 value) {
  CheckRange(value);
  SetData(&value);
}

// A value that does not fit raises an error and is not wrapped: 3000000000 is refused, as the top
// is 2147483647. A null field reads as 0 and passes.
Integer TLargeintField::GetAsInteger() const {
  const Int64 value = GetAsLargeInt();
  if (value < std::numeric_limits<Integer>::min() || value > std::numeric_limits<Integer>::max())
    DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
  return static_cast<Integer>(value);
}

void TLargeintField::SetAsInteger(Integer value) { SetAsLargeInt(value); }
Double TLargeintField::GetAsFloat() const { return static_cast<Double>(GetAsLargeInt()); }

void TLargeintField::SetAsFloat(Double value) {
  const Double rounded = std::nearbyint(value);
  // 9.2e18 stays just under 2 to the power 63, about 9.223e18, so the cast below is defined. Whole
  // numbers in the thin band between the two are refused as well, and NaN fails the negated test.
  if (!(rounded >= -9.2e18 && rounded <= 9.2e18)) DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
  SetAsLargeInt(static_cast<Int64>(rounded));
}

String TLargeintField::GetAsString() const {
  Int64 value = 0;
  return GetValue(value) ? IntToStr(value) : String();
}

void TLargeintField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  Int64 parsed = 0;
  if (!TryStrToInt64(value, parsed)) DatabaseErrorFmt(SInvalidIntegerValue, {value, DisplayName()});
  SetAsLargeInt(parsed);
}

Variant TLargeintField::GetAsVariant() const {
  Int64 value = 0;
  if (!GetValue(value)) return Null();
  // The cast selects the long long constructor of Variant, as in TVariantField::SetAsLargeInt.
  return Variant(static_cast<long long>(value));
}

void TLargeintField::SetVarValue(const Variant& value) { SetAsLargeInt(VarToInt64(value)); }

void TLargeintField::GetText(String& text, bool displayText) const {
  Int64 value = 0;
  if (!GetValue(value)) {
    text.clear();
    return;
  }
  const String& format = TextFormat(displayText);
  // With a format the number passes through Double, which is exact only up to 2 to the power 53,
  // so longer values may show rounded last digits. Without a format all digits are exact.
  text = format.empty() ? IntToStr(value) : FormatDisplay(format, static_cast<Double>(value));
}

// --- TFloatField ---

TFloatField::TFloatField(TComponent* owner) : TNumericField(owner) { SetDataType(ftFloat); }

// The currency flag only changes how GetText writes the value. The data is still a Double, read
// and stored by the inherited methods.
TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner) {
  SetDataType(ftCurrency);
  SetCurrency(true);
}

void TFloatField::SetCurrency(bool value) {
  currency_ = value;
  PropertyChanged(false);
}

void TFloatField::SetPrecision(Integer value) {
  // Clamps to 2 through 15: 0 becomes 2 and 20 becomes 15. Fifteen is the number of decimal digits
  // a Double is sure to keep.
  precision_ = value < 2 ? 2 : (value > 15 ? 15 : value);
  PropertyChanged(false);
}

void TFloatField::SetMinValue(Double value) {
  min_value_ = value;
  PropertyChanged(false);
}

void TFloatField::SetMaxValue(Double value) {
  max_value_ = value;
  PropertyChanged(false);
}

// Both limits at zero mean no limit, as in the integer fields. Once either is set, both bounds
// apply and are inclusive.
void TFloatField::CheckRange(Double value) const {
  if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_))
    RangeError(this, value, min_value_, max_value_);
}

Double TFloatField::GetAsFloat() const {
  Double value = 0;
  return GetData(&value) ? value : 0;
}

// The other setters of this class convert to Double and come through here, so each of them is
// range checked.
void TFloatField::SetAsFloat(Double value) {
  CheckRange(value);
  SetData(&value);
}

// Rounds before testing, so 2147483647.4 becomes 2147483647 and passes, while 2147483648 is
// refused. The Integer limits are exact as Doubles, which makes the comparison precise, and the
// negated form refuses NaN.
Integer TFloatField::GetAsInteger() const {
  const Double value = std::nearbyint(GetAsFloat());
  if (!(value >= std::numeric_limits<Integer>::min() && value <= std::numeric_limits<Integer>::max()))
    DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
  return static_cast<Integer>(value);
}

void TFloatField::SetAsInteger(Integer value) { SetAsFloat(value); }

Int64 TFloatField::GetAsLargeInt() const {
  const Double value = std::nearbyint(GetAsFloat());
  if (!(value >= -9.2e18 && value <= 9.2e18)) DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
  return static_cast<Int64>(value);
}

// Integers beyond 2 to the power 53 may be rounded by the cast, because the field holds a Double.
void TFloatField::SetAsLargeInt(Int64 value) { SetAsFloat(static_cast<Double>(value)); }
Currency TFloatField::GetAsCurrency() const { return FloatToCurr(GetAsFloat()); }
void TFloatField::SetAsCurrency(halvoy::Currency value) { SetAsFloat(CurrToFloat(value)); }

// Uses neither the formats nor the precision; those belong to GetText.
String TFloatField::GetAsString() const {
  Double value = 0;
  return GetData(&value) ? FloatToStr(value) : String();
}

void TFloatField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  Double parsed = 0;
  if (!TryStrToFloat(value, parsed)) DatabaseErrorFmt(SInvalidFloatValue, {value, DisplayName()});
  SetAsFloat(parsed);
}

Variant TFloatField::GetAsVariant() const {
  Double value = 0;
  if (!GetData(&value)) return Null();
  return Variant(value);
}

void TFloatField::SetVarValue(const Variant& value) { SetAsFloat(VarToDouble(value)); }

// An explicit format comes first, then the currency style, then general notation with the set
// precision. In the currency style, display text uses ffCurrency, while edit text uses ffFixed and
// so carries no currency symbol: 1234.5 with two decimals is edited as 1234.50.
void TFloatField::GetText(String& text, bool displayText) const {
  Double value = 0;
  if (!GetData(&value)) {
    text.clear();
    return;
  }
  const String& format = TextFormat(displayText);
  if (!format.empty()) {
    text = FormatDisplay(format, value);
  } else if (currency_) {
    text =
        FloatToStrF(value, displayText ? ffCurrency : ffFixed, precision_, FormatSettings().CurrencyDecimals);
  } else {
    text = FloatToStrF(value, ffGeneral, precision_, 0);
  }
}

// --- TBCDField ---

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner) {
  SetDataType(ftBCD);
  SetSizeRaw(4);
}

// The size of this field is its number of decimals, as the use in GetAsBCD shows. It stops at 4
// because values travel as Currency, which has four decimal places.
void TBCDField::CheckTypeSize(Integer value) const {
  if (value < 0 || value > 4) DatabaseError(SInvalidFieldSize);
}

void TBCDField::SetCurrency(bool value) {
  currency_ = value;
  PropertyChanged(false);
}

void TBCDField::SetPrecision(Integer value) {
  // Any value outside 0 to 32 becomes 32, negatives included: -1 and 40 both give 32. This differs
  // from TFloatField, where a low value is raised to the lower bound.
  precision_ = value < 0 || value > 32 ? 32 : value;
  PropertyChanged(false);
}

// A default Currency is zero and marks an unset limit. The comparison is done on exact Currency
// values, and the conversion to float is for the message only.
void TBCDField::CheckRange(halvoy::Currency value) const {
  if ((min_value_ != halvoy::Currency() || max_value_ != halvoy::Currency()) &&
      (value < min_value_ || value > max_value_))
    RangeError(this, CurrToFloat(value), CurrToFloat(min_value_), CurrToFloat(max_value_));
}

bool TBCDField::GetValue(halvoy::Currency& value) const { return GetData(&value, false); }

// Null gives a zero amount. Callers that must notice null use GetValue, as the text and variant
// getters do.
halvoy::Currency TBCDField::GetAsCurrency() const {
  halvoy::Currency value;
  return GetValue(value) ? value : halvoy::Currency();
}

// All setters convert to Currency and end here, so the limits hold for text, variants, floats and
// BCD values alike.
void TBCDField::SetAsCurrency(halvoy::Currency value) {
  CheckRange(value);
  SetData(&value, false);
}

String TBCDField::GetAsString() const {
  halvoy::Currency value;
  return GetValue(value) ? CurrToStr(value) : String();
}

void TBCDField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  halvoy::Currency parsed;
  if (!TryStrToCurr(value, parsed)) DatabaseErrorFmt(SInvalidFloatValue, {value, DisplayName()});
  SetAsCurrency(parsed);
}

// Round delivers 64 bits, and the test is made on those before the result is narrowed.
Integer TBCDField::GetAsInteger() const {
  const Int64 value = Round(GetAsCurrency());
  if (value < std::numeric_limits<Integer>::min() || value > std::numeric_limits<Integer>::max())
    DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
  return static_cast<Integer>(value);
}

void TBCDField::SetAsInteger(Integer value) { SetAsCurrency(halvoy::Currency::FromInteger(value)); }
Int64 TBCDField::GetAsLargeInt() const { return Round(GetAsCurrency()); }
void TBCDField::SetAsLargeInt(Int64 value) { SetAsCurrency(halvoy::Currency::FromInteger(value)); }
Double TBCDField::GetAsFloat() const { return CurrToFloat(GetAsCurrency()); }
void TBCDField::SetAsFloat(Double value) { SetAsCurrency(FloatToCurr(value)); }

// A null field returns NullBcd. Otherwise the BCD is built with 32 digits of precision and as many
// decimals as the field size.
TBcd TBCDField::GetAsBCD() const {
  TBcd bcd = NullBcd;
  halvoy::Currency value;
  if (GetValue(value)) CurrToBcd(value, bcd, 32, Size());
  return bcd;
}

// A BCD can hold more than Currency, so the conversion may fail and is reported as out of range. A
// converted value must still pass CheckRange.
void TBCDField::SetAsBCD(const TBcd& value) {
  halvoy::Currency c;
  if (!BcdToCurr(value, c)) DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
  SetAsCurrency(c);
}

Variant TBCDField::GetAsVariant() const {
  halvoy::Currency value;
  if (!GetValue(value)) return Null();
  return Variant(value);
}

void TBCDField::SetVarValue(const Variant& value) { SetAsCurrency(VarToCurrency(value)); }

// Only a custom format sends the amount through floating point. The other two branches format the
// Currency directly and so keep its digits exact.
void TBCDField::GetText(String& text, bool displayText) const {
  halvoy::Currency value;
  if (!GetValue(value)) {
    text.clear();
    return;
  }
  const String& format = TextFormat(displayText);
  if (!format.empty()) {
    text = FormatDisplay(format, CurrToFloat(value));
  } else if (currency_) {
    text = CurrToStrF(value, displayText ? ffCurrency : ffFixed, FormatSettings().CurrencyDecimals);
  } else {
    text = CurrToStrF(value, ffGeneral, 0);
  }
}

// --- TFMTBCDField ---

TFMTBCDField::TFMTBCDField(TComponent* owner) : TNumericField(owner) {
  SetDataType(ftFMTBcd);
  SetSizeRaw(8);
}

// Decimals from 0 up to kMaxFmtBcdDigits are accepted, a wider span than the 0 to 4 of TBCDField,
// because the value is stored as a full BCD.
void TFMTBCDField::CheckTypeSize(Integer value) const {
  if (value < 0 || value > kMaxFmtBcdDigits) DatabaseError(SInvalidFieldSize);
}

void TFMTBCDField::SetCurrency(bool value) {
  currency_ = value;
  PropertyChanged(false);
}

void TFMTBCDField::SetPrecision(Integer value) {
  // A value outside the range, negative or too large, is replaced by the maximum.
  precision_ = value < 0 || value > kMaxFmtBcdDigits ? kMaxFmtBcdDigits : value;
  PropertyChanged(false);
}

TBcd TFMTBCDField::GetAsBCD() const {
  TBcd value = NullBcd;
  if (!GetData(&value)) return NullBcd;
  return value;
}

// The common end of all setters in this class. It applies no minimum or maximum, unlike the
// setters of the other number fields.
void TFMTBCDField::SetAsBCD(const TBcd& value) { SetData(&value); }

String TFMTBCDField::GetAsString() const {
  TBcd value = NullBcd;
  return GetData(&value) ? BcdToStr(value) : String();
}

// Empty text clears the field. Other text is parsed straight to BCD without passing through
// Double, so its decimal digits are not disturbed by binary rounding.
void TFMTBCDField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  TBcd parsed = NullBcd;
  if (!TryStrToBcd(value, parsed)) DatabaseErrorFmt(SInvalidFloatValue, {value, DisplayName()});
  SetAsBCD(parsed);
}

Integer TFMTBCDField::GetAsInteger() const { return BcdToInteger(GetAsBCD()); }
void TFMTBCDField::SetAsInteger(Integer value) { SetAsBCD(IntegerToBcd(value)); }
Int64 TFMTBCDField::GetAsLargeInt() const { return BcdToInt64(GetAsBCD()); }
void TFMTBCDField::SetAsLargeInt(Int64 value) { SetAsBCD(IntegerToBcd(value)); }
Double TFMTBCDField::GetAsFloat() const { return BcdToDouble(GetAsBCD()); }
void TFMTBCDField::SetAsFloat(Double value) { SetAsBCD(DoubleToBcd(value)); }

// Currency has a smaller range than BCD, so the conversion can fail and then raises
// SFieldOutOfRange.
halvoy::Currency TFMTBCDField::GetAsCurrency() const {
  halvoy::Currency value;
  if (!BcdToCurr(GetAsBCD(), value)) DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
  return value;
}

void TFMTBCDField::SetAsCurrency(halvoy::Currency value) {
  TBcd bcd = NullBcd;
  CurrToBcd(value, bcd);
  SetAsBCD(bcd);
}

// Wraps the BCD in its own variant type, so a caller gets the digits without loss to a float; null
// gives Null.
Variant TFMTBCDField::GetAsVariant() const {
  TBcd value = NullBcd;
  if (!GetData(&value)) return Null();
  return VarFMTBcdCreate(value);
}

void TFMTBCDField::SetVarValue(const Variant& value) { SetAsBCD(VarToBcd(value)); }

// A custom format and the currency style both work on a Double, so very long numbers may lose
// digits there. The plain branch writes the BCD itself and keeps them all. As in TFloatField, edit
// text of a currency field leaves out the symbol.
void TFMTBCDField::GetText(String& text, bool displayText) const {
  TBcd value = NullBcd;
  if (!GetData(&value)) {
    text.clear();
    return;
  }
  const String& format = TextFormat(displayText);
  if (!format.empty())
    text = FormatDisplay(format, BcdToDouble(value));
  else if (currency_)
    text = FloatToStrF(BcdToDouble(value), displayText ? ffCurrency : ffFixed, 18,
                       FormatSettings().CurrencyDecimals);
  else
    text = BcdToStr(value);
}

}  // namespace halvoy
