/*
 * Makes TSQLTimeStamp usable inside a Variant. One registered type object, held in a file-level
 * owner, supplies the kind's code, builds the values and does the casts and comparisons.
 * RegisterSQLTimeStampVariant must run before the create functions or the kind test, since these
 * reach the object through Type(), which asserts that it exists.
 */
#include "platform/rtl/SqlTimeStampVariant.h"

#include <tuple>

#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/VarUtils.h"

namespace halvoy {

namespace {

class TSQLTimeStampVariantType : public TValueVariantType<TSQLTimeStamp> {
  HALVOY_CLASS(TSQLTimeStampVariantType, TValueVariantType<TSQLTimeStamp>)
 public:
  void Cast(Variant& dest, const Variant& source) const override {
    // Text is parsed straight into a timestamp; other kinds must first be readable as a date-time.
    if (VarIsStr(source))
      dest = Make(StrToSQLTimeStamp(VarToStr(source)));
    else
      dest = Make(DateTimeToSQLTimeStamp(VarToDateTime(source)));
  }

  void CastTo(Variant& dest, const Variant& source, TVarType varType) const override {
    const TSQLTimeStamp& ts = ValueOf(source);
    // The two string kinds are formatted directly. Any other target goes through a date-time
    // variant, so VarCast decides whether that can become varType.
    if (varType == varString || varType == varOleStr)
      VarCast(dest, SQLTimeStampToStr("", ts), varType);
    else
      VarCast(dest, VarFromDateTime(SQLTimeStampToDateTime(ts)), varType);
  }

  TVarCompareResult Compare(const Variant& left, const Variant& right) const override {
    // Tuples compare field by field from the year down, so 2023-12-31 is less than 2024-01-01
    // whatever the later fields hold. No date-time is built, so fields out of range compare
    // without an error.
    auto key = [](const TSQLTimeStamp& t) {
      return std::make_tuple(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Fractions);
    };
    auto a = key(ValueOf(left));
    auto b = key(ValueOf(right));
    return a < b ? crLessThan : (b < a ? crGreaterThan : crEqual);
  }
};

HALVOY_CLASS_IMPL(TSQLTimeStampVariantType, TValueVariantType<TSQLTimeStamp>)

TOwned<TSQLTimeStampVariantType> g_sql_time_stamp_type;

const TSQLTimeStampVariantType& Type() {
  Assert(g_sql_time_stamp_type != nullptr, "SQL timestamp variant type not registered");
  return *g_sql_time_stamp_type;
}

}  // namespace

void RegisterSQLTimeStampVariant() {
  // A repeated call keeps the existing object, and with it the code already handed out.
  if (g_sql_time_stamp_type == nullptr) g_sql_time_stamp_type = MakeOwned<TSQLTimeStampVariantType>();
}

void UnregisterSQLTimeStampVariant() { g_sql_time_stamp_type.reset(); }

TVarType VarSQLTimeStamp() { return Type().VarType(); }

bool VarIsSQLTimeStamp(const Variant& v) { return v.VType() == VarSQLTimeStamp(); }

Variant VarSQLTimeStampCreate() { return Type().Make(NullSQLTimeStamp); }
Variant VarSQLTimeStampCreate(const TSQLTimeStamp& value) { return Type().Make(value); }
Variant VarSQLTimeStampCreate(const String& value) { return Type().Make(StrToSQLTimeStamp(value)); }
Variant VarSQLTimeStampCreate(TDateTime value) { return Type().Make(DateTimeToSQLTimeStamp(value)); }

TSQLTimeStamp VarToSQLTimeStamp(const Variant& v) {
  // Null and empty are answered before the kind test, so they work even while the type is not
  // registered.
  if (VarIsNull(v) || VarIsEmpty(v)) return NullSQLTimeStamp;
  if (VarIsSQLTimeStamp(v)) return TSQLTimeStampVariantType::ValueOf(v);
  if (VarIsStr(v)) return StrToSQLTimeStamp(VarToStr(v));
  return DateTimeToSQLTimeStamp(VarToDateTime(v));
}

}  // namespace halvoy
