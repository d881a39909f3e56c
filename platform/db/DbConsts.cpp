#include "DbConsts.h"

#include <array>

#include "Component.h"

namespace halvoy {

HALVOY_CLASS_IMPL(EDatabaseError, Exception)

namespace {

constexpr std::array<const char*, 42> kFieldTypeNames = {
    "Unknown",    "String",     "SmallInt",   "Integer",      "Word",        "Boolean",   "Float",
    "Currency",   "BCD",        "Date",       "Time",         "DateTime",    "Bytes",     "VarBytes",
    "AutoInc",    "Blob",       "Memo",       "Graphic",      "FmtMemo",     "ParadoxOle", "DBaseOle",
    "TypedBinary", "Cursor",    "FixedChar",  "WideString",   "Largeint",    "ADT",       "Array",
    "Reference",  "DataSet",    "OraBlob",    "OraClob",      "Variant",     "Interface", "IDispatch",
    "Guid",       "TimeStamp",  "FMTBcd",     "FixedWideChar", "WideMemo",   "OraTimeStamp", "OraInterval"};

}  // namespace

String FieldTypeName(TFieldType type) {
  const auto code = static_cast<Integer>(type);
  if (code < 0 || code >= static_cast<Integer>(kFieldTypeNames.size())) return "Unknown";
  return kFieldTypeNames[static_cast<std::size_t>(code)];
}

bool IsBlobFieldType(TFieldType type) {
  switch (type) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
    case ftWideMemo:
      return true;
    default:
      return false;
  }
}

bool IsObjectFieldType(TFieldType type) {
  return type == ftADT || type == ftArray || type == ftReference || type == ftDataSet;
}

void DatabaseError(const String& message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty())
    throw EDatabaseError(Format("%s: %s", {component->Name(), message}));
  throw EDatabaseError(message);
}

void DatabaseErrorFmt(const String& message, std::initializer_list<TVarRec> args,
                      const TComponent* component) {
  DatabaseError(Format(message, args), component);
}

}  // namespace halvoy
