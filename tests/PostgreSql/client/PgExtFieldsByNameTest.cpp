// Extended field information matched by column name, as servers before 8.1 and protocol 2.0 need:
// the older question's text, the matching over a built catalogue answer, and a real server that
// passes for an 8.0 one.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Common/server/DalRecordSet.h"
#include "Common/server/DalSqlInfo.h"
#include "Common/store/FieldDesc.h"
#include "Common/store/MemData.h"
#include "Common/store/MemDataTypes.h"
#include "PostgreSql/client/PgExtFieldsInfo.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLInfo.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "platform/rtl/StrUtils.h"
#include "tests/PostgreSql/PgTestConnection.h"

namespace halvoy {
namespace test {
namespace {

// A connection to the test bed whose server passes for 8.0 (no table OIDs to match by), as do
// its spare connections.
class TOldServerConnection : public TTapConnection {
  HALVOY_CLASS(TOldServerConnection, TTapConnection)
 protected:
  TOwned<TPgSQLProtocol> CreateProtocol() override {
    TOwned<TPgSQLProtocol> protocol = TTapConnection::CreateProtocol();
    static_cast<TTestProtocol*>(protocol.get())->reported_version =
        "PostgreSQL 8.0.26 on x86_64-pc-linux-gnu, compiled by GCC";
    return protocol;
  }
};

}  // namespace

HALVOY_CLASS_IMPL(TOldServerConnection, TTapConnection)

namespace {

TEST(PgExtFieldsByName, QuestionBefore81) {
  const std::vector<TPgExtTable> tables{{"", "visits"}, {"clinic", "o'neil"}};
  EXPECT_EQ(
      PgExtFieldsInfoSQL(tables, false, false),
      "select pa.attname, case  when relname = 'visits' then 0 when relname = 'o''neil' then 1 end as idx, "
      "pa.attnotnull, pg_get_expr(pd.adbin, pd.adrelid) as adsrc, pi.indisprimary, '' as ident "
      "from pg_attribute pa join pg_catalog.pg_class pc on (pa.attrelid = pc.oid) "
      "join pg_catalog.pg_namespace pn on (pc.relnamespace = pn.oid) "
      "left join pg_catalog.pg_attrdef pd on (pd.adnum = pa.attnum) and (pd.adrelid = pc.oid) "
      "left join pg_catalog.pg_index pi on (pi.indrelid = pc.oid) and (pa.attnum in (pi.indkey[0], "
      "pi.indkey[1], pi.indkey[2], pi.indkey[3], pi.indkey[4], pi.indkey[5], pi.indkey[6], pi.indkey[7], "
      "pi.indkey[8], pi.indkey[9], pi.indkey[10], pi.indkey[11], pi.indkey[12], pi.indkey[13], "
      "pi.indkey[14], pi.indkey[15])) where (pa.attnum > 0) and (((pc.relname = 'visits') and "
      "(pn.nspname = current_schema())) or ((pc.relname = 'o''neil') and (pn.nspname = 'clinic'))) "
      "order by idx, pa.attnum");
}

// What matching left on a field: actual name, "@" and the FROM-list position of its table ("-"
// for none), then its default, auto-increment and required flags.
String Summary(const TFieldDesc& field, const TDalTablesInfo& tables) {
  Integer table = -1;
  for (Integer t = 0; t < tables.GetCount(); ++t) {
    if (tables.GetItem(t) == field.TableInfo()) table = t;
  }
  String text = field.ActualName() + "@" + (table < 0 ? String("-") : IntToStr(table));
  if (!field.DefaultExpr().empty()) text += " =" + field.DefaultExpr();
  if (field.IsAutoIncrement()) text += " auto";
  if (field.Required()) text += " required";
  return text;
}

struct TCatalogueColumn {
  const char* name;
  bool notNull;
  const char* defaultExpr;
  // The number of indexes the column is in: the question's join answers it once for each.
  int indexes;
};

const std::map<String, std::vector<TCatalogueColumn>>& Catalogue() {
  static const std::map<String, std::vector<TCatalogueColumn>> catalogue{
      {"visit",
       {{"id", true, "nextval('v')", 2},
        {"code", true, "", 0},
        {"note", false, "'x'", 0},
        {"patient_id", false, "", 1}}},
      {"patient", {{"id", true, "nextval('p')", 1}, {"name", true, "", 0}}},
  };
  return catalogue;
}

// The rows a server gives for the tables: the question numbers a table by the first entry of its
// name and names each table once.
std::vector<TPgExtColumnRow> Answer(const TDalTablesInfo& tables) {
  const std::vector<TPgExtTable> names = PgExtTables(*PgSQLInfo(), tables);
  std::vector<TPgExtColumnRow> rows;
  for (std::size_t t = 0; t < names.size(); ++t) {
    bool seen = false;
    for (std::size_t u = 0; u < t; ++u) seen = seen || names[u].Name == names[t].Name;
    const auto table = Catalogue().find(names[t].Name);
    if (seen || table == Catalogue().end()) continue;
    for (const TCatalogueColumn& column : table->second) {
      for (int copy = 0; copy < std::max(column.indexes, 1); ++copy) {
        TPgExtColumnRow row;
        row.AttName = column.name;
        row.TableIndex = static_cast<Integer>(t);
        row.NotNull = column.notNull;
        row.Default = column.defaultExpr;
        row.InIndex = column.indexes > 0;
        rows.push_back(row);
      }
    }
  }
  return rows;
}

// A field as the record set describes it: 'd' a data field, 'c' a calculated one, 'a' an
// attribute of a composite value.
struct TFieldPlan {
  const char* name;
  Word dataType;
  char kind = 'd';
};

TEST(PgExtFieldsByName, FieldsTakeTheFirstUntakenEntryOfTheirName) {
  struct Case {
    const char* sql;
    std::vector<TFieldPlan> fields;
    std::vector<String> expected;
    // The catalogue's answer when not the one of Catalogue().
    std::vector<TPgExtColumnRow> rows = {};
  };
  // The question names no schema on 8.1 and later: another schema's visit, whose first column is
  // visit_no, answers too, its rows between the copies of an indexed column.
  const auto row = [](const char* name, Integer table, const char* defaultExpr) {
    TPgExtColumnRow result;
    result.AttName = name;
    result.TableIndex = table;
    result.NotNull = true;
    result.Default = defaultExpr;
    return result;
  };
  const std::vector<TPgExtColumnRow> twoSchemas{row("id", 0, "nextval('v')"), row("visit_no", 0, ""),
                                                row("id", 0, "nextval('v')"), row("id", 1, "nextval('p')"),
                                                row("name", 1, "")};
  const std::vector<TFieldPlan> visitAndPatient{{"id", dtInt32},  {"code", dtAnsiText},
                                                {"note", dtMemo}, {"patient_id", dtInt32},
                                                {"id", dtInt64},  {"name", dtMemo}};
  const Case cases[] = {
      {"SELECT * FROM visit",
       {{"id", dtInt32}, {"code", dtAnsiText}, {"note", dtMemo}, {"patient_id", dtInt32}},
       {"id@0 =nextval('v') auto", "code@0 required", "note@0 ='x'", "patient_id@0"}},
      // Aliased entries give their column's name; each alias finds its own table.
      {"SELECT v.id AS visit_id, v.code, p.name AS patient FROM visit v JOIN patient p ON p.id = "
       "v.patient_id",
       {{"visit_id", dtInt32}, {"code", dtAnsiText}, {"patient", dtMemo}},
       {"id@0 =nextval('v') auto", "code@0 required", "name@1 required"}},
      // A quoted alias keeps its case.
      {"SELECT code AS \"Code\" FROM visit", {{"Code", dtAnsiText}}, {"code@0 required"}},
      // Two tables with a column of one name: the second field of that name takes the second
      // entry, even where the first table's column is in two indexes.
      {"SELECT * FROM visit, patient",
       visitAndPatient,
       {"id@0 =nextval('v') auto", "code@0 required", "note@0 ='x'", "patient_id@0",
        "id@1 =nextval('p') auto", "name@1 required"}},
      {"SELECT v.*, p.* FROM visit v, patient p",
       visitAndPatient,
       {"id@0 =nextval('v') auto", "code@0 required", "note@0 ='x'", "patient_id@0",
        "id@1 =nextval('p') auto", "name@1 required"}},
      {"SELECT p.*, v.code FROM visit v, patient p",
       {{"id", dtInt64}, {"name", dtMemo}, {"code", dtAnsiText}},
       {"id@1 =nextval('p') auto", "name@1 required", "code@0 required"}},
      // A qualified column takes its own table's row, not the first of its name.
      {"SELECT p.id, v.id FROM visit v, patient p",
       {{"id", dtInt64}, {"id", dtInt32}},
       {"id@1 =nextval('p') auto", "id@0 =nextval('v') auto"}},
      // An entry is taken once: the second "id" is the expression's, which the catalogue does not
      // describe, as it does not the sub-query's column.
      {"SELECT id, 1 AS id, upper(code) AS code, s.note FROM visit, (SELECT 'n' AS note) s",
       {{"id", dtInt32}, {"id", dtInt32}, {"code", dtMemo}, {"note", dtMemo}},
       {"id@0 =nextval('v') auto", "id@-", "code@-", "note@-"}},
      // A sequence fills only an integer field: the text of the id is required.
      {"SELECT id::text AS id, patient_id::int8 FROM visit",
       {{"id", dtMemo}, {"patient_id", dtInt64}},
       {"id@0 =nextval('v') required", "patient_id@0"}},
      // A calculated field and a composite's attribute take no entry from the data field.
      {"SELECT code, note FROM visit",
       {{"code", dtAnsiText, 'c'}, {"code", dtAnsiText}, {"note", dtMemo, 'a'}, {"note", dtMemo}},
       {"code@-", "code@0 required", "note@-", "note@0 ='x'"}},
      // A self-join: the question names the table once, each alias keeps its own entry.
      {"SELECT c.id, p.id AS parent_id, c.code FROM visit c, visit p",
       {{"id", dtInt32}, {"parent_id", dtInt32}, {"code", dtAnsiText}},
       {"id@0 =nextval('v') auto", "id@1 =nextval('v') auto", "code@0 required"}},
      // A bare star over it cannot tell the two apart: no table, and the second copy unmatched.
      {"SELECT * FROM visit c, visit p",
       {visitAndPatient[0], visitAndPatient[1], visitAndPatient[2], visitAndPatient[3], visitAndPatient[0],
        visitAndPatient[1], visitAndPatient[2], visitAndPatient[3]},
       {"id@- =nextval('v') auto", "code@- required", "note@- ='x'", "patient_id@-", "id@-", "code@-",
        "note@-", "patient_id@-"}},
      // A column's copies apart from each other still give one entry: the patient's id is not
      // taken for the visit's second copy.
      {"SELECT * FROM visit, patient",
       {{"id", dtInt32}, {"id", dtInt64}, {"name", dtMemo}},
       {"id@0 =nextval('v') auto", "id@1 =nextval('p') auto", "name@1 required"},
       twoSchemas},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TDalTablesInfo tables(TableInfoClassOf<TDalTableInfo>());
    PgSQLInfo()->ParseTablesInfo(c.sql, &tables);
    TFieldDescs fields;
    TFieldDesc* parent = nullptr;
    for (const TFieldPlan& plan : c.fields) {
      auto* field = Create<TFieldDesc>(AsDataClass(TMemData::StaticClass()));
      field->SetName(plan.name);
      field->SetActualName(plan.name);
      field->SetDataType(plan.dataType);
      if (plan.kind == 'c') field->SetFieldDescKind(fdkCalculated);
      if (plan.kind == 'a') {
        if (parent == nullptr) {
          parent = Create<TFieldDesc>(AsDataClass(TMemData::StaticClass()));
          parent->SetDataType(dtObject);
          fields.Add(parent);
        }
        field->SetParentField(parent);
      }
      fields.Add(field);
    }
    ApplyPgExtFieldsByName(*PgSQLInfo(), c.sql, tables, c.rows.empty() ? Answer(tables) : c.rows, fields);
    std::vector<String> seen;
    for (Integer i = 0; i < fields.Count(); ++i) {
      if (fields.GetItem(i) != parent) seen.push_back(Summary(*fields.GetItem(i), tables));
    }
    EXPECT_EQ(seen, c.expected);
  }
}

// What the connection and its spare session (which asks while the rows are being read) sent
// since the last call.
std::string SentSinceLastTime(TTapConnection& connection) {
  std::string sent = connection.TestProtocol()->sent;
  connection.ClearTap();
  TPgSQLConnection* spare = connection.GetSpareConnection();
  sent += static_cast<TTapConnection*>(spare)->TestProtocol()->sent;
  static_cast<TTapConnection*>(spare)->ClearTap();
  connection.ReleaseSpareConnection(spare);
  return sent;
}

// On a real server that passes for 8.0 the record set asks the older question and matches its
// answer by name: serial columns, defaults and not-null columns come through.
TEST(PgExtFieldsByName, OldServerRecordSets) {
  HALVOY_REQUIRE_PG();
  auto connection = MakeOwned<TOldServerConnection>();
  {
    const TOwned<TTapConnection> settings = NewSuperConnection();
    connection->Assign(settings.get());
    connection->SetServer(settings->GetServer());
    connection->SetUsername(settings->GetUsername());
    connection->SetPassword(settings->GetPassword());
  }
  connection->Connect(String());
  ASSERT_FALSE(connection->VersionAtLeast(8, 1));
  SentSinceLastTime(*connection);
  // Tables in the current schema: the older question looks there for a name without schema.
  connection->ExecuteSimple(
      "drop table if exists ext_old_visit, ext_old_patient; "
      "create table ext_old_patient (id bigserial primary key, name text not null); "
      "create table ext_old_visit (id serial primary key, code varchar(8) not null, note text default 'x', "
      "patient_id int not null default 0, weight numeric(5,1)); "
      "create index ext_old_visit_id_code on ext_old_visit (id, code)");
  const String visitId = "nextval('ext_old_visit_id_seq'::regclass)";
  const String patientId = "nextval('ext_old_patient_id_seq'::regclass)";
  struct Case {
    String sql;
    std::vector<String> expected;
  };
  const Case cases[] = {
      {"SELECT * FROM ext_old_visit",
       {"id@0 =" + visitId + " auto", "code@0 required", "note@0 ='x'::text", "patient_id@0 =0 required",
        "weight@0"}},
      {"SELECT v.id AS visit, v.code, p.name AS patient, p.id FROM ext_old_visit v JOIN ext_old_patient p "
       "ON p.id = v.patient_id",
       {"id@0 =" + visitId + " auto", "code@0 required", "name@1 required", "id@1 =" + patientId + " auto"}},
      // The visit's id is in two indexes: the patient's id is still the second "id".
      {"SELECT * FROM ext_old_visit, ext_old_patient",
       {"id@0 =" + visitId + " auto", "code@0 required", "note@0 ='x'::text", "patient_id@0 =0 required",
        "weight@0", "id@1 =" + patientId + " auto", "name@1 required"}},
      {"SELECT v.id + 1 AS next, upper(v.code) AS code, p.* FROM ext_old_visit v, ext_old_patient p",
       {"next@-", "code@-", "id@1 =" + patientId + " auto", "name@1 required"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
    recordSet->SetConnection(connection.get());
    recordSet->SetProp(prExtendedFieldsInfo, true);
    recordSet->SetSQL(c.sql);
    recordSet->Open();
    const TDalTablesInfo& tables = *recordSet->TablesInfo();
    const std::string question = PgExtFieldsInfoSQL(PgExtTables(*PgSQLInfo(), tables), false, false);
    EXPECT_NE(SentSinceLastTime(*connection).find(question), std::string::npos);
    std::vector<String> seen;
    for (Integer i = 0; i < recordSet->Fields().Count(); ++i)
      seen.push_back(Summary(*recordSet->Fields().GetItem(i), tables));
    EXPECT_EQ(seen, c.expected);
    recordSet->Close();
  }
  connection->ExecuteSimple("drop table ext_old_visit, ext_old_patient");
}

}  // namespace
}  // namespace test
}  // namespace halvoy
