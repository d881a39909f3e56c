/*
 * Answers metadata requests by calling the ODBC catalogue functions and reshaping their rows into
 * the library's own result layout. A typical request resets the command through Begin, fills its
 * arguments from the restrictions, opens an empty result, then opens the catalogue and copies rows
 * by column number. The command chooses the catalogue function when it executes. The kinds share
 * one catalogue set and one result, so each request must close the catalogue set when it has read
 * it. If the driver refuses a call, the result is still returned, with whatever rows it has.
 */
#include "ODBC/OdbcMetaData.h"

#include <algorithm>
#include <set>

#include "Common/server/DalSqlInfo.h"
#include "Common/store/MemDataTypes.h"
#include "ODBC/OdbcClasses.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

using namespace odbc;

HALVOY_CLASS_IMPL_META(TODBCMetaDataCommand, TODBCCommand, TDalCommandMetaOf<TODBCMetaDataCommand>)
HALVOY_DATA_IMPL(TODBCMetaDataRecordSet, TODBCRecordSet)
HALVOY_CLASS_IMPL(TODBCMetaData, TDalMetaData)

namespace {

// A text argument: the pointer and length the catalogue functions take. An empty catalog or
// schema is no restriction (a null pointer); other texts go as they are.
struct TTextArg {
  String text;
  // Without this flag an empty text is sent as a pointer to an empty string, not as null.
  bool nullWhenEmpty;
  // The pointer leads into text itself, so the argument object must outlive the catalogue call.
  SQLCHAR* Data() {
    return nullWhenEmpty && text.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(text.data());
  }
  // Goes with Data: a null pointer is always paired with length 0.
  SQLSMALLINT Size() const { return static_cast<SQLSMALLINT>(text.size()); }
};

// The catalogue functions' argument values.
constexpr SQLUSMALLINT SQL_INDEX_UNIQUE = 0;
constexpr SQLUSMALLINT SQL_INDEX_ALL = 1;
// The driver need not compute cardinality and page counts; neither is copied into a result here.
constexpr SQLUSMALLINT SQL_QUICK = 0;
constexpr SQLUSMALLINT SQL_BEST_ROWID = 1;
constexpr SQLUSMALLINT SQL_ROWVER = 2;
// The scopes say how long a row identifier must at least stay valid, from the current row up to
// the whole session.
constexpr SQLUSMALLINT SQL_SCOPE_CURROW = 0;
constexpr SQLUSMALLINT SQL_SCOPE_TRANSACTION = 1;
constexpr SQLUSMALLINT SQL_SCOPE_SESSION = 2;
constexpr SQLUSMALLINT SQL_NO_NULLS = 0;
constexpr SQLUSMALLINT SQL_NULLABLE = 1;

// Marks a column of a result set the procedure returns, which is not a parameter.
constexpr SQLSMALLINT kResultColumn = 3;  // SQL_RESULT_COL
// Marks the SQLStatistics row that describes the table itself and not an index.
constexpr SQLSMALLINT kTableStat = 0;     // SQL_TABLE_STAT
constexpr SQLSMALLINT kFunction = 2;      // SQL_PT_FUNCTION

}  // namespace

// ---- The catalogue command -----------------------------------------------------------------------

void TODBCMetaDataCommand::InternalExecute() {
  TODBCCliAPI* api = CliAPI();
  const SQLHSTMT hstmt = HSTMT();
  TTextArg catalog{args_.CatalogName, true}, schema{args_.SchemaName, true};
  // A column pattern of "%" is sent as no pattern, which means the same; psqlODBC matches no
  // procedure column with "%".
  const bool allColumns = kind_ == mkProcedureColumns && args_.ColumnName == "%";
  TTextArg object{args_.ObjectName, false}, types{args_.TableTypes, false};
  // For procedure columns "%" becomes a null pointer with length 0, while for mkColumns it stays
  // "%" with length 1.
  TTextArg column{allColumns ? String() : args_.ColumnName, allColumns};
  SQLRETURN code = SQL_SUCCESS;
  switch (kind_) {
    case mkTables:
      code = api->SQLTables(hstmt, catalog.Data(), catalog.Size(), schema.Data(), schema.Size(),
                            object.Data(), object.Size(), types.Data(), types.Size());
      break;
    case mkColumns:
      code = api->SQLColumns(hstmt, catalog.Data(), catalog.Size(), schema.Data(), schema.Size(),
                             object.Data(), object.Size(), column.Data(), column.Size());
      break;
    case mkProcedures:
      code = api->SQLProcedures(hstmt, catalog.Data(), catalog.Size(), schema.Data(), schema.Size(),
                                object.Data(), object.Size());
      break;
    case mkProcedureColumns:
      code = api->SQLProcedureColumns(hstmt, catalog.Data(), catalog.Size(), schema.Data(), schema.Size(),
                                      object.Data(), object.Size(), column.Data(), column.Size());
      break;
    case mkStatistics:
      // Param1 selects unique or all indexes, Param2 how exact the statistics must be.
      code = api->SQLStatistics(hstmt, catalog.Data(), catalog.Size(), schema.Data(), schema.Size(),
                                object.Data(), object.Size(), args_.Param1, args_.Param2);
      break;
    case mkSpecialColumns:
      // Param1 selects row identifier or row version, Param2 the scope, Param3 whether nullable
      // columns are allowed.
      code = api->SQLSpecialColumns(hstmt, args_.Param1, catalog.Data(), catalog.Size(), schema.Data(),
                                    schema.Size(), object.Data(), object.Size(), args_.Param2, args_.Param3);
      break;
    case mkTypeInfo: code = api->SQLGetTypeInfo(hstmt, static_cast<SQLSMALLINT>(args_.Param1)); break;
    case mkPrimaryKeys:
      code = api->SQLPrimaryKeys(hstmt, catalog.Data(), catalog.Size(), schema.Data(), schema.Size(),
                                 object.Data(), object.Size());
      break;
    case mkForeignKeys:
      // The three null pairs stand for the primary-key table. The arguments name the table that
      // holds the foreign keys, so the answer is what it references and not what references it.
      code = api->SQLForeignKeys(hstmt, nullptr, 0, nullptr, 0, nullptr, 0, catalog.Data(), catalog.Size(),
                                 schema.Data(), schema.Size(), object.Data(), object.Size());
      break;
    default: AssertFailed("Unknown catalogue kind");
  }
  // Shared by all the kinds. The command is marked as returning rows only after the code has
  // passed.
  Check(code);
  SetCommandType(ckResultSet);
}

// Opening the record set thus runs a catalogue function and not an SQL text.
void TODBCMetaDataRecordSet::CreateCommand() { SetCommand(Create<TODBCMetaDataCommand>()); }

TClass TODBCConnection::GetMetaDataClass() { return TODBCMetaData::StaticClass(); }

// Comes back closed: the caller sets the kind and arguments before opening it, as TableColumns
// does.
TOwned<TODBCMetaDataRecordSet> TODBCConnection::CreateMetaDataRecordSet() {
  auto recordSet = MakeOwned<TODBCMetaDataRecordSet>();
  recordSet->SetConnection(this);
  return recordSet;
}

// ---- Kinds and restrictions ----------------------------------------------------------------------

TDalRecordSet* TODBCMetaData::CreateRecordSet() { return Create<TODBCMetaDataRecordSet>(); }

void TODBCMetaData::GetMetaDataKindsList(TStrings* list) {
  TDalMetaData::GetMetaDataKindsList(list);
  list->Add("SpecialColumns");
  list->Add("TypeInfo");
  auto* sorted = dynamic_cast<TStringList*>(list);
  // Only a TStringList can be sorted here; in another kind of list the two added names stay at the
  // end.
  if (sorted != nullptr) sorted->Sort();
}

void TODBCMetaData::GetRestrictionsList(TStrings* list, const String& kind) {
  // The comparison is exact, so the kind must arrive in lower case.
  if (kind != "specialcolumns") {
    TDalMetaData::GetRestrictionsList(list, kind);
    return;
  }
  list->Clear();
  // The same names that GetSpecialColumns reads from its restrictions.
  for (const char* name : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_TYPE", "SCOPE", "NULLABLE"})
    list->Add(name);
}

// The two kinds added here are caught first and the rest go to the base. The kind is expected in
// lower case; type information takes no restrictions.
TData* TODBCMetaData::InternalGetMetaData(const String& kind, TStrings* restrictions) {
  if (kind == "specialcolumns") return GetSpecialColumns(restrictions);
  if (kind == "typeinfo") return GetTypeInfo();
  return TDalMetaData::InternalGetMetaData(kind, restrictions);
}

// ---- Helpers -------------------------------------------------------------------------------------

String TODBCMetaData::Restriction(TStrings* restrictions, const char* name, bool normalise) const {
  // A null list counts as having no restrictions.
  String value = restrictions != nullptr ? Trim(restrictions->Values(name)) : String();
  // An empty value is left alone, so callers can test for it and put in their own default.
  if (normalise && !value.empty()) {
    // The naming rules come from the catalogue set's connection, which must be assigned by then.
    const TSQLInfo* info = CatalogueSet()->GetConnection()->GetSQLInfo();
    value = info->NormalizeName(value, false, true);
  }
  return value;
}

TMetaDataArgs& TODBCMetaData::Begin(TODBCMetaDataKind kind) {
  // Ends an earlier request that did not reach its own Close, before its command is changed.
  CatalogueSet()->Close();
  TODBCMetaDataCommand* command = CatalogueSet()->MetaDataCommand();
  command->SetKind(kind);
  // Fresh arguments keep values of the previous request, such as Param1, out of this one.
  command->Args() = TMetaDataArgs();
  // The reference leads into the command itself, so what callers write must be in place before
  // OpenCatalogue.
  return command->Args();
}

// Turns an ODBC error into false, so a driver without some catalogue function costs rows and not
// an exception. Exceptions of other types pass through.
bool TODBCMetaData::OpenCatalogue() {
  try {
    CatalogueSet()->Open();
  } catch (const EODBCError&) {
    CatalogueSet()->Close();
    return false;
  }
  // Buffer and position are prepared here, so callers can go straight to NextRecord.
  RecordSetHelper()->AllocBuffer();
  CatalogueSet()->SetToBegin();
  return true;
}

// Called before OpenCatalogue, so that a refused call still leaves an open result to return.
void TODBCMetaData::OpenResult() {
  Result()->Open();
  ResultHelper()->AllocBuffer();
}

// Both numbers count from 1: the first is a column of the ODBC answer, the second a field of the
// result.
void TODBCMetaData::Copy(Integer from, Integer to) {
  ResultHelper()->SetFieldValue(to, RecordSetHelper()->GetFieldValue(from));
}

// ---- The kinds -----------------------------------------------------------------------------------

TData* TODBCMetaData::GetTables(TStrings* restrictions) {
  TMetaDataArgs& args = Begin(mkTables);
  TODBCConnection* connection = static_cast<TODBCConnection*>(CatalogueSet()->GetConnection());
  // LOCAL takes the connection's cached catalog and schema, and restrictions on either are then
  // ignored.
  if (UpperCase(Restriction(restrictions, "SCOPE")) == "LOCAL") {
    args.CatalogName = connection->GetCachedCatalog();
    args.SchemaName = connection->GetCachedSchema();
  } else {
    args.CatalogName = Restriction(restrictions, "TABLE_CATALOG", true);
    args.SchemaName = Restriction(restrictions, "TABLE_SCHEMA", true);
  }
  // Not normalised, because these are type keywords and not identifiers.
  args.TableTypes = Restriction(restrictions, "TABLE_TYPE");
  // SQLTables takes the types as one comma-separated text.
  if (args.TableTypes.empty()) args.TableTypes = "TABLE,SYSTEM TABLE,VIEW,SYNONYM,ALIAS";
  args.ObjectName = Restriction(restrictions, "TABLE_NAME", true);
  // An empty object name would be sent as an empty string, so the pattern that matches every table
  // is set explicitly.
  if (args.ObjectName.empty()) args.ObjectName = "%";
  CreateTablesFields();
  OpenResult();
  if (OpenCatalogue()) {
    while (RecordSetHelper()->NextRecord()) {
      ResultHelper()->InitRecord();
      // The first four columns of SQLTables are catalog, schema, name and type.
      for (Integer i = 1; i <= 4; ++i) Copy(i, i);
      ResultHelper()->AppendRecord();
    }
    CatalogueSet()->Close();
  }
  return Result();
}

TData* TODBCMetaData::GetColumns(TStrings* restrictions) {
  TMetaDataArgs& args = Begin(mkColumns);
  args.CatalogName = Restriction(restrictions, "TABLE_CATALOG", true);
  args.SchemaName = Restriction(restrictions, "TABLE_SCHEMA", true);
  args.ObjectName = Restriction(restrictions, "TABLE_NAME", true);
  if (args.ObjectName.empty()) args.ObjectName = "%";
  args.ColumnName = Restriction(restrictions, "COLUMN_NAME", true);
  if (args.ColumnName.empty()) args.ColumnName = "%";
  CreateColumnsFields();
  OpenResult();
  if (OpenCatalogue()) {
    // ODBC 2 drivers answer 12 columns, without the ordinal position and the default.
    const bool odbc3 = CatalogueSet()->Fields().Count() > 16;
    Integer row = 0;
    while (RecordSetHelper()->NextRecord()) {
      ++row;
      ResultHelper()->InitRecord();
      for (Integer i = 1; i <= 4; ++i) Copy(i, i);
      // In SQLColumns 6 is the type name, 7 the column size, 9 the decimal digits and 11 the
      // nullability. The size fills both field 7 and field 8.
      Copy(6, 6);
      Copy(7, 7);
      Copy(7, 8);
      Copy(9, 9);
      Copy(11, 10);
      if (odbc3) {
        // Column 17 is the ordinal position and 13 the default.
        Copy(17, 5);
        Copy(13, 11);
      } else {
        // The row number stands in for the missing position, so the third row gets 3. Field 11 has
        // no source in this case.
        ResultHelper()->SetFieldValue(5, row);
      }
      ResultHelper()->AppendRecord();
    }
    CatalogueSet()->Close();
  }
  return Result();
}

TData* TODBCMetaData::GetProcedures(TStrings* restrictions) {
  TMetaDataArgs& args = Begin(mkProcedures);
  auto* connection = static_cast<TODBCConnection*>(CatalogueSet()->GetConnection());
  if (UpperCase(Restriction(restrictions, "SCOPE")) == "LOCAL") {
    args.CatalogName = connection->GetCachedCatalog();
    args.SchemaName = connection->GetCachedSchema();
  } else {
    args.CatalogName = Restriction(restrictions, "PROCEDURE_CATALOG", true);
    args.SchemaName = Restriction(restrictions, "PROCEDURE_SCHEMA", true);
  }
  args.ObjectName = Restriction(restrictions, "PROCEDURE_NAME", true);
  if (args.ObjectName.empty()) args.ObjectName = "%";
  CreateProceduresFields();
  OpenResult();
  if (OpenCatalogue()) {
    while (RecordSetHelper()->NextRecord()) {
      ResultHelper()->InitRecord();
      for (Integer i = 1; i <= 3; ++i) Copy(i, i);
      // Column 8 of SQLProcedures is the procedure type; an unknown or null type comes out as
      // PROCEDURE.
      const Variant type = RecordSetHelper()->GetFieldValue(8);
      const bool function = !VarIsNull(type) && VarToInteger(type) == kFunction;
      ResultHelper()->SetFieldValue(4, String(function ? "FUNCTION" : "PROCEDURE"));
      ResultHelper()->AppendRecord();
    }
    CatalogueSet()->Close();
  }
  return Result();
}

TData* TODBCMetaData::GetProcedureParameters(TStrings* restrictions) {
  TMetaDataArgs& args = Begin(mkProcedureColumns);
  args.CatalogName = Restriction(restrictions, "PROCEDURE_CATALOG", true);
  args.SchemaName = Restriction(restrictions, "PROCEDURE_SCHEMA", true);
  args.ObjectName = Restriction(restrictions, "PROCEDURE_NAME", true);
  if (args.ObjectName.empty()) args.ObjectName = "%";
  args.ColumnName = Restriction(restrictions, "PARAMETER_NAME", true);
  if (args.ColumnName.empty()) args.ColumnName = "%";
  CreateProcedureParametersFields();
  OpenResult();
  if (OpenCatalogue()) {
    // The ordinal position is column 18 of SQLProcedureColumns, and a shorter answer does not have
    // it.
    const bool hasPosition = CatalogueSet()->Fields().Count() >= 18;
    Integer row = 0;
    while (RecordSetHelper()->NextRecord()) {
      // Counted before the skip below, so the number is the place in the driver's answer and not
      // in the result.
      ++row;
      const Variant typeValue = RecordSetHelper()->GetFieldValue(5);
      // A null type becomes 0, which matches none of the directions below.
      const Integer type = VarIsNull(typeValue) ? 0 : VarToInteger(typeValue);
      if (type == kResultColumn) continue;
      ResultHelper()->InitRecord();
      for (Integer i = 1; i <= 4; ++i) Copy(i, i);
      if (hasPosition)
        Copy(18, 5);
      else
        ResultHelper()->SetFieldValue(5, row);
      // A parameter of unknown direction shows none rather than its neighbour's.
      const char* direction = type == 1 ? "IN" : type == 2 ? "IN/OUT" : type == 4 || type == 5 ? "OUT" : "";
      // Type 5, a function's return value, is shown as OUT just like type 4, an output parameter.
      ResultHelper()->SetFieldValue(6, String(direction));
      // Here 7 is the type name, 8 the column size, which again fills two fields, and 10 the
      // decimal digits.
      Copy(7, 7);
      Copy(8, 8);
      Copy(8, 9);
      Copy(10, 10);
      ResultHelper()->AppendRecord();
    }
    CatalogueSet()->Close();
  }
  return Result();
}

TData* TODBCMetaData::GetIndexes(TStrings* restrictions) {
  TMetaDataArgs& args = Begin(mkStatistics);
  args.CatalogName = Restriction(restrictions, "TABLE_CATALOG", true);
  args.SchemaName = Restriction(restrictions, "TABLE_SCHEMA", true);
  // No "%" is put in for an empty name, since SQLStatistics takes the table name literally and not
  // as a pattern.
  args.ObjectName = Restriction(restrictions, "TABLE_NAME", true);
  args.Param1 = SQL_INDEX_ALL;
  args.Param2 = SQL_QUICK;
  CreateIndexesFields();
  OpenResult();
  if (OpenCatalogue()) {
    // SQLStatistics answers one row for each index column. An index over two columns arrives as
    // two neighbouring rows with one name, and only the first is kept.
    String previous;
    // Needed because previous starts empty: without it, an index with an empty name in the first
    // row would be dropped as a repeat.
    bool first = true;
    while (RecordSetHelper()->NextRecord()) {
      const Variant type = RecordSetHelper()->GetFieldValue(7);
      // The row about the table itself has no index to report.
      if (!VarIsNull(type) && VarToInteger(type) == kTableStat) continue;
      const String name = VarToStr(RecordSetHelper()->GetFieldValue(6));
      if (!first && name == previous) continue;
      first = false;
      previous = name;
      ResultHelper()->InitRecord();
      for (Integer i = 1; i <= 3; ++i) Copy(i, i);
      // Fields 4 and 5 repeat the table's catalog and schema for the index.
      Copy(1, 4);
      Copy(2, 5);
      Copy(6, 6);
      const Variant nonUnique = RecordSetHelper()->GetFieldValue(4);
      // The driver reports non-uniqueness and the result wants uniqueness: 0 becomes 1, while 1 or
      // null becomes 0.
      ResultHelper()->SetFieldValue(7, !VarIsNull(nonUnique) && VarToInteger(nonUnique) == 0 ? 1 : 0);
      ResultHelper()->AppendRecord();
    }
    CatalogueSet()->Close();
  }
  return Result();
}

TData* TODBCMetaData::GetIndexColumns(TStrings* restrictions) {
  TMetaDataArgs& args = Begin(mkStatistics);
  args.CatalogName = Restriction(restrictions, "TABLE_CATALOG", true);
  args.SchemaName = Restriction(restrictions, "TABLE_SCHEMA", true);
  args.ObjectName = Restriction(restrictions, "TABLE_NAME", true);
  // Only the exact value "1" limits the answer to unique indexes.
  args.Param1 = Restriction(restrictions, "UNIQUE") == "1" ? SQL_INDEX_UNIQUE : SQL_INDEX_ALL;
  args.Param2 = 0;
  CreateIndexColumnsFields();
  OpenResult();
  if (OpenCatalogue()) {
    while (RecordSetHelper()->NextRecord()) {
      const Variant type = RecordSetHelper()->GetFieldValue(7);
      if (!VarIsNull(type) && VarToInteger(type) == kTableStat) continue;
      ResultHelper()->InitRecord();
      for (Integer i = 1; i <= 3; ++i) Copy(i, i);
      Copy(1, 4);
      Copy(2, 5);
      Copy(6, 6);
      // Column 9 is the name of the indexed column and 8 its position in the index.
      Copy(9, 7);
      Copy(8, 8);
      const Variant order = RecordSetHelper()->GetFieldValue(10);
      // Without a reported order field 9 is not set; otherwise "D" gives DESC and another value
      // ASC.
      if (!VarIsNull(order))
        ResultHelper()->SetFieldValue(9, String(VarToStr(order) == "D" ? "DESC" : "ASC"));
      ResultHelper()->AppendRecord();
    }
    CatalogueSet()->Close();
  }
  return Result();
}

void TODBCMetaData::CreateConstraintsFields() {
  BeginFields();
  AddField("TABLE_CATALOG", dtAnsiText, 100);
  AddField("TABLE_SCHEMA", dtAnsiText, 100);
  AddField("TABLE_NAME", dtAnsiText, 100);
  AddField("CONSTRAINT_NAME", dtAnsiText, 128);
  // Exactly the length of "PRIMARY KEY" and "FOREIGN KEY"; a longer type name would need a wider
  // field.
  AddField("CONSTRAINT_TYPE", dtAnsiText, 11);
  FinishFields();
}

// The first four fields match those of CreateConstraintsFields, so FillConstraints can fill them
// the same way for both; only the fifth differs.
void TODBCMetaData::CreateConstraintColumnsFields() {
  BeginFields();
  AddField("TABLE_CATALOG", dtAnsiText, 100);
  AddField("TABLE_SCHEMA", dtAnsiText, 100);
  AddField("TABLE_NAME", dtAnsiText, 100);
  AddField("CONSTRAINT_NAME", dtAnsiText, 128);
  AddField("COLUMN_NAME", dtAnsiText, 100);
  FinishFields();
}

TData* TODBCMetaData::GetConstraints(TStrings* restrictions) { return FillConstraints(restrictions, false); }

TData* TODBCMetaData::GetConstraintColumns(TStrings* restrictions) {
  return FillConstraints(restrictions, true);
}

// Collects primary keys, foreign keys and unique indexes in up to three catalogue passes over the
// same table, all into one result.
TData* TODBCMetaData::FillConstraints(TStrings* restrictions, bool withColumns) {
  // Read once, ahead of the passes, because each Begin resets the arguments.
  const String catalog = Restriction(restrictions, "TABLE_CATALOG", true);
  const String schema = Restriction(restrictions, "TABLE_SCHEMA", true);
  const String table = Restriction(restrictions, "TABLE_NAME", true);
  if (withColumns)
    CreateConstraintColumnsFields();
  else
    CreateConstraintsFields();
  OpenResult();
  struct TPass {
    TODBCMetaDataKind kind;
    // Catalogue column numbers of the catalog, schema, table, constraint name and column name, in
    // that order; each function places them differently.
    Integer columns[5];
    const char* type;
  };
  // The order decides which type wins. The index behind a primary key shows up again in the
  // statistics, and if it bears the key's name it is already in the set and stays PRIMARY KEY.
  static constexpr TPass kPasses[] = {
      {mkPrimaryKeys, {1, 2, 3, 6, 4}, "PRIMARY KEY"},
      {mkForeignKeys, {5, 6, 7, 12, 8}, "FOREIGN KEY"},
      {mkStatistics, {1, 2, 3, 6, 9}, "UNIQUE"},
  };
  // Lives across all the passes, so a repeat is caught even when it comes from another catalogue
  // function.
  std::set<String> keys;
  for (const TPass& pass : kPasses) {
    TMetaDataArgs& args = Begin(pass.kind);
    args.CatalogName = catalog;
    args.SchemaName = schema;
    args.ObjectName = table;
    // Only the statistics pass uses this; it keeps ordinary indexes out of the constraints.
    args.Param1 = SQL_INDEX_UNIQUE;
    // A refused pass ends the answer with the rows so far.
    if (!OpenCatalogue()) break;
    // Without columns the constraint name ends the key, so a two-column primary key gives one row.
    // With columns the column name joins the key, and the same constraint gives two.
    const Integer parts = withColumns ? 5 : 4;
    while (RecordSetHelper()->NextRecord()) {
      if (pass.kind == mkStatistics) {
        const Variant type = RecordSetHelper()->GetFieldValue(7);
        if (!VarIsNull(type) && VarToInteger(type) == kTableStat) continue;
      }
      String key;
      for (Integer i = 0; i < parts; ++i) {
        // The parts are joined by blanks, giving a key such as "db dbo orders pk_orders".
        if (i > 0) key += " ";
        key += VarToStr(RecordSetHelper()->GetFieldValue(pass.columns[i]));
      }
      // The insertion fails for a key already seen, and that row is dropped.
      if (!keys.insert(key).second) continue;
      ResultHelper()->InitRecord();
      for (Integer i = 0; i < 4; ++i) Copy(pass.columns[i], i + 1);
      if (withColumns)
        Copy(pass.columns[4], 5);
      else
        ResultHelper()->SetFieldValue(5, String(pass.type));
      ResultHelper()->AppendRecord();
    }
    CatalogueSet()->Close();
  }
  return Result();
}

TData* TODBCMetaData::GetSpecialColumns(TStrings* restrictions) {
  TMetaDataArgs& args = Begin(mkSpecialColumns);
  auto* connection = static_cast<TODBCConnection*>(CatalogueSet()->GetConnection());
  args.CatalogName = Restriction(restrictions, "TABLE_CATALOG", true);
  args.SchemaName = Restriction(restrictions, "TABLE_SCHEMA", true);
  args.ObjectName = Restriction(restrictions, "TABLE_NAME", true);
  // Anything but ROWVER, an empty value included, asks for the columns that best identify a row.
  args.Param1 = UpperCase(Restriction(restrictions, "COLUMN_TYPE")) == "ROWVER" ? SQL_ROWVER : SQL_BEST_ROWID;
  const String scope = UpperCase(Restriction(restrictions, "SCOPE"));
  // An unknown or empty scope falls back to the current row, the least demanding one.
  args.Param2 = scope == "SESSION"       ? SQL_SCOPE_SESSION
                : scope == "TRANSACTION" ? SQL_SCOPE_TRANSACTION
                                         : SQL_SCOPE_CURROW;
  // Only the exact value "0" keeps nullable columns out.
  args.Param3 = Restriction(restrictions, "NULLABLE") == "0" ? SQL_NO_NULLS : SQL_NULLABLE;
  // The rows of SQLSpecialColumns do not name their table, so these copies fill the first three
  // result fields. The cached names serve the result only: the arguments stay empty and restrict
  // nothing.
  const String catalog = args.CatalogName.empty() ? connection->GetCachedCatalog() : args.CatalogName;
  const String schema = args.SchemaName.empty() ? connection->GetCachedSchema() : args.SchemaName;
  const String table = args.ObjectName;
  BeginFields();
  for (const char* name : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"})
    AddField(name, dtAnsiText, 100);
  AddField("COLUMN_POSITION", dtInt32);
  FinishFields();
  OpenResult();
  if (OpenCatalogue()) {
    Integer row = 0;
    while (RecordSetHelper()->NextRecord()) {
      ResultHelper()->InitRecord();
      ResultHelper()->SetFieldValue(1, catalog);
      ResultHelper()->SetFieldValue(2, schema);
      ResultHelper()->SetFieldValue(3, table);
      // Column 2 is the column name; column 1 holds the scope.
      Copy(2, 4);
      // Incremented before use, so positions start at 1.
      ResultHelper()->SetFieldValue(5, ++row);
      ResultHelper()->AppendRecord();
    }
    CatalogueSet()->Close();
  }
  return Result();
}

TData* TODBCMetaData::GetTypeInfo() {
  Begin(mkTypeInfo);
  struct TColumn {
    const char* name;
    Word dataType;
    // Zero for the integer fields, where only the text fields give a length.
    Integer length;
  };
  // Follows the column order of SQLGetTypeInfo, so the same number serves on both sides of the
  // copy. An entry added or moved in the middle would shift every field after it.
  static constexpr TColumn kColumns[] = {
      {"TYPE_NAME", dtAnsiText, 100},
      {"DATA_TYPE", dtInt16, 0},
      {"COLUMN_SIZE", dtInt32, 0},
      {"LITERAL_PREFIX", dtAnsiText, 100},
      {"LITERAL_SUFFIX", dtAnsiText, 100},
      {"CREATE_PARAMS", dtAnsiText, 100},
      {"NULLABLE", dtInt16, 0},
      {"CASE_SENSITIVE", dtInt16, 0},
      {"SEARCHABLE", dtInt16, 0},
      {"UNSIGNED_ATTRIBUTE", dtInt16, 0},
      {"FIXED_PREC_SCALE", dtInt16, 0},
      {"AUTO_UNIQUE_VALUE", dtInt16, 0},
      {"LOCAL_TYPE_NAME", dtAnsiText, 100},
      {"MINIMUM_SCALE", dtInt16, 0},
      {"MAXIMUM_SCALE", dtInt16, 0},
      {"SQL_DATA_TYPE", dtInt16, 0},
      {"SQL_DATETIME_SUB", dtInt16, 0},
      {"NUM_PREC_RADIX", dtInt32, 0},
      {"INTERVAL_PRECISION", dtInt16, 0},
  };
  BeginFields();
  for (const TColumn& column : kColumns) AddField(column.name, column.dataType, column.length);
  FinishFields();
  OpenResult();
  if (OpenCatalogue()) {
    // The limit of 19 is the number of entries in kColumns and must change with it. A driver that
    // answers 15 columns leaves fields 16 to 19 uncopied, and columns beyond the 19th are ignored.
    const Integer count = std::min<Integer>(19, CatalogueSet()->Fields().Count());
    while (RecordSetHelper()->NextRecord()) {
      ResultHelper()->InitRecord();
      for (Integer i = 1; i <= count; ++i) Copy(i, i);
      ResultHelper()->AppendRecord();
    }
    CatalogueSet()->Close();
  }
  return Result();
}

}  // namespace halvoy
