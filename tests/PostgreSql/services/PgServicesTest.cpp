// The PostgreSQL dataset services on the test bed's server: the provider's classes, record
// counts, the current schema, keys from a sequence and large objects deleted with their rows; and
// how a query runs its statements through them (counts of rows still unread, statements whose rows
// are only known once they ran).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Common/components/DADataSetOptions.h"
#include "Common/components/DAParams.h"
#include "Common/server/DalRecordSet.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "Common/universal/OmniParams.h"
#include "Common/universal/OmniProvider.h"
#include "Common/universal/OmniSQL.h"
#include "Common/universal/OmniUpdateSQL.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/services/PgServices.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgOmniConnection.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

TEST(PgServices, ProviderHandsOutTheClasses) {
  const TOmniProviderPtr provider = OmniProviders().GetProvider("PostgreSQL");
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(provider->GetDataSetServiceClass(), DataSetServiceClassOf<TCustomPgDataSetService>());
  const TFieldTypeMapClass map = provider->GetFieldTypeMapClass();
  ASSERT_EQ(map, FieldTypeMapClassOf<TCustomPgFieldTypeMap>());
  EXPECT_EQ(map->GetFieldType(dtPgLargeObject), ftOraBlob);
  EXPECT_EQ(map->GetDataType(ftOraBlob, 0), dtPgLargeObject);
  EXPECT_EQ(map->GetFieldType(dtInt32), ftInteger);
  EXPECT_EQ(map->GetDataType(ftInteger, 0), dtInt32);
}

// Each test runs as the program's connection runs it, and again with every statement through the
// extended protocol (returned values then come in binary).
class PgServicesFixture : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    connection_ = test::NewOmniConnection(test::TestPgServer()->super, false);
    if (*GetParam() != '\0') connection_->SpecificOptions().Add(GetParam());
    connection_->Connect();
    table_ = "svc_" + std::to_string(getpid());
    Exec("DROP TABLE IF EXISTS " + table_ + "; DROP SEQUENCE IF EXISTS " + table_ + "_seq");
    Exec("CREATE TABLE " + table_ + " (id int PRIMARY KEY, name varchar(20), data oid)");
    Exec("CREATE SEQUENCE " + table_ + "_seq START 100");
    Exec("INSERT INTO " + table_ + " VALUES (1, 'a', NULL), (2, 'b', NULL), (3, 'c', NULL)");
  }
  void TearDown() override {
    if (connection_ == nullptr) return;
    query_.reset();
    Exec("SELECT lo_unlink(oid) FROM pg_largeobject_metadata WHERE oid IN (SELECT data FROM " + table_ + ")");
    Exec("DROP TABLE IF EXISTS " + table_ + "; DROP SEQUENCE IF EXISTS " + table_ + "_seq");
  }

  TPgSQLConnection* Pg() const { return static_cast<TPgSQLConnection*>(connection_->ServerConnection()); }
  void Exec(const std::string& sql) const { Pg()->ExecuteSimple(sql); }
  std::string Value(const std::string& sql) const { return Pg()->SelectValue(sql); }

  TOmniQuery& Query(const std::string& sql) {
    query_ = MakeOwned<TOmniQuery>(nullptr);
    query_->SetConnection(connection_.get());
    query_->SQL()->SetText(sql);
    return *query_;
  }
  TCustomPgDataSetService* Service() const {
    return dynamic_cast<TCustomPgDataSetService*>(query_->DataSetService());
  }

  TOwned<TOmniConnection> connection_;
  TOwned<TOmniQuery> query_;
  std::string table_;
};

INSTANTIATE_TEST_SUITE_P(Protocols, PgServicesFixture, ::testing::Values("", "ProtocolVersion=pv30"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return *info.param == '\0' ? std::string("Auto") : std::string("Extended");
                         });

TEST_P(PgServicesFixture, CountsSchemaAndNextResult) {
  TOmniQuery& query = Query("SELECT id, name FROM " + table_ + " WHERE id >= :low ORDER BY id");
  query.Params()->ParamByName("low")->SetAsInteger(2);
  query.SpecificOptions().Add("AutoDeleteBlob=False");
  // A closed dataset is opened by the move to the next result; an open one has none.
  query.Prepare();
  ASSERT_NE(Service(), nullptr);
  Service()->SetProp(prSequenceMode, Integer{kPgSequenceOnInsert});
  EXPECT_TRUE(Service()->OpenNext());
  EXPECT_TRUE(query.Active());
  EXPECT_FALSE(Service()->AutoDeleteBlob());
  EXPECT_EQ(Service()->SequenceMode(), kPgSequenceOnInsert);
  EXPECT_EQ(Service()->GetRecCount(), 2);
  EXPECT_EQ(Service()->GetCurrentSchema(), "\"public\"");
  EXPECT_FALSE(Service()->OpenNext());
  // A count statement of the dataset's own wins.
  query.StatementSQL(stRecCount)->SetText("SELECT 42");
  EXPECT_EQ(Service()->GetRecCount(), 42);
  EXPECT_TRUE(Service()->GetCanModify());
  query.Close();
  query.SetReadOnly(true);
  query.Open();
  EXPECT_FALSE(Service()->GetCanModify());
  EXPECT_FALSE(Service()->GetUpdatesAllowed());
}

// The current schema answers one identifier, also for a name that holds a double quote.
TEST_P(PgServicesFixture, CurrentSchemaIsOneIdentifier) {
  const std::string schema = "q\"\"s_" + std::to_string(getpid());
  Exec("DROP SCHEMA IF EXISTS \"" + schema + "\"; CREATE SCHEMA \"" + schema + "\"; SET search_path TO \"" +
       schema + "\"");
  Query("SELECT 1").Prepare();
  ASSERT_NE(Service(), nullptr);
  const String answer = Service()->GetCurrentSchema();
  Exec("SET search_path TO public; DROP SCHEMA \"" + schema + "\"");
  EXPECT_EQ(answer, "\"" + schema + "\"");
}

// On post the key is taken by a statement of its own before the dataset's INSERT; on insert it
// shows as the record is begun, and a cancelled record has used its value.
TEST_P(PgServicesFixture, KeysComeFromTheSequence) {
  TOmniQuery& query = Query("SELECT id, name FROM " + table_ + " ORDER BY id");
  query.SetKeyFields("id");
  query.StatementSQL(stInsert)->SetText("INSERT INTO " + table_ + " (id, name) VALUES (:id, :name)");
  query.SpecificOptions().Add("KeySequence=" + table_ + "_seq");
  query.Open();
  ASSERT_NE(Service(), nullptr);
  EXPECT_EQ(Service()->SequenceMode(), kPgSequenceOnPost);
  query.Append();
  query.FieldByName("name")->SetAsString("posted");
  query.Post();
  EXPECT_EQ(query.FieldByName("id")->AsInteger(), 100);
  EXPECT_EQ(Value("SELECT id FROM " + table_ + " WHERE name = 'posted'"), "100");

  Service()->SetProp(prSequenceMode, Integer{kPgSequenceOnInsert});
  query.Append();
  EXPECT_EQ(query.FieldByName("id")->AsInteger(), 101);
  query.Cancel();
  query.Append();
  query.FieldByName("name")->SetAsString("inserted");
  query.Post();
  EXPECT_EQ(Value("SELECT id FROM " + table_ + " WHERE name = 'inserted'"), "102");
}

// The INSERT takes the key itself only while no statement of the user's can be the INSERT.
TEST_P(PgServicesFixture, TheInsertReturnsTheKeyOnlyWhenItIsGenerated) {
  TOmniQuery& query = Query("SELECT id, name FROM " + table_ + " ORDER BY id");
  query.SpecificOptions().Add("KeySequence=" + table_ + "_seq");
  query.Open();
  ASSERT_NE(Service(), nullptr);
  EXPECT_TRUE(Service()->InsertReturnsSequenceValue());
  query.StatementSQL(stInsert)->SetText("INSERT INTO " + table_ + " (id) VALUES (:id)");
  EXPECT_FALSE(Service()->InsertReturnsSequenceValue());
  query.StatementSQL(stInsert)->Clear();

  auto update = MakeOwned<TOmniUpdateSQL>(nullptr);
  query.SetUpdateObject(update.get());
  EXPECT_TRUE(Service()->InsertReturnsSequenceValue());
  update->InsertSQL()->SetText("INSERT INTO " + table_ + " (id) VALUES (:id)");
  EXPECT_FALSE(Service()->InsertReturnsSequenceValue());
  update->InsertSQL()->Clear();
  auto insert = MakeOwned<TOmniQuery>(nullptr);
  update->SetStatementObject(stInsert, insert.get());
  EXPECT_FALSE(Service()->InsertReturnsSequenceValue());
  update->SetStatementObject(stInsert, nullptr);
  query.SetUpdateObject(nullptr);
}

// A prepared query keeps its fields from open to open: without its sequence the key is no longer
// the sequence's, so a generated INSERT leaves it to the column's default instead of sending NULL.
TEST_P(PgServicesFixture, AQueryReopenedWithoutItsSequenceLeavesTheKeyToTheServer) {
  Exec("ALTER TABLE " + table_ + " ALTER id SET DEFAULT nextval('" + table_ + "_seq')");
  TOmniQuery& query = Query("SELECT id, name FROM " + table_ + " ORDER BY id");
  query.SetKeyFields("id");
  query.SpecificOptions().Add("KeySequence=" + table_ + "_seq");
  query.Prepare();
  query.Open();
  ASSERT_NE(Service(), nullptr);
  EXPECT_NE(Service()->GetKeyGeneratorField(), nullptr);
  query.Close();
  query.SpecificOptions().SetValues("KeySequence", " ");
  query.Open();
  ASSERT_EQ(Trim(Service()->SQLGenerator()->KeySequence()), "");
  EXPECT_EQ(Service()->GetKeyGeneratorField(), nullptr);
  query.Append();
  query.FieldByName("name")->SetAsString("by default");
  query.Post();
  EXPECT_EQ(Value("SELECT id FROM " + table_ + " WHERE name = 'by default'"), "100");
}

// Deleting a row deletes its large object under AutoDeleteBlob, and leaves it without.
TEST_P(PgServicesFixture, LargeObjectsGoWithTheirRows) {
  Exec("UPDATE " + table_ + " SET data = lo_from_bytea(0, 'x') WHERE id IN (1, 2)");
  const std::string first = Value("SELECT data FROM " + table_ + " WHERE id = 1");
  const std::string second = Value("SELECT data FROM " + table_ + " WHERE id = 2");
  const auto exists = [&](const std::string& oid) {
    return Value("SELECT count(*) FROM pg_largeobject_metadata WHERE oid = " + oid) == "1";
  };
  TOmniQuery& query = Query("SELECT id, data FROM " + table_ + " ORDER BY id");
  query.SetKeyFields("id");
  query.StatementSQL(stDelete)->SetText("DELETE FROM " + table_ + " WHERE id = :OLD_id");
  query.Open();
  EXPECT_EQ(query.FieldByName("data")->DataType(), ftOraBlob);
  query.Delete();
  EXPECT_FALSE(exists(first));
  Service()->SetProp(prAutoDeleteBlob, false);
  query.Delete();
  EXPECT_EQ(Value("SELECT count(*) FROM " + table_), "1");
  EXPECT_TRUE(exists(second));
  Exec("SELECT lo_unlink(" + second + ")");
}

// Serial and always-generated identity columns are filled by the server: their fields say so when
// the extended field information is read. A by-default identity takes the value it is given, and
// a plain column with a default is the user's; without that information no field claims it.
TEST_P(PgServicesFixture, ServerFilledColumnsAreMarkedAutoIncrement) {
  const std::string gen = table_ + "_gen";
  Exec("CREATE TABLE " + gen +
       " (s serial, a int GENERATED ALWAYS AS IDENTITY, d int GENERATED BY DEFAULT AS IDENTITY, "
       "p int DEFAULT 5, n text)");
  for (const bool extended : {true, false}) {
    SCOPED_TRACE(extended ? "extended field information" : "no extended field information");
    TOmniQuery& query = Query("SELECT s, a, d, p, n FROM " + gen);
    query.SpecificOptions().SetValue("ExtendedFieldsInfo", extended ? "True" : "False");
    query.Open();
    const TAutoRefreshFlag generated = extended ? arAutoInc : arNone;
    for (const char* name : {"s", "a"})
      EXPECT_EQ(query.FieldByName(name)->AutoGenerateValue(), generated) << name;
    for (const char* name : {"d", "p", "n"})
      EXPECT_EQ(query.FieldByName(name)->AutoGenerateValue(), arNone) << name;
    query.Close();
  }
  query_.reset();
  Exec("DROP TABLE " + gen);
}

// A large-object parameter stores its content as a server object whose identifier the row
// keeps, a new one on each run (a run never writes over the object an earlier row names); a
// parameter without content is null. Outside a transaction it says so before the statement
// runs. An output parameter names the object the statement returned and reads its content when
// used.
TEST_P(PgServicesFixture, LargeObjectParametersStoreAndReadTheirContent) {
  TOmniQuery& query = Query("INSERT INTO " + table_ + " (id, data) VALUES (:id, :data)");
  TDAParam* id = query.Params()->ParamByName("id");
  TDAParam* data = query.Params()->ParamByName("data");
  data->SetDataType(ftOraBlob);
  const auto content = [&](const std::string& key) {
    return Value("SELECT encode(lo_get(data), 'escape') FROM " + table_ + " WHERE id = " + key);
  };
  const std::string big(100000, 'q');
  id->SetAsInteger(10);
  // Outside a transaction nothing is stored, neither row nor object. The content is this run's own:
  // other tests make large objects meanwhile.
  const std::string outside = "outside " + std::string(table_);
  data->SetAsString(outside);
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { query.Execute(); }),
            "Active transaction is required for operations with large objects");
  EXPECT_EQ(Value("SELECT count(*) FROM " + table_ + " WHERE id = 10"), "0");
  EXPECT_EQ(Value("SELECT count(*) FROM pg_largeobject WHERE pageno = 0 AND data = convert_to('" + outside +
                  "', 'UTF8')"),
            "0");

  data->SetAsString("first");
  connection_->StartTransaction();
  query.Execute();
  EXPECT_EQ(content("10"), "first");
  auto* wrapper = dynamic_cast<TOmniBlob*>(data->GetObject());
  ASSERT_NE(wrapper, nullptr);
  auto* object = dynamic_cast<TPgSQLLargeObject*>(wrapper->NativeBlob());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(std::to_string(object->OID()), Value("SELECT data FROM " + table_ + " WHERE id = 10"));
  EXPECT_FALSE(object->IsOIDChanged());
  // The same parameter again, with a longer and then a shorter content: each row its own object.
  id->SetAsInteger(11);
  data->SetAsString(big);
  query.Execute();
  id->SetAsInteger(12);
  data->SetAsString("short");
  query.Execute();
  EXPECT_EQ(content("10"), "first");
  EXPECT_EQ(content("11"), big);
  EXPECT_EQ(content("12"), "short");
  EXPECT_EQ(Value("SELECT count(DISTINCT data) FROM " + table_ + " WHERE id >= 10"), "3");
  id->SetAsInteger(13);
  data->Clear();
  query.Execute();
  EXPECT_EQ(Value("SELECT data IS NULL FROM " + table_ + " WHERE id = 13"), "t");

  // Back through an output parameter.
  auto sql = MakeOwned<TOmniSQL>(nullptr);
  sql->SetConnection(connection_.get());
  sql->SetParamCheck(false);
  sql->SQL()->SetText("SELECT data FROM " + table_ + " WHERE id = 11");
  TDAParam* out = sql->Params()->CreateParam(ftOraBlob, "o", ptOutput);
  sql->Execute();
  EXPECT_EQ(out->AsString(), big);
  connection_->Commit();
  // Read again after the transaction: the content was kept.
  EXPECT_EQ(out->AsString(), big);
  sql->SQL()->SetText("SELECT data FROM " + table_ + " WHERE id = 13");
  sql->Params()->Clear();
  out = sql->Params()->CreateParam(ftOraBlob, "o", ptOutput);
  sql->Execute();
  EXPECT_TRUE(out->IsNull());
}

// An output large-object parameter names the connection that reads its content when first used;
// once that connection is destroyed the parameter says it has none instead of reaching it, and a
// later run on another connection reads through that one.
TEST_P(PgServicesFixture, LargeObjectParameterOutlivesItsConnection) {
  Exec("INSERT INTO " + table_ + " VALUES (20, 'lo', lo_from_bytea(0, 'kept'))");
  auto sql = MakeOwned<TOmniSQL>(nullptr);
  sql->SetParamCheck(false);
  sql->SQL()->SetText("SELECT data FROM " + table_ + " WHERE id = 20");
  TDAParam* out = sql->Params()->CreateParam(ftOraBlob, "o", ptOutput);
  {
    TOwned<TOmniConnection> second = test::ConnectOmni();
    sql->SetConnection(second.get());
    second->StartTransaction();
    sql->Execute();
    second->Rollback();
  }
  // Its content was never read, and its connection is gone.
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { out->AsString(); }), "Connection is not defined");
  // A run outside a transaction clears the unread value without reading it, and a value the
  // user gives replaces the unread one whole.
  sql->SetConnection(connection_.get());
  sql->Execute();
  out->SetAsString("x");
  EXPECT_EQ(out->AsString(), "x");
  sql->Execute();
  connection_->StartTransaction();
  EXPECT_EQ(out->AsString(), "kept");
  sql->Execute();
  EXPECT_EQ(out->AsString(), "kept");
  connection_->Commit();
}

// A refresh runs on the protocol the dataset's own statement used, with the dataset's record-set
// settings, and leaves the command's execute mode automatic again.
TEST_P(PgServicesFixture, RefreshFollowsTheDatasetsProtocol) {
  for (const bool unprepared : {false, true}) {
    SCOPED_TRACE(unprepared ? "unprepared" : "prepared");
    TOmniQuery& query = Query("SELECT id, name, data FROM " + table_ + " ORDER BY id");
    query.SetKeyFields("id");
    query.SpecificOptions().Add("OIDAsInt=True");
    if (unprepared) query.SpecificOptions().Add("UnpreparedExecute=True");
    query.StatementSQL(stRefresh)->SetText("SELECT id, name, data FROM " + table_ + " WHERE id = :id");
    query.Open();
    Exec("UPDATE " + table_ + " SET name = 'changed " + std::to_string(unprepared) + "' WHERE id = 1");
    Service()->PgUpdater()->PerformRefreshRecord();
    EXPECT_EQ(query.FieldByName("name")->AsString(), "changed " + std::to_string(unprepared));
    TCustomDADataSet* refresh = Service()->PgUpdater()->UpdateQuery(stRefresh);
    ASSERT_NE(refresh, nullptr);
    Variant value;
    ASSERT_TRUE(refresh->RecordSet()->GetProp(prOIDAsInt, value));
    EXPECT_TRUE(VarToBoolean(value));
    auto* own = dynamic_cast<TPgSQLCommand*>(query.ServerCommand());
    auto* command = dynamic_cast<TPgSQLCommand*>(refresh->ServerCommand());
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(own->UsesSimpleProtocol(), unprepared);
    EXPECT_EQ(command->UsesSimpleProtocol(), unprepared);
    EXPECT_EQ(command->ExecuteMode(), kPgExecuteAuto);
  }
}

// With QueryRecCount the count is the server's while rows are left to fetch, and follows the
// table through a refresh; fetched whole, the count is the store's.
TEST_P(PgServicesFixture, RecordCountIsTheServersWhileRowsAreLeft) {
  Exec("INSERT INTO " + table_ + " SELECT g, 'row ' || g FROM generate_series(4, 100) g");
  TOmniQuery& query = Query("SELECT id, name FROM " + table_ + " WHERE id > :low ORDER BY id");
  // As the program opens its queries: in blocks of 25.
  query.SpecificOptions().SetValue("FetchAll", "False");
  query.Params()->ParamByName("low")->SetAsInteger(0);
  query.Options()->SetQueryRecCount(true);
  query.Open();
  EXPECT_EQ(query.RecordSet()->GetRecordCount(), 25);
  EXPECT_EQ(query.RecordCount(), 100);

  // Another row, and the dataset's parameter counts in the count statement too.
  Exec("INSERT INTO " + table_ + " VALUES (101, 'row 101')");
  query.Refresh();
  EXPECT_EQ(query.RecordSet()->GetRecordCount(), 25);
  EXPECT_EQ(query.RecordCount(), 101);
  query.Close();
  query.Params()->ParamByName("low")->SetAsInteger(50);
  query.Open();
  EXPECT_EQ(query.RecordCount(), 51);
  query.Last();
  EXPECT_EQ(query.RecordCount(), 51);
  query.Close();

  // Without the option, or fetching everything, the count is what the store holds.
  query.Options()->SetQueryRecCount(false);
  query.Open();
  EXPECT_EQ(query.RecordCount(), 25);
  query.Close();
  query.Options()->SetQueryRecCount(true);
  query.SpecificOptions().SetValue("FetchAll", "True");
  query.Open();
  EXPECT_EQ(query.RecordCount(), 51);
  query.Close();
}

struct TExecuteLog {
  std::vector<std::string> entries;
  void Before(TObject*) { entries.push_back("before"); }
  void After(TObject*, bool result) { entries.push_back(result ? "after true" : "after false"); }
};

// Whatever its text looks like, a statement that returned rows opens the dataset on them: they are
// neither left unread on the session nor is the end of the statement left unreported. Also with
// every statement sent whole.
TEST_P(PgServicesFixture, ExecSQLOpensOnTheRowsOfAnyStatementThatReturnsThem) {
  Exec("INSERT INTO " + table_ + " SELECT g, 'row ' || g FROM generate_series(4, 100) g");
  const std::string procedure = table_ + "_p";
  Exec("CREATE OR REPLACE PROCEDURE " + procedure +
       "(INOUT n int) LANGUAGE plpgsql AS $$ BEGIN n := n * 2; END $$");
  struct TCase {
    std::string sql;
    std::vector<std::string> rows;
  };
  const std::vector<TCase> cases = {
      {"DELETE FROM " + table_ + " WHERE id > 98 RETURNING id, name", {"99|row 99", "100|row 100"}},
      {"DELETE FROM " + table_ + " WHERE id = 98 RETURNING id", {"98"}},
      {"VALUES (1, 'a'), (2, 'b')", {"1|a", "2|b"}},
      {"SHOW client_encoding", {"UTF8"}},
      {"CALL " + procedure + "(21)", {"42"}},
  };
  for (const bool whole : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.sql + (whole ? " sent whole" : ""));
      TOmniQuery& query = Query(c.sql);
      if (whole) query.SpecificOptions().Add("UnpreparedExecute=True");
      TExecuteLog log;
      query.BeforeExecute = MakeMethod<&TExecuteLog::Before>(&log);
      query.AfterExecute = MakeMethod<&TExecuteLog::After>(&log);
      query.ExecSQL();
      ASSERT_TRUE(query.Active());
      std::vector<std::string> rows;
      for (; !query.Eof(); query.Next()) rows.push_back(test::RowText(&query));
      EXPECT_EQ(rows, whole && c.sql.find("DELETE") == 0 ? std::vector<std::string>{} : c.rows);
      EXPECT_EQ(log.entries, (std::vector<std::string>{"before", "after true"}));
      query.Close();
    }
  }
  Exec("DROP PROCEDURE " + procedure);
  EXPECT_EQ(Value("SELECT count(*) FROM " + table_), "97");
}

// Counted on the server and read in blocks, a statement whose rows the execute already has on the
// session opens on them all the same: no count statement goes ahead of them, none is asked for a
// statement that is not a plain select, and the count is then the store's. A plain select is still
// counted on the server.
TEST_P(PgServicesFixture, ExecSQLCountedOnTheServerOpensOnTheRowsOfAnyStatement) {
  Exec("INSERT INTO " + table_ + " SELECT g, 'row ' || g FROM generate_series(4, 100) g");
  const std::string procedure = table_ + "_p";
  Exec("CREATE OR REPLACE PROCEDURE " + procedure +
       "(INOUT n int) LANGUAGE plpgsql AS $$ BEGIN n := n * 2; END $$");
  const auto ids = [](int from, int to) {
    std::vector<std::string> rows;
    for (int id = from; id <= to; ++id) rows.push_back(std::to_string(id));
    return rows;
  };
  struct TCase {
    std::string sql;
    std::vector<std::string> rows;
    bool countedOnServer;
    std::string countSQL;  // the dataset's own count statement
  };
  const std::vector<TCase> cases = {
      {"DELETE FROM " + table_ + " WHERE id > 60 RETURNING id", ids(61, 100), false, ""},
      {"DELETE FROM " + table_ + " WHERE id > 55 RETURNING id", ids(56, 60), false, "SELECT 1000"},
      {"VALUES (1, 'a'), (2, 'b')", {"1|a", "2|b"}, false, ""},
      {"SHOW client_encoding", {"UTF8"}, false, ""},
      {"CALL " + procedure + "(21)", {"42"}, false, ""},
      {"SELECT id FROM " + table_ + " WHERE id > 30 ORDER BY id", ids(31, 55), true, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.sql);
    TOmniQuery& query = Query(c.sql);
    query.StatementSQL(stRecCount)->SetText(c.countSQL);
    query.SpecificOptions().SetValue("FetchAll", "False");
    query.Options()->SetQueryRecCount(true);
    TExecuteLog log;
    query.BeforeExecute = MakeMethod<&TExecuteLog::Before>(&log);
    query.AfterExecute = MakeMethod<&TExecuteLog::After>(&log);
    query.ExecSQL();
    ASSERT_TRUE(query.Active());
    if (c.countedOnServer) EXPECT_EQ(query.RecordCount(), static_cast<Integer>(c.rows.size()));
    std::vector<std::string> rows;
    for (; !query.Eof(); query.Next()) rows.push_back(test::RowText(&query));
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> expected = c.rows;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(query.RecordCount(), static_cast<Integer>(c.rows.size()));
    EXPECT_EQ(log.entries, (std::vector<std::string>{"before", "after true"}));
    query.Close();
  }
  Exec("DROP PROCEDURE " + procedure);
  EXPECT_EQ(Value("SELECT count(*) FROM " + table_), "55");
}

// A dataset opened again after its parameter changed reads the rows of the new value, also when
// each statement is sent whole, whose last run left the command knowing that it returns rows.
TEST_P(PgServicesFixture, AReopenSendsTheNewParameterValues) {
  for (const bool whole : {false, true}) {
    TOmniQuery& query = Query("SELECT id FROM " + table_ + " WHERE id > :low ORDER BY id");
    if (whole) query.SpecificOptions().Add("UnpreparedExecute=True");
    for (const Integer low : {0, 1, 2}) {
      SCOPED_TRACE(std::to_string(low) + (whole ? " sent whole" : ""));
      query.Params()->ParamByName("low")->SetAsInteger(low);
      query.Open();
      EXPECT_EQ(query.FieldByName("id")->AsInteger(), low + 1);
      query.Close();
    }
  }
}

}  // namespace
}  // namespace halvoy
