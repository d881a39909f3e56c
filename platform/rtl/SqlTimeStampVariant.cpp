#include "SqlTimeStampVariant.h"

#include <tuple>

#include "SqlTimeStamp.h"
#include "VarUtils.h"

namespace halvoy {

namespace {

class TSQLTimeStampVariantType : public TCustomVariantType {
  HALVOY_CLASS(TSQLTimeStampVariantType, TCustomVariantType)
 public:
  static const TSQLTimeStamp& ValueOf(const Variant& v) {
    return *static_cast<const TSQLTimeStamp*>(v.Data().VPointer);
  }

  Variant Make(const TSQLTimeStamp& value) const {
    Variant v;
    v.Data().VPointer = new TSQLTimeStamp(value);
    v.Data().VType = VarType();
    return v;
  }

  void Clear(TVarData& v) const override {
    delete static_cast<TSQLTimeStamp*>(v.VPointer);
    v = TVarData();
  }

  void Copy(TVarData& dest, const TVarData& source) const override {
    dest.VPointer = new TSQLTimeStamp(*static_cast<const TSQLTimeStamp*>(source.VPointer));
    dest.VType = source.VType;
  }

  void Cast(Variant& dest, const Variant& source) const override {
    if (VarIsStr(source))
      dest = Make(StrToSQLTimeStamp(VarToStr(source)));
    else
      dest = Make(DateTimeToSQLTimeStamp(VarToDateTime(source)));
  }

  void CastTo(Variant& dest, const Variant& source, TVarType varType) const override {
    const TSQLTimeStamp& ts = ValueOf(source);
    if (varType == varString || varType == varOleStr)
      VarCast(dest, SQLTimeStampToStr("", ts), varType);
    else
      VarCast(dest, VarFromDateTime(SQLTimeStampToDateTime(ts)), varType);
  }

  TVarCompareResult Compare(const Variant& left, const Variant& right) const override {
    auto key = [](const TSQLTimeStamp& t) {
      return std::make_tuple(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Fractions);
    };
    auto a = key(ValueOf(left));
    auto b = key(ValueOf(right));
    return a < b ? crLessThan : (b < a ? crGreaterThan : crEqual);
  }
};

HALVOY_CLASS_IMPL(TSQLTimeStampVariantType, TCustomVariantType)

TOwned<TSQLTimeStampVariantType> g_sql_time_stamp_type;

const TSQLTimeStampVariantType& Type() {
  Assert(g_sql_time_stamp_type != nullptr, "SQL timestamp variant type not registered");
  return *g_sql_time_stamp_type;
}

}  // namespace

void RegisterSQLTimeStampVariant() {
  if (g_sql_time_stamp_type == nullptr) g_sql_time_stamp_type = MakeOwned<TSQLTimeStampVariantType>();
}

void UnregisterSQLTimeStampVariant() { g_sql_time_stamp_type.reset(); }

TVarType VarSQLTimeStamp() { return Type().VarType(); }

bool VarIsSQLTimeStamp(const Variant& v) { return v.VType() == VarSQLTimeStamp(); }

Variant VarSQLTimeStampCreate() { return Type().Make(TSQLTimeStamp{}); }
Variant VarSQLTimeStampCreate(const TSQLTimeStamp& value) { return Type().Make(value); }
Variant VarSQLTimeStampCreate(const String& value) { return Type().Make(StrToSQLTimeStamp(value)); }
Variant VarSQLTimeStampCreate(TDateTime value) { return Type().Make(DateTimeToSQLTimeStamp(value)); }

TSQLTimeStamp VarToSQLTimeStamp(const Variant& v) {
  if (VarIsNull(v) || VarIsEmpty(v)) return TSQLTimeStamp{};
  if (VarIsSQLTimeStamp(v)) return TSQLTimeStampVariantType::ValueOf(v);
  if (VarIsStr(v)) return StrToSQLTimeStamp(VarToStr(v));
  return DateTimeToSQLTimeStamp(VarToDateTime(v));
}

}  // namespace halvoy
