/*
 * Adds exact decimal numbers to Variant as a kind of their own. One registered type object
 * converts values in and out and compares them, and the creating, testing and reading functions
 * reach it through Type(). RegisterFMTBcdVariant therefore has to run before them; without it they
 * raise EAssertionFailed.
 */
#include "platform/rtl/FmtBcdVariant.h"

#include "platform/rtl/Bcd.h"
#include "platform/rtl/VarUtils.h"

namespace halvoy {

namespace {

class TFMTBcdVariantType : public TValueVariantType<TBcd> {
  HALVOY_CLASS(TFMTBcdVariantType, TValueVariantType<TBcd>)
 public:
  // Text and integers convert exactly, currency with its four places, the rest as a double.
  void Cast(Variant& dest, const Variant& source) const override {
    TVarType t = source.VType();
    // Booleans count as ordinal too, but are kept from the text route and converted as a double at
    // the end.
    if (VarIsStr(source) || (VarIsOrdinal(source) && t != varBoolean)) {
      dest = Make(StrToBcd(VarToStr(source)));
    } else if (t == varCurrency) {
      TBcd bcd;
      CurrToBcd(VarToCurrency(source), bcd);
      dest = Make(bcd);
    } else {
      dest = Make(DoubleToBcd(VarToDouble(source)));
    }
  }

  // Text and currency exactly, integers rounded half to even, the rest through a double.
  void CastTo(Variant& dest, const Variant& source, TVarType varType) const override {
    const TBcd& bcd = ValueOf(source);
    switch (varType) {
      case varString:
      case varOleStr: VarCast(dest, BcdToStr(bcd), varType); return;
      case varCurrency: {
        Currency value;
        // BcdToCurr answers false on failure, which is turned into the variant overflow error
        // here.
        if (!BcdToCurr(bcd, value)) VarOverflowError(VarType(), varType);
        dest = value;
        return;
      }
      case varShortInt:
      case varByte:
      case varSmallint:
      case varWord:
      case varInteger:
      case varLongWord:
      case varInt64: {
        // The integer kinds go through Int64 first: a BCD too large for that becomes a variant
        // overflow error instead of a BCD one, and the closing VarCast brings the Int64 to the
        // kind asked for.
        Int64 value = 0;
        try {
          value = BcdToInt64(bcd);
        } catch (const EBcdOverflowException&) {
          VarOverflowError(VarType(), varType);
        }
        VarCast(dest, value, varType);
        return;
      }
      default: VarCast(dest, BcdToDouble(bcd), varType);
    }
  }

  TVarCompareResult Compare(const Variant& left, const Variant& right) const override {
    int c = BcdCompare(ValueOf(left), ValueOf(right));
    return c < 0 ? crLessThan : (c > 0 ? crGreaterThan : crEqual);
  }
};

HALVOY_CLASS_IMPL(TFMTBcdVariantType, TValueVariantType<TBcd>)

TOwned<TFMTBcdVariantType> g_fmt_bcd_type;

const TFMTBcdVariantType& Type() {
  Assert(g_fmt_bcd_type != nullptr, "FMTBcd variant type not registered");
  return *g_fmt_bcd_type;
}

}  // namespace

void RegisterFMTBcdVariant() {
  // A repeated call keeps the object already registered.
  if (g_fmt_bcd_type == nullptr) g_fmt_bcd_type = MakeOwned<TFMTBcdVariantType>();
}

void UnregisterFMTBcdVariant() { g_fmt_bcd_type.reset(); }

TVarType VarFMTBcd() { return Type().VarType(); }

bool VarIsFMTBcd(const Variant& v) { return v.VType() == VarFMTBcd(); }

Variant VarFMTBcdCreate() { return Type().Make(NullBcd); }
Variant VarFMTBcdCreate(const TBcd& value) { return Type().Make(value); }
Variant VarFMTBcdCreate(const String& value) { return Type().Make(StrToBcd(value)); }
Variant VarFMTBcdCreate(Double value) { return Type().Make(DoubleToBcd(value)); }

TBcd VarToBcd(const Variant& v) {
  if (VarIsFMTBcd(v)) return TFMTBcdVariantType::ValueOf(v);
  // ValueOf reads from a temporary variant here, so the number is returned by value.
  return TFMTBcdVariantType::ValueOf(VarAsType(v, VarFMTBcd()));
}

}  // namespace halvoy
