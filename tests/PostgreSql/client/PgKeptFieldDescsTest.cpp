// A record set opened again on columns the server describes as before keeps the descriptions of
// the last open; each change of what they are made of makes them again. Either way the reopened
// set is what a fresh one makes of the same statement.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/components/DADataSet.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalRecordSet.h"
#include "Common/server/DalSqlInfo.h"
#include "Common/universal/OmniConnection.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLInfo.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgRecordSetRows.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::Connected;
using test::NewRecordSet;
using test::Rows;

// Everything a description says, as one line per field.
std::vector<std::string> Shape(TPgSQLRecordSet& recordSet) {
  std::vector<std::string> lines;
  for (Integer i = 0; i < recordSet.Fields().Count(); ++i) {
    TFieldDesc* desc = recordSet.Fields().GetItem(i);
    const auto* pg = static_cast<const TPgSQLFieldDesc*>(desc);
    const TDalTableInfo* table = desc->TableInfo();
    std::string line = desc->Name() + "|" + desc->ActualName();
    for (const long long value :
         {static_cast<long long>(desc->DataType()),    static_cast<long long>(desc->SubDataType()),
          static_cast<long long>(desc->Length()),      static_cast<long long>(desc->Scale()),
          static_cast<long long>(desc->Size()),        static_cast<long long>(desc->Fixed()),
          static_cast<long long>(desc->FieldNo()),     static_cast<long long>(desc->ActualFieldNo()),
          static_cast<long long>(desc->Offset()),      static_cast<long long>(desc->DataOffset()),
          static_cast<long long>(desc->HasValueLen()), static_cast<long long>(desc->IsBlob()),
          static_cast<long long>(desc->IsComplex()),   static_cast<long long>(desc->Required()),
          static_cast<long long>(desc->ReadOnly()),    static_cast<long long>(desc->Hidden()),
          static_cast<long long>(desc->IsKey()),       static_cast<long long>(desc->FieldDescKind()),
          static_cast<long long>(desc->CalcIndex()),   static_cast<long long>(desc->DuplicateNameMark()),
          static_cast<long long>(pg->TableOID()),      static_cast<long long>(pg->TableCol()),
          static_cast<long long>(pg->DBType()),        static_cast<long long>(pg->DBLength()),
          static_cast<long long>(pg->DBScale()),       static_cast<long long>(pg->MapRule() != nullptr)})
      line += "|" + std::to_string(value);
    line += "|" + desc->DefaultExpr() + "|" + (table != nullptr ? table->TableName() : std::string("-"));
    lines.push_back(line);
  }
  return lines;
}

struct ReopenCase {
  const char* name;
  // The columns: the first open's and the second's.
  const char* first;
  const char* second;
  // Run between the opens; empty for none.
  const char* alter;
  // Given to the set between the opens, and to the fresh set it is compared with.
  std::function<void(TPgSQLRecordSet&, TPgSQLConnection&)> setting;
  bool kept;
};

void Nothing(TPgSQLRecordSet&, TPgSQLConnection&) {}

TEST(PgKeptFieldDescs, AReopenKeepsOnlyWhatAFreshOpenWouldMake) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  const auto ddl = [&](const std::string& sql) { connection->ExecuteSimple(sql); };
  const char* kTable =
      "DROP TABLE IF EXISTS kept_a, kept_b; "
      "CREATE TABLE kept_a (id int PRIMARY KEY, name varchar(20) NOT NULL, code char(4), note text, "
      "amount numeric(10,2), title varchar(300), nick varchar(20)); "
      "CREATE TABLE kept_b (id int PRIMARY KEY, name varchar(20) NOT NULL, code char(4), note text, "
      "amount numeric(10,2), title varchar(300), nick varchar(20)); "
      "INSERT INTO kept_a SELECT g, 'a' || g, 'c' || g, repeat('n', g * 20), g * 1.5, repeat('t', g * 50), "
      "'k' || g FROM generate_series(1, 6) g; "
      "INSERT INTO kept_b SELECT g, 'b' || g, 'd' || g, NULL, g, 'u', NULL FROM generate_series(1, 6) g";
  const char* kFirst = "SELECT * FROM kept_a WHERE id < 3";
  const char* kSecond = "SELECT * FROM kept_a WHERE id > 3";
  const std::vector<ReopenCase> cases = {
      {"another WHERE", kFirst, kSecond, "", Nothing, true},
      {"the same statement", "SELECT * FROM kept_a", "SELECT * FROM kept_a", "", Nothing, true},
      {"names made unique", "SELECT id, id, name AS id_1 FROM kept_a WHERE id = 1",
       "SELECT id, id, name AS id_1 FROM kept_a WHERE id = 2", "", Nothing, true},
      {"a column added", kFirst, kSecond, "ALTER TABLE kept_a ADD COLUMN extra int DEFAULT 7", Nothing,
       false},
      {"a column renamed", kFirst, kSecond, "ALTER TABLE kept_a RENAME COLUMN note TO remark", Nothing,
       false},
      {"a column retyped", kFirst, kSecond, "ALTER TABLE kept_a ALTER COLUMN id TYPE int8", Nothing, false},
      {"a text made longer", kFirst, kSecond, "ALTER TABLE kept_a ALTER COLUMN name TYPE varchar(40)",
       Nothing, false},
      {"a number made wider", kFirst, kSecond, "ALTER TABLE kept_a ALTER COLUMN amount TYPE numeric(12,3)",
       Nothing, false},
      {"another table of the same columns", kFirst, "SELECT * FROM kept_b WHERE id > 3", "", Nothing, false},
      {"a column renamed in case", "SELECT id, name, code FROM kept_a WHERE id < 3",
       "SELECT id, name AS \"Name\", code FROM kept_a WHERE id > 3", "", Nothing, false},
      {"a column removed", kFirst, kSecond, "ALTER TABLE kept_a DROP COLUMN code", Nothing, false},
      {"columns moved", "SELECT id, name, code FROM kept_a WHERE id < 3",
       "SELECT id, code, name FROM kept_a WHERE id > 3", "", Nothing, false},
      // Of one name and type each as before: only the column each comes from tells them apart.
      {"two columns swapped under each other's names", "SELECT id, name, nick FROM kept_a WHERE id < 3",
       "SELECT id, nick AS name, name AS nick FROM kept_a WHERE id > 3", "", Nothing, false},
      {"long strings switched", kFirst, kSecond, "",
       [](TPgSQLRecordSet& set, TPgSQLConnection&) { set.SetProp(prLongStrings, !set.LongStrings()); },
       false},
      {"flat buffers switched", kFirst, kSecond, "",
       [](TPgSQLRecordSet& set, TPgSQLConnection&) { set.SetProp(prFlatBuffers, !set.FlatBuffers()); },
       false},
      {"every field as text", kFirst, kSecond, "",
       [](TPgSQLRecordSet& set, TPgSQLConnection&) { set.SetProp(prAllFieldsAsText, true); }, false},
      {"unknown as string", kFirst, kSecond, "",
       [](TPgSQLRecordSet& set, TPgSQLConnection&) { set.SetProp(prUnknownAsString, true); }, false},
      {"numbers as BCD on the connection", kFirst, kSecond, "",
       [](TPgSQLRecordSet&, TPgSQLConnection& on) { on.SetProp(prEnableBCD, true); }, false},
      {"extended field information", kFirst, kSecond, "",
       [](TPgSQLRecordSet& set, TPgSQLConnection&) { set.SetProp(prExtendedFieldsInfo, true); }, false},
      {"default values", kFirst, kSecond, "",
       [](TPgSQLRecordSet& set, TPgSQLConnection&) { set.SetProp(prDefaultValues, true); }, false},
      // Trimming is done on reading: the descriptions stay, the values follow the setting.
      {"fixed text trimmed", kFirst, kSecond, "",
       [](TPgSQLRecordSet& set, TPgSQLConnection&) { set.SetTrimFixedChar(!set.TrimFixedChar()); }, true},
  };
  for (const ReopenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ddl(kTable);
    auto set = NewRecordSet(connection.get(), c.first, true);
    set->Open();
    const std::vector<std::string> firstShape = Shape(*set);
    ASSERT_FALSE(firstShape.empty());
    set->Close();
    if (*c.alter != '\0') ddl(c.alter);
    c.setting(*set, *connection);
    const Cardinal closed = set->FieldDescsGeneration();
    set->SetSQL(c.second);
    set->Open();
    // A kept list is never cleared at the open.
    EXPECT_EQ(set->FieldDescsGeneration() == closed, c.kept);
    auto fresh = NewRecordSet(connection.get(), c.second, true);
    c.setting(*fresh, *connection);
    fresh->Open();
    EXPECT_EQ(Shape(*set), Shape(*fresh));
    EXPECT_EQ(Rows(*set), Rows(*fresh));
    set->Close();
    fresh->Close();
    connection->SetProp(prEnableBCD, false);
  }
  ddl("DROP TABLE kept_a, kept_b");
}

// What an open sets on the descriptions after making them is undone on a kept one: a refresh, a
// prepare and a field's marks all end as on a fresh set.
TEST(PgKeptFieldDescs, MarksOfTheLastOpenDoNotOutliveIt) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple(
      "DROP TABLE IF EXISTS kept_m; CREATE TABLE kept_m (id int PRIMARY KEY, name varchar(20), code "
      "char(3)); "
      "INSERT INTO kept_m SELECT g, 'm' || g, 'x' FROM generate_series(1, 5) g");
  auto set = NewRecordSet(connection.get(), "SELECT id, name, code FROM kept_m WHERE id < 3", true);
  set->Open();
  for (Integer i = 0; i < set->Fields().Count(); ++i) {
    TFieldDesc* desc = set->Fields().GetItem(i);
    desc->SetReadOnly(true);
    desc->SetRequired(true);
    desc->SetIsKey(true);
    desc->SetHidden(true);
    desc->SetDefaultExpr("0");
    desc->SetTableInfo(nullptr);
    desc->SetName("renamed" + std::to_string(i));
    desc->SetActualName("elsewhere");
  }
  set->Close();
  set->SetSQL("SELECT id, name, code FROM kept_m WHERE id >= 3");
  const Cardinal closed = set->FieldDescsGeneration();
  set->Open();
  EXPECT_EQ(set->FieldDescsGeneration(), closed);
  auto fresh = NewRecordSet(connection.get(), "SELECT id, name, code FROM kept_m WHERE id >= 3", true);
  fresh->Open();
  EXPECT_EQ(Shape(*set), Shape(*fresh));
  EXPECT_EQ(Rows(*set), Rows(*fresh));
  // A refresh reads the rows again on the same descriptions.
  connection->ExecuteSimple("UPDATE kept_m SET name = 'changed' WHERE id = 4");
  set->Reopen();
  fresh->Close();
  fresh->Open();
  EXPECT_EQ(Rows(*set), Rows(*fresh));
  EXPECT_EQ(Shape(*set), Shape(*fresh));
  set->Close();
  // Prepared, the statement is described before it runs: the descriptions are made again.
  set->Prepare();
  set->Open();
  EXPECT_NE(set->FieldDescsGeneration(), closed);
  EXPECT_EQ(Shape(*set), Shape(*fresh));
  EXPECT_EQ(Rows(*set), Rows(*fresh));
  set->Close();
  set->UnPrepare();
  // Unprepared again, the next open makes its own and the one after keeps them.
  set->Open();
  set->Close();
  const Cardinal again = set->FieldDescsGeneration();
  set->Open();
  EXPECT_EQ(set->FieldDescsGeneration(), again);
  EXPECT_EQ(Shape(*set), Shape(*fresh));
  EXPECT_EQ(Rows(*set), Rows(*fresh));
  set->Close();
  fresh->Close();
  connection->ExecuteSimple("DROP TABLE kept_m");
}

// A set reopened on a new session (the program reconnects and reopens after a lost one) keeps
// its descriptions only where the new session types the columns alike.
TEST(PgKeptFieldDescs, AReopenOnANewSessionIsWhatAFreshOpenThereMakes) {
  HALVOY_REQUIRE_PG();
  struct SessionCase {
    const char* name;
    const char* charset;  // the new session's
    bool unicode;
    bool kept;
  };
  const SessionCase cases[] = {
      {"the same settings", "", false, true},
      {"another client encoding", "UHC", false, false},
      {"unicode", "", true, false},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = Connected();
    connection->ExecuteSimple(
        "DROP TABLE IF EXISTS kept_s; CREATE TABLE kept_s (id int PRIMARY KEY, name varchar(20), code "
        "char(3)); INSERT INTO kept_s SELECT g, 's' || g, 'x' FROM generate_series(1, 5) g");
    auto set = NewRecordSet(connection.get(), "SELECT id, name, code FROM kept_s WHERE id < 3", true);
    set->Open();
    set->Close();
    connection->Disconnect();
    connection->SetProp(prCharset, String(c.charset));
    connection->SetProp(prUseUnicode, c.unicode);
    connection->Connect(String());
    const Cardinal closed = set->FieldDescsGeneration();
    set->SetSQL("SELECT id, name, code FROM kept_s WHERE id >= 3");
    set->Open();
    EXPECT_EQ(set->FieldDescsGeneration() == closed, c.kept);
    auto fresh = NewRecordSet(connection.get(), "SELECT id, name, code FROM kept_s WHERE id >= 3", true);
    fresh->Open();
    EXPECT_EQ(Shape(*set), Shape(*fresh));
    EXPECT_EQ(Rows(*set), Rows(*fresh));
    set->Close();
    fresh->Close();
    connection->ExecuteSimple("DROP TABLE kept_s");
  }
}

// A user type answers by the catalogue's cache, which a later session may see otherwise: its
// columns are described anew at every open.
TEST(PgKeptFieldDescs, UserTypesAreDescribedAtEveryOpen) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple(
      "DROP TABLE IF EXISTS kept_u; DROP TYPE IF EXISTS kept_mood; "
      "CREATE TYPE kept_mood AS ENUM ('sad', 'ok'); CREATE TABLE kept_u (id int, mood kept_mood); "
      "INSERT INTO kept_u VALUES (1, 'sad'), (2, 'ok')");
  auto set = NewRecordSet(connection.get(), "SELECT id, mood FROM kept_u WHERE id = 1", true);
  set->Open();
  set->Close();
  const Cardinal closed = set->FieldDescsGeneration();
  set->SetSQL("SELECT id, mood FROM kept_u WHERE id = 2");
  set->Open();
  EXPECT_NE(set->FieldDescsGeneration(), closed);
  EXPECT_EQ(Rows(*set), (std::vector<std::vector<std::string>>{{"2", "ok"}}));
  set->Close();
  connection->ExecuteSimple("DROP TABLE kept_u; DROP TYPE kept_mood");
}

// The descriptions go aside at each close and come back at each open that keeps them, over and
// over, and a list made anew in between goes aside as well: every open of the chain is what a fresh
// set makes, values of each kind, NULLs, long and Korean texts included.
TEST(PgKeptFieldDescs, AChainOfReopensIsWhatFreshOpensMake) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple(
      "DROP TABLE IF EXISTS kept_c; "
      "CREATE TABLE kept_c (id int PRIMARY KEY, name varchar(10), city varchar(200), born date, "
      "weight float8, flag bool, memo text, big int8, small int2, code char(4)); "
      "INSERT INTO kept_c VALUES "
      "(1, U&'\\D64D\\AE38\\B3D9', U&'\\C11C\\C6B8\\C2DC \\C885\\B85C\\AD6C 1', '1970-01-31', 61.5, "
      "true, repeat(U&'\\AC00', 700), 9000000000, -7, 'ab'), "
      "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
      "(3, 'Kim', repeat('x', 200), '2024-02-29', -0.25, false, repeat('m', 5000), -1, 3, 'wxyz'), "
      "(4, U&'\\D64D\\AE38\\B3D9', U&'\\C11C\\C6B8\\C2DC \\C885\\B85C\\AD6C 22', '1999-12-31', 0, "
      "true, '', 0, 0, '')");
  struct Step {
    const char* sql;
    const char* alter;  // run before the open; empty for none
    bool kept;
  };
  const Step steps[] = {
      {"SELECT * FROM kept_c WHERE id >= 3", "", true},
      {"SELECT * FROM kept_c WHERE id <> 3", "", true},
      {"SELECT * FROM kept_c ORDER BY id DESC", "", true},
      {"SELECT * FROM kept_c WHERE id < 3", "ALTER TABLE kept_c ADD COLUMN extra int DEFAULT 5", false},
      {"SELECT * FROM kept_c WHERE id > 1", "", true},
      {"SELECT id, name, memo FROM kept_c", "", false},
      {"SELECT id, name, memo FROM kept_c WHERE id IN (1, 2)", "", true},
      {"SELECT id, name, memo FROM kept_c WHERE id = 4", "", true},
  };
  auto set = NewRecordSet(connection.get(), "SELECT * FROM kept_c WHERE id < 3", true);
  set->Open();
  set->Close();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.sql);
    if (*step.alter != '\0') connection->ExecuteSimple(step.alter);
    const Cardinal closed = set->FieldDescsGeneration();
    set->SetSQL(step.sql);
    set->Open();
    EXPECT_EQ(set->FieldDescsGeneration() == closed, step.kept);
    auto fresh = NewRecordSet(connection.get(), step.sql, true);
    fresh->Open();
    EXPECT_EQ(Shape(*set), Shape(*fresh));
    EXPECT_EQ(Rows(*set), Rows(*fresh));
    fresh->Close();
    set->Close();
    EXPECT_EQ(set->Fields().Count(), 0);
  }
  connection->ExecuteSimple("DROP TABLE kept_c");
}

// The dataset's calculation: the name with a mark.
struct Labeller {
  void Calc(TDataSet* dataSet) {
    dataSet->FieldByName("LABEL")->SetAsString(dataSet->FieldByName("NAME")->AsString() + "!");
  }
};

// What a dataset shows of each field and each row, calculated fields included.
std::vector<std::string> Shown(TCustomDADataSet& query) {
  std::vector<std::string> lines;
  TFields* fields = query.Fields();
  for (Integer i = 0; i < fields->Count(); ++i) {
    TField* field = fields->Fields(i);
    lines.push_back(field->FieldName() + "|" + std::to_string(static_cast<int>(field->DataType())) + "|" +
                    std::to_string(field->Size()) + "|" + std::to_string(field->ReadOnly()) + "|" +
                    std::to_string(field->Required()) + "|" +
                    std::to_string(static_cast<int>(field->FieldKind())));
  }
  for (query.First(); !query.Eof(); query.Next()) {
    std::string row;
    for (Integer i = 0; i < fields->Count(); ++i) row += fields->Fields(i)->AsString() + ";";
    lines.push_back(row);
  }
  return lines;
}

// A query with the persistent fields given (none: default fields) and the calculation.
TOwned<TCustomDADataSet> Query(TOmniConnection& connection, Labeller& labeller, bool persistent,
                               bool calculated) {
  auto query = MakeOwned<TCustomDADataSet>(nullptr);
  query->SetConnection(&connection);
  const auto add = [&](TField* field, const char* name, TFieldKind kind) {
    field->SetFieldName(name);
    field->SetFieldKind(kind);
    field->SetDataSet(query.get());
  };
  if (persistent) {
    add(Create<TIntegerField>(query.get()), "ID", fkData);
    add(Create<TStringField>(query.get()), "NAME", fkData);
    add(Create<TStringField>(query.get()), "CODE", fkData);
  }
  if (calculated) {
    auto* label = Create<TStringField>(query.get());
    label->SetSize(30);
    add(label, "LABEL", fkCalculated);
    query->OnCalcFields = MakeMethod<&Labeller::Calc>(&labeller);
  }
  return query;
}

// Through a dataset: persistent, default and calculated fields see on a kept description what a
// fresh query of the statement shows, and fields added between the opens are served.
TEST(PgKeptFieldDescs, ADatasetShowsOnKeptDescriptionsWhatAFreshOneShows) {
  HALVOY_REQUIRE_PG();
  auto connection = test::ConnectOmni();
  Labeller labeller;
  {
    auto ddl = Query(*connection, labeller, false, false);
    ddl->SQL()->SetText(
        "DROP TABLE IF EXISTS kept_q; CREATE TABLE kept_q (id int PRIMARY KEY, name varchar(20) NOT NULL, "
        "code char(3)); INSERT INTO kept_q SELECT g, 'q' || g, 'c' || (g % 3) FROM generate_series(1, 8) g");
    ddl->Execute();
  }
  struct DatasetCase {
    const char* name;
    bool persistent;
    bool calculated;
    // Made on the closed query before the second open.
    bool addCalculated;
  };
  const DatasetCase cases[] = {
      {"persistent and calculated fields", true, true, false},
      {"persistent fields", true, false, false},
      {"default fields", false, false, false},
      {"a calculated field added", true, false, true},
  };
  const char* kSecond = "SELECT id, name, code FROM kept_q WHERE id > 4 ORDER BY id";
  for (const DatasetCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto query = Query(*connection, labeller, c.persistent, c.calculated);
    query->SQL()->SetText("SELECT id, name, code FROM kept_q WHERE id < 3 ORDER BY id");
    query->Open();
    ASSERT_FALSE(Shown(*query).empty());
    query->Close();
    if (c.addCalculated) {
      auto* label = Create<TStringField>(query.get());
      label->SetSize(30);
      label->SetFieldName("LABEL");
      label->SetFieldKind(fkCalculated);
      label->SetDataSet(query.get());
      query->OnCalcFields = MakeMethod<&Labeller::Calc>(&labeller);
    }
    const Cardinal closed = query->RecordSet()->FieldDescsGeneration();
    query->SQL()->SetText(kSecond);
    query->Open();
    EXPECT_EQ(query->RecordSet()->FieldDescsGeneration(), closed);
    auto fresh = Query(*connection, labeller, c.persistent, c.calculated || c.addCalculated);
    fresh->SQL()->SetText(kSecond);
    fresh->Open();
    EXPECT_EQ(Shown(*query), Shown(*fresh));
    // Found and filtered on the kept descriptions as on fresh ones.
    EXPECT_TRUE(query->Locate("NAME", Variant(String("q6")), {}));
    EXPECT_EQ(query->FieldByName("ID")->AsInteger(), 6);
    query->SetFilter("CODE = 'c1'");
    query->SetFiltered(true);
    fresh->SetFilter("CODE = 'c1'");
    fresh->SetFiltered(true);
    EXPECT_EQ(Shown(*query), Shown(*fresh));
    query->Close();
    fresh->Close();
  }
  auto ddl = Query(*connection, labeller, false, false);
  ddl->SQL()->SetText("DROP TABLE kept_q");
  ddl->Execute();
}

// What an open of the query shows, or the message it raises.
std::vector<std::string> OpenedOrRaised(TCustomDADataSet& query) {
  const std::string raised = test::RaisedMessage<Exception>([&] { query.Open(); });
  if (raised != "<none>") return {"raised: " + raised};
  return Shown(query);
}

// A query opened again on columns that changed since its last open, through persistent, calculated
// or default fields, shows what a fresh query of the statement shows, or raises what it raises.
TEST(PgKeptFieldDescs, ADatasetReopenedOnOtherColumnsIsWhatAFreshOneMakes) {
  HALVOY_REQUIRE_PG();
  auto connection = test::ConnectOmni();
  Labeller labeller;
  const auto ddl = [&](const char* sql) {
    auto query = Query(*connection, labeller, false, false);
    query->SQL()->SetText(sql);
    query->Execute();
  };
  const char* kTables =
      "DROP TABLE IF EXISTS kept_q, kept_r; "
      "CREATE TABLE kept_q (id int PRIMARY KEY, name varchar(20) NOT NULL, code char(3)); "
      "CREATE TABLE kept_r (id int PRIMARY KEY, name varchar(20) NOT NULL, code char(3)); "
      "INSERT INTO kept_q SELECT g, 'q' || g, 'c' || (g % 3) FROM generate_series(1, 8) g; "
      "INSERT INTO kept_r SELECT g, 'r' || g, 'd' || (g % 2) FROM generate_series(1, 8) g";
  struct ColumnsCase {
    const char* name;
    const char* second;
    // Run between the opens; empty for none.
    const char* alter;
  };
  const char* kFirst = "SELECT id, name, code FROM kept_q WHERE id < 3 ORDER BY id";
  const char* kSecond = "SELECT id, name, code FROM kept_q WHERE id > 4 ORDER BY id";
  const ColumnsCase cases[] = {
      {"the same columns", kSecond, ""},
      {"a column renamed", "SELECT id, name AS nick, code FROM kept_q WHERE id > 4 ORDER BY id", ""},
      {"a column renamed in case", "SELECT id, name AS \"Name\", code FROM kept_q WHERE id > 4 ORDER BY id",
       ""},
      {"a column retyped", kSecond, "ALTER TABLE kept_q ALTER COLUMN code TYPE int USING id"},
      {"a column resized", kSecond, "ALTER TABLE kept_q ALTER COLUMN name TYPE varchar(40)"},
      {"a column added", "SELECT id, name, code, id * 2 AS twice FROM kept_q WHERE id > 4 ORDER BY id", ""},
      {"a column removed", "SELECT id, name FROM kept_q WHERE id > 4 ORDER BY id", ""},
      {"columns moved", "SELECT code, id, name FROM kept_q WHERE id > 4 ORDER BY id", ""},
      {"another table", "SELECT id, name, code FROM kept_r WHERE id > 4 ORDER BY id", ""},
  };
  struct FieldsCase {
    const char* name;
    bool persistent;
    bool calculated;
  };
  const FieldsCase fieldCases[] = {
      {"persistent and calculated fields", true, true},
      {"persistent fields", true, false},
      {"default fields", false, false},
  };
  for (const FieldsCase& f : fieldCases) {
    for (const ColumnsCase& c : cases) {
      SCOPED_TRACE(std::string(f.name) + ": " + c.name);
      ddl(kTables);
      auto query = Query(*connection, labeller, f.persistent, f.calculated);
      query->SQL()->SetText(kFirst);
      query->Open();
      ASSERT_FALSE(Shown(*query).empty());
      query->Close();
      if (*c.alter != '\0') ddl(c.alter);
      query->SQL()->SetText(c.second);
      const std::vector<std::string> reopened = OpenedOrRaised(*query);
      auto fresh = Query(*connection, labeller, f.persistent, f.calculated);
      fresh->SQL()->SetText(c.second);
      EXPECT_EQ(reopened, OpenedOrRaised(*fresh));
      // Opened once more on what it was first opened on, it shows what it showed then.
      query->Close();
      fresh->Close();
      if (*c.alter != '\0') continue;
      query->SQL()->SetText(kFirst);
      fresh->SQL()->SetText(kFirst);
      EXPECT_EQ(OpenedOrRaised(*query), OpenedOrRaised(*fresh));
      query->Close();
      fresh->Close();
    }
  }
  ddl("DROP TABLE kept_q, kept_r");
}

}  // namespace
}  // namespace halvoy
