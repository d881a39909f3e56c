/*
 * Supports the dataset framework with field type names and classes, name list splitting,
 * conversion between bytes and variant arrays, and the functions that raise its errors.
 */
#include "platform/db/DbConsts.h"

#include <array>
#include <cstring>

#include "platform/rtl/Component.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(EDatabaseError, Exception)

namespace {

// Indexed by the numeric field type code, so the order must match TFieldType: entry 3 is "Integer"
// because ftInteger is 3.
constexpr std::array<const char*, 42> kFieldTypeNames = {
    "Unknown",     "String",    "SmallInt",  "Integer",       "Word",     "Boolean",      "Float",
    "Currency",    "BCD",       "Date",      "Time",          "DateTime", "Bytes",        "VarBytes",
    "AutoInc",     "Blob",      "Memo",      "Graphic",       "FmtMemo",  "ParadoxOle",   "DBaseOle",
    "TypedBinary", "Cursor",    "FixedChar", "WideString",    "Largeint", "ADT",          "Array",
    "Reference",   "DataSet",   "OraBlob",   "OraClob",       "Variant",  "Interface",    "IDispatch",
    "Guid",        "TimeStamp", "FMTBcd",    "FixedWideChar", "WideMemo", "OraTimeStamp", "OraInterval"};

}  // namespace

String FieldTypeName(TFieldType type) {
  const auto code = static_cast<Integer>(type);
  // Extended type codes above 41 and negative ones end here instead of reading past the table.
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
    case ftWideMemo: return true;
    default: return false;
  }
}

bool IsObjectFieldType(TFieldType type) {
  return type == ftADT || type == ftArray || type == ftReference || type == ftDataSet;
}

std::vector<String> SplitNameList(const String& names) {
  std::vector<String> result;
  std::size_t pos = 0;
  // The test admits pos equal to the size, where substr still gives an empty string. Thus "a; ;b"
  // yields "a" and "b", and "a;" yields just "a".
  while (pos <= names.size()) {
    std::size_t end = names.find(';', pos);
    if (end == String::npos) end = names.size();
    String name = Trim(names.substr(pos, end - pos));
    if (!name.empty()) result.push_back(std::move(name));
    pos = end + 1;
  }
  return result;
}

Variant BytesToVarArray(const Byte* data, std::size_t count) {
  // A count of 0 gives the bounds 0 to -1, an empty array, and the copy is skipped.
  Variant v = VarArrayCreate({0, static_cast<Integer>(count) - 1}, varByte);
  if (count > 0) {
    std::memcpy(VarArrayLock(v), data, count);
    VarArrayUnlock(v);
  }
  return v;
}

// Does not check the variant's type; VarIsByteArray is the test to make first.
std::vector<Byte> VarArrayToBytes(const Variant& value) {
  Variant copy = value;
  // Counts from the actual low bound, which need not be 0: bounds 1 to 4 give 4 bytes.
  const Integer count = VarArrayHighBound(copy, 1) - VarArrayLowBound(copy, 1) + 1;
  std::vector<Byte> bytes(static_cast<std::size_t>(count > 0 ? count : 0));
  if (!bytes.empty()) {
    std::memcpy(bytes.data(), VarArrayLock(copy), bytes.size());
    VarArrayUnlock(copy);
  }
  return bytes;
}

bool VarIsByteArray(const Variant& value) {
  return VarIsArray(value) && VarArrayDimCount(value) == 1 && VarArrayElementType(value) == varByte;
}

// Never returns. A null or unnamed component leaves the message without a prefix.
void DatabaseError(const String& message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty())
    throw EDatabaseError(Format("%s: %s", {component->Name(), message}));
  throw EDatabaseError(message);
}

void DatabaseErrorFmt(const String& message, std::initializer_list<TVarRec> args,
                      const TComponent* component) {
  // The finished text is passed on as an argument, not as a format, so a percent sign in a value
  // is not interpreted again.
  DatabaseError(Format(message, args), component);
}

}  // namespace halvoy
