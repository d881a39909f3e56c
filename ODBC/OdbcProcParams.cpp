// A stored procedure's parameters as the driver's catalogue describes them.
#include "Common/server/DalParamDesc.h"
#include "Common/server/DalSqlInfo.h"
#include "ODBC/OdbcClasses.h"
#include "ODBC/OdbcMetaData.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

using namespace odbc;

namespace {

constexpr Integer kResultColumn = 3;  // SQL_RESULT_COL
constexpr Integer kReturnValue = 5;   // SQL_RETURN_VALUE

// The codes are those ODBC gives in the COLUMN_TYPE field of SQLProcedureColumns. An output
// parameter (4) turns into input/output when outIsInOut is set, and a code not listed here gives
// ptUnknown.
TParamType DirectionOf(Integer columnType, bool outIsInOut) {
  switch (columnType) {
    case 1: return ptInput;
    case 2: return ptInputOutput;
    case 4: return outIsInOut ? ptInputOutput : ptOutput;
    case 5: return ptResult;
    default: return ptUnknown;
  }
}

// A catalogue row may leave its size or digits null; such a field counts as 0.
Integer IntegerOrZero(const Variant& value) { return VarIsNull(value) ? 0 : VarToInteger(value); }

}  // namespace

// Asks the catalogue for the columns of the named procedure and turns each fitting row into one
// parameter, in the order the rows arrive. The old list is cleared only after Open has returned,
// so an exception from the query leaves it as it was.
void TODBCCommand::InitProcParams(const String& name) {
  const TSQLInfo* info = connection_->GetSQLInfo();
  TSQLObjectInfo object;
  info->SplitObjectName(name, object);
  // An empty part stays empty, so that the tests below can put the cached catalogue or schema in
  // its place.
  auto normalise = [info](const String& part) {
    return part.empty() ? part : info->NormalizeName(part, false, true);
  };
  TOwned<TODBCMetaDataRecordSet> catalogue = connection_->CreateMetaDataRecordSet();
  catalogue->SetProp(prFetchAll, true);
  TODBCMetaDataCommand* command = catalogue->MetaDataCommand();
  command->SetKind(mkProcedureColumns);
  TMetaDataArgs& args = command->Args();
  args.CatalogName = normalise(object.Catalog);
  if (args.CatalogName.empty()) args.CatalogName = connection_->GetCachedCatalog();
  args.SchemaName = normalise(object.Schema);
  if (args.SchemaName.empty()) args.SchemaName = connection_->GetCachedSchema();
  args.ObjectName = normalise(object.Name);
  args.ColumnName = "%";
  catalogue->Open();

  TParamDescs* params = Params();
  params->Clear();
  TDataHelper row(catalogue.get());
  row.AllocBuffer();
  catalogue->SetToBegin();
  while (row.NextRecord()) {
    const Integer columnType = IntegerOrZero(row.GetFieldValue(5));
    // Such a row describes a column of the rows the procedure yields, not a parameter.
    if (columnType == kResultColumn) continue;
    if (columnType == kReturnValue && !connection_->IsReturnValueAllowed()) continue;
    String paramName = VarToStr(row.GetFieldValue(4));
    // One leading marker is dropped: "@id" becomes "id", and "@@id" becomes "@id".
    if (!paramName.empty() && paramName.front() == '@') paramName.erase(0, 1);
    const Integer size = IntegerOrZero(row.GetFieldValue(8));
    const Integer digits = IntegerOrZero(row.GetFieldValue(10));
    const Variant dataType = row.GetFieldValue(6);
    // Without a type code the type is looked up by its name, field 7.
    const SQLSMALLINT sqlType = VarIsNull(dataType) ? GetSQLTypeByName(VarToStr(row.GetFieldValue(7)))
                                                    : static_cast<SQLSMALLINT>(VarToInteger(dataType));
    const TODBCFieldType type = GetFieldDataType(sqlType, static_cast<SQLULEN>(size), false, false, true,
                                                 true, false, nullptr, digits);
    TParamDesc* param = AddParam();
    param->SetName(paramName);
    param->SetParamType(DirectionOf(columnType, connection_->OutParamIsInOut()));
    param->SetDataType(type.DataType);
    param->SetSubDataType(type.SubType);
    param->SetSize(type.Length);
    // Precision takes the catalogue's own size, while Size above takes the length worked out for
    // the chosen data type.
    param->SetPrecision(size);
    param->SetScale(digits);
  }
  catalogue->Close();
}

}  // namespace halvoy
