// The PostgreSQL metadata kinds against the test bed: each answer checked against the server's own
// pg_catalog and information_schema over a fixture schema, and the statements of older servers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLMetaData.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using Rows = std::vector<std::string>;

// The named columns of every row from the data's start, joined by "|"; a null reads as "".
Rows ColumnsOf(TData* data, std::initializer_list<const char*> names) {
  // Names are turned into field numbers once, in the order asked, so a row's text follows the
  // caller's list and not the data's own column order. An oracle query must select its values in
  // that same order.
  std::vector<Integer> numbers;
  for (const char* name : names) numbers.push_back(data->Fields().FieldByName(name)->FieldNo());
  TDataHelper helper(data);
  helper.AllocBuffer();
  data->SetToBegin();
  Rows rows;
  while (helper.NextRecord()) {
    std::string row;
    // The separator is written for empty values too, so positions hold: a function's result has no
    // parameter name and reads "|0|" and its type's OID. Values are not escaped, so one that holds
    // "|" would look like two columns.
    for (std::size_t i = 0; i < numbers.size(); ++i)
      row += (i > 0 ? "|" : "") + VarToStr(helper.GetFieldValue(numbers[i]));
    rows.push_back(row);
  }
  return rows;
}

// Run in this order: the drop clears a schema left by a run that was cut short, and parent exists
// before child refers to it. The integer add comes before the numeric one, and the tests count it
// as overload 1. The names are chosen for their spelling: a quote in O'Quote, upper case in
// MixedCase.
const char* const kFixture[] = {
    "DROP SCHEMA IF EXISTS halvoy_meta CASCADE",
    "CREATE SCHEMA halvoy_meta",
    "CREATE TABLE halvoy_meta.parent (id integer PRIMARY KEY, code varchar(10) NOT NULL UNIQUE, note text "
    "DEFAULT 'x')",
    "CREATE TABLE halvoy_meta.child (id serial PRIMARY KEY, parent_id integer CONSTRAINT child_parent_fk "
    "REFERENCES halvoy_meta.parent, qty integer CONSTRAINT child_qty_check CHECK (qty > 0), \"MixedCase\" "
    "date)",
    "CREATE INDEX child_qty_desc ON halvoy_meta.child (qty DESC, parent_id)",
    "CREATE VIEW halvoy_meta.parent_view AS SELECT id, code FROM halvoy_meta.parent",
    "CREATE TABLE halvoy_meta.\"O'Quote\" (id integer)",
    "CREATE SEQUENCE halvoy_meta.ticket_seq",
    "CREATE FUNCTION halvoy_meta.add(a integer, b integer) RETURNS integer LANGUAGE sql AS 'SELECT a + b'",
    "CREATE FUNCTION halvoy_meta.add(a numeric, b numeric, c numeric) RETURNS numeric LANGUAGE sql AS "
    "'SELECT a "
    "+ b + c'",
    "CREATE FUNCTION halvoy_meta.split(whole integer, OUT half integer, INOUT rest integer) LANGUAGE sql AS "
    "'SELECT whole / 2, rest'",
    "CREATE PROCEDURE halvoy_meta.reset_all(p integer) LANGUAGE sql AS 'SELECT 1'",
    "CREATE DOMAIN halvoy_meta.positive AS integer CHECK (VALUE > 0)",
    "CREATE TYPE halvoy_meta.pair AS (x integer, y integer)",
    "CREATE TYPE halvoy_meta.mood AS ENUM ('sad', 'ok')",
};

// Gives each test a freshly built halvoy_meta schema, a superuser session and a metadata object.
// Meta asks the code under test and Oracle asks the server over the same session; both answers end
// up as Rows, so a test compares them with a plain ==.
class PgSQLMetaDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    connection_ = test::NewSuperConnection();
    connection_->Connect(String());
    // The fixture schema is shared by name: tests run in parallel processes take turns, the lock
    // going with this session.
    connection_->ExecuteSimple("SELECT pg_advisory_lock(hashtext('halvoy_meta fixture'))");
    // Needs the lock taken above, since the first statement drops a schema another process could
    // still be testing against.
    for (const char* sql : kFixture) connection_->ExecuteSimple(sql);
    meta_.reset(Create<TPgSQLMetaData>());
  }

  // GoogleTest runs this even when SetUp ended early, so connection_ may be null or not connected.
  void TearDown() override {
    // The order matters: the metadata object goes while the connection it queried is still there,
    // then the schema is dropped, and the session ends last. The advisory lock is held until that
    // end, so the next process cannot start building its fixture before this one is gone.
    meta_.reset();
    if (connection_ != nullptr && connection_->GetConnected())
      connection_->ExecuteSimple("DROP SCHEMA IF EXISTS halvoy_meta CASCADE");
    connection_.reset();
  }

  // Restrictions are "NAME=value" texts, such as "TABLE_NAME=child". Without the last two
  // arguments the fixture's own metadata object and connection are used; the scope and
  // older-server tests pass others. No test frees the returned data, and none uses it after
  // another Meta call on the same metadata object.
  TData* Meta(const String& kind, const std::vector<std::string>& restrictions,
              TPgSQLMetaData* meta = nullptr, TPgSQLConnection* connection = nullptr) {
    TStringList list;
    for (const std::string& r : restrictions) list.Add(r);
    return (meta != nullptr ? meta : meta_.get())
        ->GetMetaData(connection != nullptr ? connection : connection_.get(), nullptr, &list, kind);
  }

  // The oracle: the server's answer to a catalogue query, each row's values joined by "|".
  Rows Oracle(const String& sql) {
    // Values are joined just as ColumnsOf joins them. They are compared as text, so the oracle
    // statements turn yes/no answers into 1 and 0 with CASE and a missing default into '' with
    // coalesce, the forms the metadata rows have.
    Rows rows;
    for (const std::vector<String>& values : connection_->SelectRows(sql)) {
      std::string row;
      for (std::size_t i = 0; i < values.size(); ++i) row += (i > 0 ? "|" : "") + values[i];
      rows.push_back(row);
    }
    return rows;
  }

  TOwned<test::TTapConnection> connection_;
  // Declared after connection_, so even without TearDown it would be destroyed before the
  // connection.
  TOwned<TPgSQLMetaData> meta_;
};

// The order of the kinds is checked as well as their names. They are sorted without regard to
// case: Databases stands before DataTypes, although a byte comparison would put "T" ahead of "b".
TEST_F(PgSQLMetaDataTest, KindsAndRestrictionNamesIncludeThePostgreSqlOnes) {
  TStringList kinds;
  meta_->GetMetaDataKindsList(&kinds);
  std::vector<std::string> names;
  for (Integer i = 0; i < kinds.Count(); ++i) names.push_back(kinds.Strings(i));
  EXPECT_EQ(names, (std::vector<std::string>{"Columns", "ConstraintColumns", "Constraints", "Databases",
                                             "DataTypes", "IndexColumns", "Indexes", "MetaDataKinds",
                                             "ProcedureParameters", "Procedures", "Restrictions", "Schemas",
                                             "Sequences", "Tables", "Users"}));
  EXPECT_EQ(ColumnsOf(Meta("Restrictions", {"METADATA_NAME=Sequences"}), {"RESTRICTION_NAME"}),
            (Rows{"SEQUENCE_SCHEMA", "SEQUENCE_NAME", "SEQUENCE_OID"}));
  // The kind and the METADATA_NAME value are both in lower case here, unlike the call above:
  // neither depends on case.
  EXPECT_EQ(ColumnsOf(Meta("restrictions", {"METADATA_NAME=procedures"}), {"RESTRICTION_NAME"}),
            (Rows{"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PROCEDURE_TYPE",
                  "PROCEDURE_OVERLOAD"}));
  EXPECT_EQ(ColumnsOf(Meta("restrictions", {"METADATA_NAME=datatypes"}), {"RESTRICTION_NAME"}).size(), 4U);
  EXPECT_EQ(ColumnsOf(Meta("restrictions", {"METADATA_NAME=tables"}), {"RESTRICTION_NAME"}).size(), 4U);
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { Meta("Packages", {}); }), "Unsupported metadata kind");
}

TEST_F(PgSQLMetaDataTest, EachKindAnswersAsTheCatalogueDoes) {
  // One question and the statement that must give the same rows. The initializer_list only points
  // at its names; their array lives as long as the cases because the struct is filled as an
  // aggregate. A constructor taking the list would leave that pointer dangling.
  struct Case {
    const char* kind;
    std::vector<std::string> restrictions;
    std::initializer_list<const char*> columns;
    const char* oracle;
  };
  // Rows are compared in order, so an oracle with several rows must sort as the kind does. COLLATE
  // "C" gives byte order whatever the database's collation: O'Quote comes before child, as "O" is
  // 0x4F and "c" 0x63. For child_qty_desc on (qty DESC, parent_id) the position is the column's
  // number in the table, so the rows are parent_id|2|0 and then qty|3|1. The ordinality k.n counts
  // from 1 but indoption from 0, hence k.n - 1. An unquoted CHILD is folded to child, while a
  // quoted "MixedCase" keeps its case.
  const Case cases[] = {
      {"tables",
       {"TABLE_SCHEMA=halvoy_meta"},
       {"TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"},
       "SELECT table_schema, table_name, CASE table_type WHEN 'BASE TABLE' THEN 'TABLE' ELSE table_type END "
       "FROM "
       "information_schema.tables WHERE table_schema = 'halvoy_meta' ORDER BY table_name COLLATE \"C\""},
      {"tables",
       {"TABLE_SCHEMA=halvoy_meta", "TABLE_TYPE=view"},
       {"TABLE_NAME", "TABLE_TYPE"},
       "SELECT table_name, 'VIEW' FROM information_schema.views WHERE table_schema = 'halvoy_meta'"},
      // A type the rule does not name goes to the server as it is: sequences, without a type text.
      {"tables",
       {"TABLE_SCHEMA=halvoy_meta", "TABLE_TYPE=S"},
       {"TABLE_NAME", "TABLE_TYPE"},
       "SELECT sequence_name, '' FROM information_schema.sequences WHERE sequence_schema = 'halvoy_meta' "
       "ORDER BY "
       "1"},
      {"tables", {"TABLE_SCHEMA=halvoy_meta", "TABLE_NAME=\"O'Quote\""}, {"TABLE_NAME"}, "SELECT 'O''Quote'"},
      {"tables",
       {"TABLE_SCHEMA=halvoy_meta", "TABLE_NAME=x' OR '1'='1"},
       {"TABLE_NAME"},
       "SELECT 1 WHERE false"},
      {"columns",
       {"TABLE_SCHEMA=halvoy_meta", "TABLE_NAME=child"},
       {"COLUMN_NAME", "POSITION", "DATA_TYPE", "NULLABLE", "DEFAULT_VALUE"},
       "SELECT column_name, ordinal_position, (quote_ident(udt_schema) || '.' || "
       "quote_ident(udt_name))::regtype::oid, CASE is_nullable WHEN 'YES' THEN 1 ELSE 0 END, "
       "coalesce(column_default, '') FROM information_schema.columns WHERE table_schema = 'halvoy_meta' AND "
       "table_name = 'child' ORDER BY ordinal_position"},
      {"columns",
       {"TABLE_SCHEMA=halvoy_meta", "TABLE_NAME=CHILD", "COLUMN_NAME=\"MixedCase\""},
       {"TABLE_NAME", "COLUMN_NAME", "POSITION"},
       "SELECT 'child', 'MixedCase', 4"},
      {"procedures",
       {"PROCEDURE_SCHEMA=halvoy_meta"},
       {"PROCEDURE_NAME", "PROCEDURE_TYPE"},
       "SELECT routine_name, routine_type FROM information_schema.routines r JOIN pg_proc p ON p.proname || "
       "'_' || "
       "p.oid = r.specific_name WHERE routine_schema = 'halvoy_meta' ORDER BY routine_name, p.oid"},
      {"procedures",
       {"PROCEDURE_SCHEMA=halvoy_meta", "PROCEDURE_TYPE=Procedure"},
       {"PROCEDURE_NAME", "PROCEDURE_TYPE"},
       "SELECT 'reset_all', 'PROCEDURE'"},
      {"procedures",
       {"PROCEDURE_SCHEMA=halvoy_meta", "PROCEDURE_NAME=add", "PROCEDURE_OVERLOAD=1"},
       {"PROCEDURE_NAME"},
       "SELECT 'add'"},
      {"procedures",
       {"PROCEDURE_SCHEMA=halvoy_meta", "PROCEDURE_NAME=add", "PROCEDURE_OVERLOAD=2"},
       {"PROCEDURE_NAME"},
       "SELECT 1 WHERE false"},
      {"indexes",
       {"TABLE_SCHEMA=halvoy_meta", "TABLE_NAME=child"},
       {"TABLE_NAME", "INDEX_NAME", "UNIQUE"},
       "SELECT tablename, indexname, CASE WHEN indexdef LIKE 'CREATE UNIQUE%' THEN 1 ELSE 0 END FROM "
       "pg_indexes "
       "WHERE schemaname = 'halvoy_meta' AND tablename = 'child' ORDER BY indexname COLLATE \"C\""},
      {"indexcolumns",
       {"TABLE_SCHEMA=halvoy_meta", "INDEX_NAME=child_qty_desc"},
       {"COLUMN_NAME", "COLUMN_POSITION", "DESCENDING"},
       "SELECT a.attname, a.attnum, (i.indoption[k.n - 1] & 1) FROM pg_index i, unnest(i.indkey) WITH "
       "ORDINALITY "
       "k(attnum, n), pg_attribute a WHERE i.indexrelid = 'halvoy_meta.child_qty_desc'::regclass AND "
       "a.attrelid = "
       "i.indrelid AND a.attnum = k.attnum ORDER BY a.attnum"},
      {"indexcolumns",
       {"TABLE_SCHEMA=halvoy_meta", "TABLE_NAME=child", "UNIQUE=1"},
       {"INDEX_NAME", "COLUMN_NAME"},
       "SELECT 'child_pkey', 'id'"},
      {"indexcolumns",
       {"TABLE_SCHEMA=halvoy_meta", "TABLE_NAME=child", "UNIQUE=0"},
       {"INDEX_NAME", "COLUMN_NAME"},
       "SELECT 'child_qty_desc', attname FROM pg_attribute WHERE attrelid = 'halvoy_meta.child'::regclass "
       "AND "
       "attname IN ('qty', 'parent_id') ORDER BY attnum"},
      // A value other than 0 and 1 adds no condition: the primary key first, then the rest.
      {"indexcolumns",
       {"TABLE_SCHEMA=halvoy_meta", "TABLE_NAME=child", "UNIQUE=yes"},
       {"INDEX_NAME", "COLUMN_NAME"},
       "SELECT * FROM (VALUES ('child_pkey', 'id'), ('child_qty_desc', 'parent_id'), ('child_qty_desc', "
       "'qty')) v"},
      {"constraints",
       {"TABLE_SCHEMA=halvoy_meta", "TABLE_NAME=child"},
       {"CONSTRAINT_NAME", "CONSTRAINT_TYPE"},
       "SELECT constraint_name, constraint_type FROM information_schema.table_constraints WHERE "
       "constraint_schema "
       "= 'halvoy_meta' AND table_name = 'child' AND constraint_name NOT LIKE '%not_null' ORDER BY "
       "constraint_name "
       "COLLATE \"C\""},
      {"constraints",
       {"TABLE_SCHEMA=halvoy_meta", "CONSTRAINT_TYPE=Foreign Key"},
       {"TABLE_NAME", "CONSTRAINT_NAME", "CONSTRAINT_TYPE"},
       "SELECT 'child', 'child_parent_fk', 'FOREIGN KEY'"},
      {"constraintcolumns",
       {"TABLE_SCHEMA=halvoy_meta", "TABLE_NAME=parent"},
       {"CONSTRAINT_NAME", "COLUMN_NAME"},
       "SELECT constraint_name, column_name FROM information_schema.key_column_usage WHERE table_schema = "
       "'halvoy_meta' AND table_name = 'parent' ORDER BY constraint_name COLLATE \"C\""},
      {"datatypes",
       {"DATATYPE_SCHEMA=halvoy_meta"},
       {"DATATYPE_NAME", "DATATYPE_TYPE", "DATATYPE_BASETYPE"},
       "SELECT t.typname, CASE t.typtype WHEN 'b' THEN 'base' WHEN 'c' THEN 'composite' WHEN 'd' THEN "
       "'domain' "
       "WHEN 'e' THEN 'enum' WHEN 'p' THEN 'pseudo' END, t.typbasetype FROM pg_type t JOIN pg_namespace n ON "
       "n.oid "
       "= t.typnamespace WHERE n.nspname = 'halvoy_meta' ORDER BY t.typname COLLATE \"C\""},
      {"datatypes",
       {"DATATYPE_SCHEMA=halvoy_meta", "DATATYPE_TYPE=Enum"},
       {"DATATYPE_NAME", "DATATYPE_TYPE"},
       "SELECT 'mood', 'enum'"},
      {"datatypes",
       {"DATATYPE_OID=23"},
       {"DATATYPE_SCHEMA", "DATATYPE_NAME", "DATATYPE_LENGTH"},
       "SELECT 'pg_catalog', 'int4', 4"},
      {"sequences",
       {"SEQUENCE_SCHEMA=halvoy_meta"},
       {"SEQUENCE_SCHEMA", "SEQUENCE_NAME"},
       "SELECT sequence_schema, sequence_name FROM information_schema.sequences WHERE sequence_schema = "
       "'halvoy_meta' ORDER BY sequence_name COLLATE \"C\""},
      {"schemas", {}, {"SCHEMA_NAME"}, "SELECT nspname FROM pg_namespace ORDER BY nspname"},
      {"databases",
       {},
       {"DATABASE_NAME", "DATABASE_CHARSET"},
       "SELECT datname, pg_encoding_to_char(encoding) FROM pg_database ORDER BY datname"},
      {"users", {}, {"USER_NAME"}, "SELECT usename FROM pg_user ORDER BY usename"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + (c.restrictions.empty() ? "" : c.restrictions.back()));
    // Tests running beside this one make temporary schemas and roles: a whole-server list is
    // read again while it moved between the catalogue's answer and ours; a real difference stays.
    Rows expected;
    // Both answers are declared outside the loop so that the checks below see the last attempt's
    // pair.
    Rows answer;
    for (int attempt = 0; attempt < 3; ++attempt) {
      expected = Oracle(c.oracle);
      answer = ColumnsOf(Meta(c.kind, c.restrictions), c.columns);
      // The oracle is asked again on each attempt too; keeping its first answer would let a schema
      // dropped in the meantime count as a difference for good.
      if (answer == expected) break;
    }
    // Keeps a case from passing on two empty answers: an oracle may return no rows only when its
    // text says "WHERE false", so a mistyped schema or table name in both places is reported.
    EXPECT_EQ(expected.empty(), std::string(c.oracle).find("WHERE false") != std::string::npos);
    EXPECT_EQ(answer, expected);
  }
  // The answer's OIDs are integers and its catalogue is the database.
  TData* tables = Meta("tables", {"TABLE_SCHEMA=halvoy_meta", "TABLE_NAME=parent"});
  EXPECT_EQ(ColumnsOf(tables, {"TABLE_CATALOG", "TABLE_OID"}),
            Oracle("SELECT current_database(), 'halvoy_meta.parent'::regclass::oid"));
  EXPECT_EQ(tables->Fields().FieldByName("TABLE_OID")->DataType(), dtInt32);
}

// A session that reads backslashes as escapes: a trailing backslash in a value must not end its
// literal, whichever way the value reaches the statement.
TEST_F(PgSQLMetaDataTest, ValuesStayLiteralsWhereBackslashesAreEscapes) {
  // The C++ text "back\\slash" is a name with one backslash. It stands in a quoted identifier, not
  // in a string literal, so standard_conforming_strings has no effect on it.
  connection_->ExecuteSimple("CREATE TABLE halvoy_meta.\"back\\slash\" (id integer)");
  // From here a backslash in a plain literal escapes the character after it. Doubling the quote
  // alone would then turn the start of the value below into '\'': a finished literal that holds
  // one quote, with OR true standing outside it as a condition.
  connection_->ExecuteSimple("SET standard_conforming_strings = off");
  // Each would list every table of the schema if the value ended its literal early.
  const char* hostile = "\\' OR true OR c.relname <> '";
  EXPECT_EQ(ColumnsOf(Meta("tables", {"TABLE_SCHEMA=halvoy_meta", std::string("TABLE_NAME=") + hostile}),
                      {"TABLE_NAME"}),
            Rows{});
  EXPECT_EQ(ColumnsOf(Meta("tables", {"TABLE_SCHEMA=halvoy_meta", std::string("TABLE_TYPE=") + hostile}),
                      {"TABLE_NAME"}),
            Rows{});
  // The counterpart of the empty answers: a value with a backslash must still find its table, so
  // dropping the backslash or refusing the value would fail here.
  EXPECT_EQ(
      ColumnsOf(Meta("tables", {"TABLE_SCHEMA=halvoy_meta", "TABLE_NAME=\"back\\slash\""}), {"TABLE_NAME"}),
      Rows{"back\\slash"});
  EXPECT_EQ(
      ColumnsOf(Meta("constraints", {"TABLE_SCHEMA=halvoy_meta", std::string("CONSTRAINT_TYPE=") + hostile}),
                {"CONSTRAINT_NAME"}),
      Rows{});
  connection_->ExecuteSimple("SET standard_conforming_strings = on");
}

TEST_F(PgSQLMetaDataTest, LocalScopeFollowsTheSearchPath) {
  // A session of its own, because the search path is set before connecting. connection_ stays open
  // meanwhile and keeps the fixture lock; its statements ran outside a transaction, so this
  // session sees the tables.
  auto local = test::NewSuperConnection();
  local->SetProp(prSchema, String("halvoy_meta, public"));
  local->Connect(String());
  // Two schemas are listed, and the checks up to the single-schema part are about that case. If
  // the connection did not count them as several, those checks would exercise the other path.
  ASSERT_TRUE(local->SeveralSchemas());
  TOwned<TPgSQLMetaData> meta(Create<TPgSQLMetaData>());
  // For tables a local scope takes the place of the schema restriction: pg_catalog is asked for
  // and halvoy_meta|parent comes back. Constraints differ, as checked further down, where both
  // conditions apply.
  EXPECT_EQ(ColumnsOf(Meta("tables", {"SCOPE=local", "TABLE_SCHEMA=pg_catalog", "TABLE_NAME=parent"},
                           meta.get(), local.get()),
                      {"TABLE_SCHEMA", "TABLE_NAME"}),
            (Rows{"halvoy_meta|parent"}));
  // PostgreSQL searches pg_catalog even when the path does not name it, but the local scope covers
  // only the schemas listed. The next check finds the same table once SCOPE is left out.
  EXPECT_TRUE(ColumnsOf(Meta("tables", {"SCOPE=LOCAL", "TABLE_NAME=pg_class"}, meta.get(), local.get()),
                        {"TABLE_NAME"})
                  .empty());
  EXPECT_EQ(
      ColumnsOf(Meta("tables", {"TABLE_SCHEMA=pg_catalog", "TABLE_NAME=pg_class"}, meta.get(), local.get()),
                {"TABLE_NAME"}),
      (Rows{"pg_class"}));
  // The schema restriction comes on top of the scope: outside the search path nothing is left.
  EXPECT_TRUE(
      ColumnsOf(Meta("constraints", {"SCOPE=LOCAL", "TABLE_SCHEMA=pg_catalog"}, meta.get(), local.get()),
                {"CONSTRAINT_NAME"})
          .empty());
  EXPECT_EQ(
      ColumnsOf(Meta("constraints", {"SCOPE=LOCAL", "TABLE_SCHEMA=halvoy_meta", "CONSTRAINT_TYPE=check"},
                     meta.get(), local.get()),
                {"CONSTRAINT_NAME"}),
      (Rows{"child_qty_check"}));

  // One schema: the current one, whatever the case of its name.
  local->ExecuteSimple("CREATE SCHEMA \"Halvoy_Meta2\"");
  local->ExecuteSimple("CREATE SEQUENCE \"Halvoy_Meta2\".s1");
  auto single = test::NewSuperConnection();
  // The quotes keep the schema's case; without them the server would fold the name to
  // halvoy_meta2, which does not exist.
  single->SetProp(prSchema, String("\"Halvoy_Meta2\""));
  single->Connect(String());
  EXPECT_EQ(ColumnsOf(Meta("sequences", {"SCOPE=Local"}, meta.get(), single.get()),
                      {"SEQUENCE_SCHEMA", "SEQUENCE_NAME"}),
            (Rows{"Halvoy_Meta2|s1"}));
  EXPECT_EQ(
      ColumnsOf(Meta("tables", {"SCOPE=LOCAL", "TABLE_TYPE=S"}, meta.get(), single.get()), {"TABLE_NAME"}),
      (Rows{"s1"}));
  // TearDown drops only halvoy_meta, so this second schema is removed here. The checks since its
  // creation are EXPECTs, which let the test run on to this line after a mismatch.
  local->ExecuteSimple("DROP SCHEMA \"Halvoy_Meta2\" CASCADE");
}

TEST_F(PgSQLMetaDataTest, ProcedureParametersDescribeTheOverload) {
  // Type OIDs are read from the server, so the expected rows below hold no fixed numbers.
  const String int4 = connection_->SelectValue("SELECT 'int4'::regtype::oid");
  const String numeric = connection_->SelectValue("SELECT 'numeric'::regtype::oid");
  const String record = connection_->SelectValue("SELECT 'record'::regtype::oid");
  const String db = connection_->Database();
  // The last column, DATA_LENGTH, is empty for int4, which is why each expected row below ends in
  // "|".
  const std::initializer_list<const char*> columns = {
      "PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PARAMETER_NAME",
      "POSITION",          "DIRECTION",        "DATA_TYPE",      "DATA_LENGTH"};
  // Without out parameters the result comes first, at position 0; 1 is the first overload.
  const Rows first{db + "|halvoy_meta|add||0|OUT|" + int4 + "|", db + "|halvoy_meta|add|a|1|IN|" + int4 + "|",
                   db + "|halvoy_meta|add|b|2|IN|" + int4 + "|"};
  // No overload is given and the name is in upper case: the answer is overload 1 of add, the same
  // three rows as when 1 is asked for by number.
  EXPECT_EQ(
      ColumnsOf(Meta("procedureparameters", {"PROCEDURE_SCHEMA=halvoy_meta", "PROCEDURE_NAME=ADD"}), columns),
      first);
  EXPECT_EQ(ColumnsOf(Meta("procedureparameters",
                           {"PROCEDURE_SCHEMA=halvoy_meta", "PROCEDURE_NAME=add", "PROCEDURE_OVERLOAD=1"}),
                      columns),
            first);
  EXPECT_EQ(ColumnsOf(Meta("procedureparameters",
                           {"PROCEDURE_SCHEMA=halvoy_meta", "PROCEDURE_NAME=add", "PROCEDURE_OVERLOAD=2"}),
                      {"PARAMETER_NAME", "POSITION", "DATA_TYPE"}),
            (Rows{"|0|" + numeric, "a|1|" + numeric, "b|2|" + numeric, "c|3|" + numeric}));
  // Out parameters: no result row; each argument in its own direction.
  EXPECT_EQ(ColumnsOf(Meta("procedureparameters", {"PROCEDURE_SCHEMA=halvoy_meta", "PROCEDURE_NAME=split"}),
                      {"PARAMETER_NAME", "POSITION", "DIRECTION", "DATA_TYPE"}),
            (Rows{"whole|1|IN|" + int4, "half|2|OUT|" + int4, "rest|3|IN/OUT|" + int4}));
  // With two out parameters the server records split's own return type as record. The int4 values
  // above tell the arguments' types from the result's only because the two OIDs differ.
  EXPECT_NE(record, int4);
  // Without a schema, the current one: the fixture's function is not found from public.
  EXPECT_TRUE(ColumnsOf(Meta("procedureparameters", {"PROCEDURE_NAME=split"}), {"PARAMETER_NAME"}).empty());
  EXPECT_EQ(
      test::RaisedMessage<Exception>([&] { Meta("procedureparameters", {"PROCEDURE_SCHEMA=halvoy_meta"}); }),
      "PROCEDURE_NAME restriction must be set");
}

// Statements of older servers: captured, and run where PostgreSQL 15 still reads them.
class TVersionedMetaData : public TPgSQLMetaData {
 public:
  // The version this object claims, whichever server really answers; tests set it before each
  // call.
  Integer Major = 15;
  Integer Minor = 0;
  // When false, the statement is only recorded and a query without rows is opened in its place.
  bool Run = true;
  String LastSQL;

 protected:
  // Compares major first and minor only on a tie: 8.2 is not at least 8.3, while 10.5 is, although
  // its minor alone would be enough too; 10.5 is not at least 11.0.
  bool ServerVersionAtLeast(Integer major, Integer minor) const override {
    return Major > major || (Major == major && Minor >= minor);
  }
  TData* OpenQuery(const String& sql) override {
    // Stored before the query is opened, so the text can be read even when the server refuses it.
    LastSQL = sql;
    return TPgSQLMetaData::OpenQuery(Run ? sql : String("SELECT 1 WHERE false"));
  }
};

TEST_F(PgSQLMetaDataTest, OlderServersGetTheirOwnStatementsWithTheSameAnswers) {
  TOwned<TVersionedMetaData> old(Create<TVersionedMetaData>());
  struct Case {
    const char* kind;
    Integer major, minor;
    const char* marker;
    std::initializer_list<const char*> columns;
  };
  const Case cases[] = {
      {"columns",
       7,
       4,
       ", CASE WHEN a.attnotnull THEN 0 ELSE 1 END AS NULLABLE, ",
       {"COLUMN_NAME", "NULLABLE"}},
      {"indexes",
       8,
       0,
       ", CASE WHEN i.indisunique=TRUE THEN 1 ELSE 0 END AS UNIQUE ",
       {"INDEX_NAME", "UNIQUE"}},
      {"indexcolumns", 8, 2, "a.attnum = any(i.indkey)", {"INDEX_NAME", "COLUMN_NAME"}},
      {"indexcolumns", 8, 0, "i.indkey[15])", {"INDEX_NAME", "COLUMN_NAME"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.major));
    const std::vector<std::string> restrictions{"TABLE_SCHEMA=halvoy_meta", "TABLE_NAME=child"};
    // Taken as plain strings from the unmodified metadata object, which goes by the real server's
    // version; the older statement must then give the same rows over the same table.
    const Rows current = ColumnsOf(Meta(c.kind, restrictions), c.columns);
    old->Major = c.major;
    old->Minor = c.minor;
    EXPECT_EQ(ColumnsOf(Meta(c.kind, restrictions, old.get()), c.columns), current);
    // Equal rows alone would also come from the current statement. The marker is a piece of text
    // that shows the older one was really built.
    EXPECT_NE(old->LastSQL.find(c.marker), String::npos) << old->LastSQL;
  }
  // Before 11 every routine is a function and the type restriction is not looked at.
  old->Major = 10;
  old->Minor = 5;
  // The restriction asks for procedures, yet all four routines come back, and reset_all, created
  // as a procedure, is reported as a FUNCTION.
  EXPECT_EQ(
      ColumnsOf(Meta("procedures", {"PROCEDURE_SCHEMA=halvoy_meta", "PROCEDURE_TYPE=procedure"}, old.get()),
                {"PROCEDURE_NAME", "PROCEDURE_TYPE"}),
      (Rows{"add|FUNCTION", "add|FUNCTION", "reset_all|FUNCTION", "split|FUNCTION"}));
  // The prokind column appeared in server 11, so a statement for 10.5 must not name it.
  EXPECT_EQ(old->LastSQL.find("prokind"), String::npos);
  // The 8.3 index statement needs indoption, which older servers lack: the text only.
  old->Major = 8;
  old->Minor = 3;
  old->Run = false;
  Meta("indexcolumns", {"INDEX_NAME=child_qty_desc"}, old.get());
  EXPECT_NE(old->LastSQL.find("indoption[index] & 1 AS DESCENDING"), String::npos);
  // Sorting on the flag as an integer, descending, puts the primary key's index first, since 1
  // comes before 0. The UNIQUE=yes case above sees the same order in the rows.
  EXPECT_NE(old->LastSQL.find("WHERE c.relname = 'child_qty_desc' ORDER BY indisprimary::integer DESC"),
            String::npos);
}

}  // namespace
}  // namespace halvoy
