// The catalogue through the ODBC functions: the metadata kinds over psqlODBC checked against
// pg_catalog, and over the SQLite driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Common/server/DalParamDesc.h"
#include "Common/server/DalSqlInfo.h"
#include "ODBC/OdbcMetaData.h"
#include "platform/rtl/StringList.h"
#include "tests/ODBC/OdbcTestKit.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test::odbc_meta_data {
namespace {

// Every row of the data from its start, the chosen fields (1-based) joined by "|".
std::vector<std::string> Rows(TData* data, const std::vector<Integer>& fields) {
  // The buffer must exist before the first record is read into it. Going back to the start lets
  // the same data be read more than once: the columns test calls this twice on one result with
  // different fields.
  TDataHelper helper(data);
  helper.AllocBuffer();
  data->SetToBegin();
  std::vector<std::string> rows;
  while (helper.NextRecord()) {
    std::string row;
    // The values follow the order of the given list, not that of the data. Fields {4, 6, 11} of
    // the column list, for instance, make the row "a|int4|7". The bar goes before each value but
    // the first, so a single field gives a bare value.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) row += "|";
      row += VarToStr(helper.GetFieldValue(fields[i]));
    }
    rows.push_back(row);
  }
  return rows;
}

// The rows in text order: the drivers list catalogue rows in an order of their own.
std::vector<std::string> Sorted(std::vector<std::string> rows) {
  // The vector came by value, so sorting changes this copy and leaves a named argument of the
  // caller as it was.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Names come in field order. GetItem counts from 0 here, while the field numbers given to Rows
// count from 1.
std::vector<std::string> FieldNames(TData* data) {
  std::vector<std::string> names;
  for (Integer i = 0; i < data->Fields().Count(); ++i) names.push_back(data->Fields().GetItem(i)->Name());
  return names;
}

// A schema of its own on the test bed, with two related tables, a two-column index and a function.
class OdbcPgMetaData : public ::testing::Test {
 protected:
  static constexpr const char* kSchema = "odbc_meta";

  void SetUp() override {
    HALVOY_REQUIRE_PG();
    connection_ = NewPgConnection();
    connection_->Connect(String());
    // The drop comes first because a run that ended before TearDown leaves the schema behind, and
    // CREATE SCHEMA would then fail. The parent table has to precede the child, whose foreign key
    // refers to it; with no column named, that key points at the parent's primary key, id.
    for (const char* sql : {
             "DROP SCHEMA IF EXISTS odbc_meta CASCADE",
             "CREATE SCHEMA odbc_meta",
             "CREATE TABLE odbc_meta.parent (id integer PRIMARY KEY, code varchar(10) NOT NULL UNIQUE)",
             "CREATE TABLE odbc_meta.child (id integer CONSTRAINT child_pk PRIMARY KEY, parent_id integer "
             "CONSTRAINT child_parent_fk REFERENCES odbc_meta.parent, a integer DEFAULT 7, b integer, note "
             "text)",
             "CREATE INDEX child_ab ON odbc_meta.child (a, b DESC)",
             "CREATE VIEW odbc_meta.parent_view AS SELECT id FROM odbc_meta.parent",
             "CREATE FUNCTION odbc_meta.twice(x integer) RETURNS integer LANGUAGE sql AS 'SELECT x * 2'",
             "CREATE FUNCTION odbc_meta.f1(a integer, INOUT b numeric(10,2), OUT c varchar(20)) LANGUAGE sql "
             "AS 'SELECT b + a, ''x''::varchar'",
         })
      ExecSQL(connection_.get(), sql);
    metadata_ = MakeOwned<TODBCMetaData>();
  }

  // This runs even when SetUp ended early, so the connection may still be null or closed and is
  // checked before use. The metadata object is released first, while the connection it worked over
  // is still open. CASCADE also takes objects that a test itself added to the schema, such as the
  // function at_named.
  void TearDown() override {
    metadata_.reset();
    if (connection_ != nullptr && connection_->GetConnected()) {
      ExecSQL(connection_.get(), "DROP SCHEMA IF EXISTS odbc_meta CASCADE");
      connection_->Disconnect();
    }
  }

  // Each restriction is a "NAME=value" string. The caller gets a plain pointer and does not free
  // it; the tests finish reading one result before they ask for the next.
  TData* Meta(const String& kind, std::initializer_list<const char*> restrictions) {
    TStringList list;
    for (const char* r : restrictions) list.Add(r);
    return metadata_->GetMetaData(connection_.get(), nullptr, &list, kind);
  }

  // The rows of a query on the same connection, as the oracle.
  std::vector<std::string> Query(const String& sql, Integer fieldCount) {
    // The record set is separate from the metadata result under test and is freed on return, which
    // is harmless because Rows has copied the values into strings. The field count has to match
    // the columns the query selects.
    TOwned<TDalRecordSet> recordSet(connection_->CreateRecordSet());
    recordSet->SetSQL(sql);
    recordSet->Open();
    std::vector<Integer> fields;
    for (Integer i = 1; i <= fieldCount; ++i) fields.push_back(i);
    return Rows(recordSet.get(), fields);
  }

  TOwned<TODBCConnection> connection_;
  TOwned<TODBCMetaData> metadata_;
};

TEST_F(OdbcPgMetaData, TablesAndColumnsMatchTheCatalogue) {
  // Compared without sorting, so the order counts too: by type and then by name, which gives
  // child, parent and then the view. The relkind filter keeps the schema's indexes out of the
  // oracle.
  EXPECT_EQ(Rows(Meta("Tables", {"TABLE_SCHEMA=odbc_meta"}), {2, 3, 4}),
            Query("SELECT n.nspname, c.relname, CASE c.relkind WHEN 'v' THEN 'VIEW' ELSE 'TABLE' END "
                  "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                  "WHERE n.nspname = 'odbc_meta' AND c.relkind IN ('r', 'v') ORDER BY 3, 2",
                  3));
  // Names are folded to the driver's case; a type restriction narrows the list.
  EXPECT_EQ(Rows(Meta("tables", {"TABLE_SCHEMA= ODBC_META ", "TABLE_TYPE=VIEW"}), {3}),
            std::vector<std::string>{"parent_view"});

  TData* columns = Meta("columns", {"TABLE_SCHEMA=odbc_meta", "TABLE_NAME=child"});
  // The catalogue stores "not null" and the column list stores "nullable", so the oracle turns the
  // flag round: the primary key gives "id|1|0" and the plain column "note|5|1". Positive attnum
  // values leave out system columns such as xmin.
  EXPECT_EQ(Rows(columns, {4, 5, 10}),
            Query("SELECT attname, attnum, CASE WHEN attnotnull THEN 0 ELSE 1 END FROM pg_attribute "
                  "WHERE attrelid = 'odbc_meta.child'::regclass AND attnum > 0 ORDER BY attnum",
                  3));
  // Index 2 is the third column, declared "a integer DEFAULT 7"; int4 is the server's own name for
  // integer. The at() call throws if there are too few rows instead of reading past the end.
  EXPECT_EQ(Rows(columns, {4, 6, 11}).at(2), "a|int4|7");
}

TEST_F(OdbcPgMetaData, IndexesAreListedOncePerIndex) {
  // child_ab covers two columns and must still give one row here, so the expected list is child_ab
  // with 0 and child_pk with 1.
  EXPECT_EQ(Sorted(Rows(Meta("indexes", {"TABLE_SCHEMA=odbc_meta", "TABLE_NAME=child"}), {6, 7})),
            Query("SELECT c.relname, CASE WHEN i.indisunique THEN 1 ELSE 0 END FROM pg_index i "
                  "JOIN pg_class c ON c.oid = i.indexrelid WHERE i.indrelid = 'odbc_meta.child'::regclass "
                  "ORDER BY 1",
                  2));
  // The same index now gives a row for each of its columns, with the position counted from 1 and
  // the direction taken from its definition (a, b DESC).
  EXPECT_EQ(Sorted(Rows(Meta("indexcolumns", {"TABLE_SCHEMA=odbc_meta", "TABLE_NAME=child"}), {6, 7, 8, 9})),
            (std::vector<std::string>{"child_ab|a|1|ASC", "child_ab|b|2|DESC", "child_pk|id|1|ASC"}));
  EXPECT_EQ(Rows(Meta("indexcolumns", {"TABLE_SCHEMA=odbc_meta", "TABLE_NAME=child", "UNIQUE=1"}), {6}),
            std::vector<std::string>{"child_pk"});
}

TEST_F(OdbcPgMetaData, ConstraintsListEachOnceWithItsType) {
  // The parent's constraints were declared without names, so the server chose them; asking
  // pg_constraint saves spelling them out. The text serves as a printf format with the table name
  // as its one argument, so a literal percent sign added to it would have to be doubled.
  const std::string oracle =
      "SELECT conname, CASE contype WHEN 'p' THEN 'PRIMARY KEY' WHEN 'f' THEN 'FOREIGN KEY' "
      "ELSE 'UNIQUE' END FROM pg_constraint WHERE conrelid = 'odbc_meta.%s'::regclass ORDER BY conname";
  for (const char* table : {"parent", "child"}) {
    SCOPED_TRACE(table);
    char sql[512];
    snprintf(sql, sizeof sql, oracle.c_str(), table);
    const String restriction = String("TABLE_NAME=") + table;
    TStringList list;
    list.Add("TABLE_SCHEMA=odbc_meta");
    list.Add(restriction);
    TData* constraints = metadata_->GetMetaData(connection_.get(), nullptr, &list, "constraints");
    EXPECT_EQ(FieldNames(constraints),
              (std::vector<std::string>{"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME",
                                        "CONSTRAINT_TYPE"}));
    EXPECT_EQ(Sorted(Rows(constraints, {4, 5})), Query(sql, 2));
  }
  // Not sorted: the primary key's column is expected before the foreign key's. Text order would
  // put child_parent_fk ahead of child_pk and break the comparison.
  EXPECT_EQ(Rows(Meta("constraintcolumns", {"TABLE_SCHEMA=odbc_meta", "TABLE_NAME=child"}), {3, 4, 5}),
            (std::vector<std::string>{"child|child_pk|id", "child|child_parent_fk|parent_id"}));
}

TEST_F(OdbcPgMetaData, ProceduresSpecialColumnsAndTypes) {
  EXPECT_EQ(Sorted(Rows(Meta("procedures", {"PROCEDURE_SCHEMA=odbc_meta"}), {2, 3, 4})),
            (std::vector<std::string>{"odbc_meta|f1|FUNCTION", "odbc_meta|twice|FUNCTION"}));
  // The table declares no version column. PostgreSQL's system column xmin, which changes when a
  // row is updated, is reported in that role. The restriction's value is given with a leading
  // space and still has to match.
  EXPECT_EQ(
      Rows(Meta("specialcolumns", {"TABLE_SCHEMA=odbc_meta", "TABLE_NAME=parent", "COLUMN_TYPE= rowver"}),
           {2, 3, 4, 5}),
      std::vector<std::string>{"odbc_meta|parent|xmin|1"});
  // The full list of types depends on the server and the driver, so the test looks for one known
  // name instead of comparing the whole list.
  const std::vector<std::string> types = Rows(Meta("typeinfo", {}), {1});
  EXPECT_NE(std::find(types.begin(), types.end(), "int4"), types.end());
  TStringList kinds;
  metadata_->GetMetaDataKindsList(&kinds);
  EXPECT_GE(kinds.IndexOf("SpecialColumns"), 0);
  EXPECT_GE(kinds.IndexOf("TypeInfo"), 0);
}

TEST_F(OdbcPgMetaData, ProcedureParametersFromTheCatalogue) {
  EXPECT_EQ(
      Rows(Meta("procedureparameters", {"PROCEDURE_SCHEMA=odbc_meta", "PROCEDURE_NAME=f1"}), {4, 5, 6, 7}),
      (std::vector<std::string>{"a|1|IN|int4", "b|2|IN/OUT|numeric", "c|3|OUT|varchar"}));

  // The command's describe flag reads the same description into its parameter list.
  TOwned<TODBCCommand> command = MakeOwned<TODBCCommand>();
  // Describing the procedure asks the server for its parameters, so the command needs its
  // connection before the call is built.
  command->SetConnection(connection_.get());
  // The returned text keeps the parameter names, while the command's SQL holds positional markers.
  // The parameter list therefore has to stay in the order a, b, c for values to reach the right
  // marker.
  EXPECT_EQ(command->MakeStoredProcCall("odbc_meta.f1", true), "{call odbc_meta.f1(:a, :b, :c)}");
  EXPECT_EQ(command->SQL(), "{call odbc_meta.f1(?, ?, ?)}");
  std::vector<std::string> params;
  // Each entry is name, direction, data type and scale. Set beside the catalogue rows above, a is
  // IN with 1, b is IN/OUT with 3 and c is OUT with 2.
  for (Integer i = 0; i < command->Params()->Count(); ++i) {
    const TParamDesc* param = command->Params()->GetItem(i);
    params.push_back(param->GetName() + "|" + std::to_string(param->GetParamType()) + "|" +
                     std::to_string(param->GetDataType()) + "|" + std::to_string(param->GetScale()));
  }
  // The server keeps no precision for a function's arguments: the driver reports its default
  // numeric (28, 6), which maps wider than a currency value.
  EXPECT_EQ(params, (std::vector<std::string>{"a|1|9|0", "b|3|16|6", "c|2|1|0"}));

  // A parameter the catalogue names with a leading "@" is named without it.
  ExecSQL(connection_.get(),
          "CREATE FUNCTION odbc_meta.at_named(\"@id\" integer) RETURNS void LANGUAGE sql AS ''");
  EXPECT_EQ(command->MakeStoredProcCall("odbc_meta.at_named", true), "{call odbc_meta.at_named(:id)}");
}

// The table of each field ("-" for none) and its default text.
std::vector<std::string> Origins(TDalRecordSet& recordSet) {
  // A field with no table behind it has a null table info, which is tested before its name is
  // read.
  std::vector<std::string> origins;
  for (Integer i = 0; i < recordSet.Fields().Count(); ++i) {
    const TFieldDesc* field = recordSet.Fields().GetItem(i);
    const TDalTableInfo* table = field->TableInfo();
    origins.push_back(field->Name() + ":" + (table != nullptr ? table->TableName() : String("-")) + ":" +
                      field->DefaultExpr());
  }
  return origins;
}

TEST_F(OdbcPgMetaData, ColumnOriginsAndDefaultsFromTheCatalogue) {
  TOwned<TDalRecordSet> recordSet(connection_->CreateRecordSet());
  recordSet->SetProp(prExtendedFieldsInfo, true);
  recordSet->SetProp(prFieldOrigins, 1);
  // The dataset layer asks for the fields' origins after opening.
  auto open = [&](const String& sql) {
    recordSet->SetSQL(sql);
    recordSet->Open();
    recordSet->InitExtFieldsInfo();
  };
  // The columns note and a carry no table prefix and still have to be traced to child. The origin
  // is the real table name, not the alias p or c. The default of a stays empty although the table
  // declares 7, because default values have not been requested yet.
  open("SELECT p.*, note, a FROM odbc_meta.parent p JOIN odbc_meta.child c ON c.parent_id = p.id");
  EXPECT_EQ(Origins(*recordSet), (std::vector<std::string>{"id:odbc_meta.parent:", "code:odbc_meta.parent:",
                                                           "note:odbc_meta.child:", "a:odbc_meta.child:"}));
  // Closing and unpreparing ends the first statement, so the options set below apply to a fresh
  // open.
  recordSet->Close();
  recordSet->UnPrepare();

  // Default values are read for the updating table.
  recordSet->SetProp(prFieldOrigins, 0);
  recordSet->SetProp(prDefaultValues, true);
  open("SELECT * FROM odbc_meta.child");
  EXPECT_EQ(Origins(*recordSet).at(2), "a:odbc_meta.child:7");
}

TEST_F(OdbcPgMetaData, ARefusedCatalogueCallGivesAnEmptyTable) {
  // A table name is required by the statistics call; without one the driver refuses it.
  TData* indexes = Meta("indexes", {"TABLE_SCHEMA=odbc_meta"});
  // The seven fields are there even without rows, so a caller can still look up fields by name or
  // number after a refusal.
  EXPECT_EQ(FieldNames(indexes).size(), 7u);
  EXPECT_TRUE(Rows(indexes, {6}).empty());
}

TEST(OdbcSqliteMetaData, TablesAndColumnsOfAFile) {
  TOwned<TODBCConnection> connection = NewConnection(SqliteConnectString("meta.db"));
  connection->Connect(String());
  // The table may remain in the database file from an earlier run, and CREATE TABLE would then
  // fail.
  ExecSQL(connection.get(), "DROP TABLE IF EXISTS visits");
  ExecSQL(connection.get(),
          "CREATE TABLE visits (id INTEGER PRIMARY KEY, patient VARCHAR(40) NOT NULL, day DATE)");
  auto metadata = MakeOwned<TODBCMetaData>();
  TStringList list;
  list.Add("TABLE_NAME=visits");
  EXPECT_EQ(Rows(metadata->GetMetaData(connection.get(), nullptr, &list, "tables"), {3, 4}),
            std::vector<std::string>{"visits|TABLE"});
  // The third value is the nullable flag. SQLite's id shows 1 because the key was declared without
  // NOT NULL, whereas in PostgreSQL a primary key makes its column not null. Only patient,
  // declared NOT NULL, gives 0.
  EXPECT_EQ(Rows(metadata->GetMetaData(connection.get(), nullptr, &list, "columns"), {4, 5, 10}),
            (std::vector<std::string>{"id|1|1", "patient|2|0", "day|3|1"}));
  // Released before the disconnect, in the same order as in the PostgreSQL fixture's TearDown.
  metadata.reset();
  connection->Disconnect();
}

}  // namespace
}  // namespace halvoy::test::odbc_meta_data
