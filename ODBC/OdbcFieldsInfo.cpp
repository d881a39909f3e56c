// The tables of result columns that the statement's text leaves open, read from the catalogue.
#include <vector>

#include "Common/server/DalSqlInfo.h"
#include "ODBC/OdbcClasses.h"
#include "ODBC/OdbcMetaData.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

// defaultText stays empty when the driver's answer has no column for defaults.
struct TCatalogueColumn {
  String name;
  String defaultText;
};

// The columns of the table as SQLColumns lists them.
std::vector<TCatalogueColumn> TableColumns(TODBCConnection* connection, const TSQLObjectInfo& table) {
  const TSQLInfo* info = connection->GetSQLInfo();
  // An empty part skips normalisation and stays empty, which the catalogue command sends as no
  // restriction for a catalog or schema.
  auto bare = [info](const String& part) {
    return part.empty() ? part : info->NormalizeName(part, false, true);
  };
  TOwned<TODBCMetaDataRecordSet> catalogue = connection->CreateMetaDataRecordSet();
  catalogue->SetProp(prFetchAll, true);
  TODBCMetaDataCommand* command = catalogue->MetaDataCommand();
  command->SetKind(mkColumns);
  TMetaDataArgs& args = command->Args();
  args.CatalogName = bare(table.Catalog);
  args.SchemaName = bare(table.Schema);
  args.ObjectName = bare(table.Name);
  args.ColumnName = "%";
  catalogue->Open();
  std::vector<TCatalogueColumn> columns;
  // The default is column 13 of SQLColumns; ODBC 2 drivers stop at 12, so the count is checked
  // before it is read.
  const bool hasDefault = catalogue->Fields().Count() >= 13;
  TDataHelper row(catalogue.get());
  row.AllocBuffer();
  catalogue->SetToBegin();
  while (row.NextRecord())
    columns.push_back(
        {VarToStr(row.GetFieldValue(4)), hasDefault ? VarToStr(row.GetFieldValue(13)) : String()});
  catalogue->Close();
  return columns;
}

// Holds an entry's values by copy, because the list is cleared before the entries are added again.
struct TColumnCopy {
  String name, table, expr, alias;
  Integer tableIndex;
  bool used;
};

}  // namespace

// Reads the catalogue for each table that matters and rebuilds the whole column list after each
// one. A column without a table is bound to the first table read that has its name, since from
// then on its index is set.
void TODBCRecordSet::RequestFieldsInfo(const TSQLObjectsInfo& tables, TDalColumnsInfo* columns) {
  auto* connection = static_cast<TODBCConnection*>(GetConnection());
  Variant value;
  GetProp(prFieldOrigins, value);
  const bool origins = VarToInteger(value) != 0;
  GetProp(prDefaultValues, value);
  const bool defaults = VarToBoolean(value);
  const bool mixedCase = connection->GetSQLInfo()->IdentCase() == icMixed;
  for (Integer t = 0; t < static_cast<Integer>(tables.size()); ++t) {
    const bool updating = t == UpdatingTableIndex();
    // Without field origins only the table being updated is looked up, which saves a catalogue
    // query for each of the others.
    if (!origins && !updating) continue;
    const std::vector<TCatalogueColumn> catalogue =
        TableColumns(connection, tables[static_cast<std::size_t>(t)]);
    const bool takeDefaults = defaults && updating;
    // The list has no insertion: it is rebuilt with the expanded "*" entries in place.
    std::vector<TColumnCopy> rebuilt;
    for (Integer c = 0; c < columns->Count(); ++c) {
      const TDalColumnInfo* column = columns->Items(c);
      TColumnCopy copy{column->Name,  column->Table,      column->Expr,
                       column->Alias, column->TableIndex, column->Used};
      // A negative index means the table is still unknown, so such a column may match here; a
      // bound one is considered only for its own table.
      const bool candidate = copy.tableIndex < 0 || copy.tableIndex == t;
      if (candidate && copy.name == "*") {
        // The "*" entry stays in front of its expansion. The expanded columns carry index t, so
        // later tables leave them alone.
        rebuilt.push_back(copy);
        for (const TCatalogueColumn& entry : catalogue)
          rebuilt.push_back(
              {entry.name, copy.table, takeDefaults ? entry.defaultText : String(), entry.name, t, false});
        continue;
      }
      // A column already bound to this table is looked up again only when its default is wanted.
      if (candidate && (copy.tableIndex < 0 || takeDefaults)) {
        for (const TCatalogueColumn& entry : catalogue) {
          // With mixed-case identifiers "Id" matches "ID"; otherwise the spelling must be
          // identical.
          if (mixedCase ? !AnsiSameText(entry.name, copy.name) : entry.name != copy.name) continue;
          copy.tableIndex = t;
          if (defaults) copy.expr = entry.defaultText;
          break;
        }
      }
      rebuilt.push_back(copy);
    }
    columns->Clear();
    for (const TColumnCopy& copy : rebuilt) {
      TDalColumnInfo* column = columns->Add();
      column->Name = copy.name;
      column->Table = copy.table;
      column->TableIndex = copy.tableIndex;
      column->Expr = copy.expr;
      column->Alias = copy.alias;
      column->Used = copy.used;
    }
  }
}

}  // namespace halvoy
