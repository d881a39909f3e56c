#include "PostgreSql/values/PgType.h"

#include <initializer_list>
#include <vector>

#include "Common/server/DalMetaData.h"
#include "Common/store/MemData.h"
#include "Common/store/MemDataTypes.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLInfo.h"
#include "PostgreSql/client/PgSQLMetaData.h"
#include "PostgreSql/client/PgTypeCache.h"
#include "PostgreSql/values/PgRow.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgType, TObjectType)
HALVOY_CLASS_IMPL(TPgDomainType, TPgType)
HALVOY_CLASS_IMPL(TPgGisGeometryType, TPgType)
HALVOY_CLASS_IMPL(TPgGisGeographyType, TPgType)

namespace {

using TMetaRow = std::vector<Variant>;

// The named columns of each row a metadata kind answers with the restrictions (name=value lines);
// only the first row when firstOnly.
std::vector<TMetaRow> MetaRows(TPgSQLConnection& connection, const char* kind, const String& restrictions,
                               std::initializer_list<const char*> columns, bool firstOnly) {
  TOwned<TPgSQLMetaData> meta = MakeOwned<TPgSQLMetaData>();
  TStringList list;
  list.SetText(restrictions);
  TData* data = meta->GetMetaData(&connection, nullptr, &list, kind);
  std::vector<Integer> numbers;
  for (const char* column : columns) numbers.push_back(data->Fields().FieldByName(column)->FieldNo());
  TDataHelper helper(data);
  helper.AllocBuffer();
  data->SetToBegin();
  std::vector<TMetaRow> rows;
  while (helper.NextRecord()) {
    TMetaRow& row = rows.emplace_back();
    for (const Integer number : numbers) row.push_back(helper.GetFieldValue(number));
    if (firstOnly) break;
  }
  return rows;
}

// OID columns arrive as 32-bit integers: OIDs past 2^31 come negative.
Cardinal OidOf(const Variant& value) { return static_cast<Cardinal>(VarToInt64(value)); }

// A restriction value that the metadata's name normalisation gives back unchanged. Normalisation
// cuts a name at its dots (a quoted part at its quote before a dot) and unquotes each part
// without undoubling, so every dot-free piece is quoted on its own: a name holding ".", or a
// quote followed by a dot, keeps its text.
String StoredValue(const String& name) {
  String value;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = name.find('.', start);
    value += "\"" + name.substr(start, dot == String::npos ? String::npos : dot - start) + "\"";
    if (dot == String::npos) return value;
    value += '.';
    start = dot + 1;
  }
}

}  // namespace

// ---- TPgType ---------------------------------------------------------------------------------------

bool TPgType::IsOfKind(const TPgType&) const { return true; }

void TPgType::SplitName(const String& name, String& schema, String& typeName) {
  bool quoted = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '"') quoted = !quoted;
    if (name[i] == '.' && !quoted) {
      schema = PgSQLInfo()->StoredName(name.substr(0, i));
      typeName = PgSQLInfo()->StoredName(name.substr(i + 1));
      return;
    }
  }
  schema.clear();
  typeName = PgSQLInfo()->StoredName(name);
}

String TPgType::QualifiedName(const String& schema, const String& typeName) {
  return PgSQLInfo()->QuoteNameIfNeeded(schema) + "." + PgSQLInfo()->QuoteNameIfNeeded(typeName);
}

bool TPgType::Describe(TPgSQLConnection& connection, const String& restrictions) {
  return ReadDataType(connection, restrictions);
}

bool TPgType::ReadDataType(TPgSQLConnection& connection, const String& restrictions) {
  const std::vector<TMetaRow> rows = MetaRows(
      connection, "DataTypes", restrictions,
      {"DATATYPE_OID", "TABLE_OID", "DATATYPE_SCHEMA", "DATATYPE_NAME", "DATATYPE_BASETYPE", "DATATYPE_TYPE"},
      true);
  described_ = !rows.empty();
  if (!described_) return false;
  const TMetaRow& row = rows.front();
  row_type_oid_ = OidOf(row[0]);
  relation_oid_ = OidOf(row[1]);
  type_name_ = VarToStr(row[3]);
  SetName(QualifiedName(VarToStr(row[2]), type_name_));
  domain_base_oid_ = OidOf(row[4]);
  catalogue_kind_ = VarToStr(row[5]);
  return true;
}

bool TPgType::DescribeByName(TPgSQLConnection& connection, const String& name) {
  String schema;
  String typeName;
  SplitName(name, schema, typeName);
  if (schema.empty()) schema = TPgSQLMetaData::CurrentSchemaName(connection);
  // A kind known by its name (the PostGIS types) has no type of another name.
  TStringList kind;
  kind.SetText("DATATYPE_TYPE=" + GetTypeKind());
  const String kindName = kind.Values("DATATYPE_NAME");
  if (!kindName.empty() && kindName != typeName) {
    described_ = false;
    return false;
  }
  return Describe(connection, "DATATYPE_SCHEMA=" + StoredValue(schema) + "\nDATATYPE_NAME=" +
                                  StoredValue(typeName) + "\nDATATYPE_TYPE=" + GetTypeKind());
}

bool TPgType::DescribeByOID(TPgSQLConnection& connection, Cardinal oid) {
  return Describe(connection, "DATATYPE_OID=" + IntToStr(oid) + "\nDATATYPE_TYPE=" + GetTypeKind());
}

void TPgType::AssignDescription(const TPgType& source) {
  row_type_oid_ = source.row_type_oid_;
  relation_oid_ = source.relation_oid_;
  domain_base_oid_ = source.domain_base_oid_;
  described_ = source.described_;
  catalogue_kind_ = source.catalogue_kind_;
  type_name_ = source.type_name_;
  SetName(source.Name());
}

bool TPgDomainType::IsOfKind(const TPgType& description) const {
  return description.CatalogueKind() == "domain";
}

namespace {

bool IsBaseTypeNamed(const TPgType& description, const char* name) {
  return description.CatalogueKind() == "base" && description.TypeName() == name;
}

}  // namespace

bool TPgGisGeometryType::IsOfKind(const TPgType& description) const {
  return IsBaseTypeNamed(description, "geometry");
}

bool TPgGisGeographyType::IsOfKind(const TPgType& description) const {
  return IsBaseTypeNamed(description, "geography");
}

// ---- TPgRowType --------------------------------------------------------------------------------------

bool TPgRowType::IsOfKind(const TPgType& description) const {
  return description.CatalogueKind() == "composite";
}

bool TPgRowType::Describe(TPgSQLConnection& connection, const String& restrictions) {
  // Rows and fields holding the type keep buffers laid out by its attributes: a new layout would
  // put their attributes past those buffers.
  if (RefCount() > 1) throw Exception(SPgRowTypeInUse, {Name()});
  const bool found = ReadDataType(connection, restrictions);
  // A type not found keeps no attributes of the relation an earlier description named.
  LayOutAttributes(found ? ReadAttributes(connection) : std::vector<TAttributeRow>(), *connection.GetTypes());
  return found;
}

std::vector<TPgRowType::TAttributeRow> TPgRowType::ReadAttributes(TPgSQLConnection& connection) const {
  std::vector<TAttributeRow> attributes;
  // Every table has an OID: a type without a relation has no attributes to ask for.
  if (RelationOID() == 0) return attributes;
  for (const TMetaRow& row : MetaRows(connection, "Columns", "TABLE_OID=" + IntToStr(RelationOID()),
                                      {"COLUMN_NAME", "DATA_TYPE", "TYPE_MODIFIER"}, false)) {
    attributes.push_back({VarToStr(row[0]), OidOf(row[1]), VarToInteger(row[2])});
  }
  return attributes;
}

void TPgRowType::LayOutAttributes(const std::vector<TAttributeRow>& rows, TPgSQLTypes& types) {
  BeginAttributes();
  bool binary = true;
  for (const TAttributeRow& row : rows) {
    const TPgFieldType attribute = types.MapAttributeType(row.TypeOID, row.Modifier);
    if (types.GetTypeCode(row.TypeOID) == dtUnknown ||
        (attribute.RowType != nullptr && !attribute.RowType->HasBinaryForm()))
      binary = false;
    AddPgAttribute(row.Name, row.TypeOID, attribute.DataType, attribute.SubDataType,
                   static_cast<Word>(attribute.Length), static_cast<Word>(attribute.Scale),
                   attribute.RowType);
  }
  if (Described() || !rows.empty()) EndAttributes();
  SetHasBinaryForm(binary);
}

}  // namespace halvoy
