// The provider as the universal components see it: found by name, its options pushed to the
// server objects, its dialect's escapes, and a query dataset over both drivers end to end.
#include <gtest/gtest.h>

#include "Common/components/DADataSet.h"
#include "Common/components/DADataSetUpdater.h"
#include "Common/components/DAParams.h"
#include "Common/components/DASQLMonitor.h"
#include "Common/server/DalParamDesc.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniOptions.h"
#include "ODBC/OdbcConnectionString.h"
#include "ODBC/OdbcDump.h"
#include "ODBC/OdbcOmniProvider.h"
#include "ODBC/OdbcRecordSet.h"
#include "ODBC/OdbcScriptProcessor.h"
#include "ODBC/OdbcServices.h"
#include "tests/ODBC/OdbcTestKit.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test::odbc_provider {
namespace {

TEST(OdbcProvider, IsRegisteredUnderItsNameInAnyCase) {
  TOmniProviderPtr provider = OmniProviders().GetProvider("odbc");
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(provider->GetProviderName(), "ODBC");
  EXPECT_EQ(provider->GetConnectionClass(), TODBCConnection::StaticClass());
  EXPECT_FALSE(provider->IsDatabaseSupported());
  EXPECT_FALSE(provider->IsPortSupported());
  EXPECT_EQ(provider->ProviderClass()->GetConnectionStringBuilderClass(),
            ConnectionStringBuilderClassOf<TODBCConnectionStringBuilder>());
  EXPECT_EQ(provider->GetConnectDialogServiceClass(), TODBCConnectDialogService::StaticClass());
  EXPECT_EQ(provider->GetDumpProcessorClass(), TCustomODBCDumpProcessor::StaticClass());
  EXPECT_EQ(provider->GetScriptProcessorClass(), TODBCScriptProcessor::StaticClass());
}

struct TOptionCase {
  const char* name;
  Integer prop;
  const char* defaultText;
};

void ExpectOptions(TOptionsList* list, const std::vector<TOptionCase>& cases, TClass target) {
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), static_cast<Integer>(cases.size()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TOption* option = list->FindOption(c.name);
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->OptionTitle(), c.name);
    EXPECT_EQ(option->PropId(), c.prop);
    EXPECT_EQ(option->ValueToString(option->DefaultValue()), c.defaultText);
    EXPECT_TRUE(option->AppliesTo(target));
  }
}

TEST(OdbcProvider, OptionListsHaveTheirDefaultsAndPropertyIds) {
  TOmniProviderPtr provider = OmniProviders().GetProvider("ODBC");
  ExpectOptions(provider->GetConnectionOptions(),
                {{"ColumnWiseBinding", 1009, "False"},
                 {"ConnectionTimeout", 4, "15"},
                 {"DetectFieldsOnPrepare", 1005, "True"},
                 {"DSNType", 1004, "ntAuto"},
                 {"LongVarBinaryAsBlob", 1008, "True"},
                 {"VarBinaryAsBlob", 1007, "False"},
                 {"UseUnicode", 90, "False"},
                 {"DriverManager", 1010, "odbc32.dll"}},
                TODBCConnection::StaticClass());
  ExpectOptions(provider->GetSQLOptions(), {{"CommandTimeout", 89, "0"}}, TODBCCommand::StaticClass());
  ExpectOptions(provider->GetDataSetOptions(),
                {{"CommandTimeout", 89, "0"},
                 {"ExtendedFieldsInfo", 37, "False"},
                 {"FetchAll", 12, "True"},
                 {"FieldsAsString", 36, "False"},
                 {"UnknownAsString", 1011, "False"}},
                TODBCRecordSet::StaticClass());
  EXPECT_EQ(provider->GetScriptOptions()->Count(), 0);
  EXPECT_EQ(provider->GetTransactionOptions()->Count(), 0);
}

TEST(OdbcProvider, SpecificOptionsReachTheServerConnection) {
  TOwned<TOmniConnection> connection = MakeOwned<TOmniConnection>(nullptr);
  connection->SetProviderName("odbc");
  connection->SpecificOptions().Add("ODBC.DSNType=ntConnectionString");
  connection->SpecificOptions().Add("ODBC.ConnectionTimeout=7");
  EXPECT_FALSE(
      RaisedMessage<Exception>([&] { connection->SpecificOptions().Add("ODBC.DSNType=ntNone"); }).empty());
  connection->EnsureServerConnection();
  auto* server = dynamic_cast<TODBCConnection*>(connection->ServerConnection());
  ASSERT_NE(server, nullptr);
  connection->GetProvider()->SetObjectProps(server, connection->SpecificOptions());
  EXPECT_EQ(server->DSNType(), ntConnectionString);
  EXPECT_EQ(server->ConnectionTimeout(), 7);
  EXPECT_TRUE(server->DetectFieldsOnPrepare());
  EXPECT_TRUE(server->LongVarBinaryAsBlob());
}

TEST(OdbcProvider, ConnectStringKeysTakeTheirAliases) {
  TOwned<TOmniConnection> connection = MakeOwned<TOmniConnection>(nullptr);
  connection->SetConnectString("Provider Name=ODBC;Server=DSN=clinic;UID=doctor;PWD=secret;DSNType=ntName");
  EXPECT_EQ(connection->ProviderName(), "ODBC");
  EXPECT_EQ(connection->Username(), "doctor");
  EXPECT_EQ(connection->Password(), "secret");
  EXPECT_EQ(connection->SpecificOptions().GetValue("DSNType"), "ntName");
}

TEST(OdbcProvider, FormatterWritesTheOdbcDialect) {
  struct {
    const char* text;
    const char* expected;
  } const cases[] = {
      {"SELECT {fn LOCATE('a', name)} FROM t", "SELECT POSSTR( name, 'a') FROM t"},
      {"SELECT {fn CONCAT(a, b)}", "SELECT a ||  b"},
      {"SELECT {fn UPPER(a)}, {fn LOWER(b)}", "SELECT UCASE(a), LCASE(b)"},
      {"SELECT {fn TONUMBER(x)}", "SELECT CAST(x AS DOUBLE)"},
      {"{if ODBC}odbc{endif}/{PROVIDER}/{DATETIME}", "odbc/ODBC/TIMESTAMP"},
  };
  TODBCFormatter formatter;
  for (const auto& c : cases) {
    String text = c.text;
    formatter.Expand(text);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

TEST(OdbcProvider, IndexParameterNamesAreFNumbers) {
  TCustomODBCSQLGenerator generator(SQLGeneratorServiceClassOf<TDASQLGeneratorService>());
  EXPECT_EQ(generator.MakeIndexParamName("12"), "F_12");
  struct {
    const char* name;
    Integer index;
  } const cases[] = {{"F_12", 12}, {"F_0", 0},   {"F_", -1},           {"F_1x", -1},
                     {"_12", -1},  {"f_12", -1}, {"F_99999999999", -1}};
  for (const auto& c : cases) EXPECT_EQ(generator.ParseIndexParamName(c.name), c.index) << c.name;
  EXPECT_EQ(OmniProviders().GetProvider("ODBC")->GetDataSetServiceClass(),
            DataSetServiceClassOf<TCustomODBCDataSetService>());
}

// Fixed-length texts get their own data types; every other type is the common map's.
TEST(OdbcProvider, FieldTypeMapKeepsFixedTexts) {
  const TFieldTypeMapClass map = OmniProviders().GetProvider("ODBC")->GetFieldTypeMapClass();
  ASSERT_EQ(map, FieldTypeMapClassOf<TCustomODBCFieldTypeMap>());
  struct {
    TFieldType fieldType;
    Word dataType;
  } const cases[] = {{ftFixedChar, dtFixedAnsiText},
                     {ftFixedWideChar, dtFixedWideText},
                     {ftString, TDAFieldTypeMap::GetDataType(ftString, 0)},
                     {ftInteger, TDAFieldTypeMap::GetDataType(ftInteger, 0)}};
  for (const auto& c : cases) EXPECT_EQ(map->GetDataType(c.fieldType, 0), c.dataType) << int(c.fieldType);
}

// A query dataset whose service is the provider's, as the universal query's will be.
class TProviderServiceQuery : public TCustomDADataSet {
 public:
  using TCustomDADataSet::TCustomDADataSet;
  TDataSetServiceClass GetDataSetServiceClass() const override {
    return OmniProviders().GetProvider("ODBC")->GetDataSetServiceClass();
  }
};

// A connection over the provider, as the program makes it: a whole driver string as the server.
class OdbcProviderEndToEnd : public ::testing::Test {
 protected:
  TOwned<TOmniConnection> Conn = MakeOwned<TOmniConnection>(nullptr);
  TOwned<TCustomDADataSet> Query = MakeOwned<TProviderServiceQuery>(nullptr);

  void Connect(const String& server, const String& user = String(), const String& password = String()) {
    Conn = ConnectOdbcOmni(server, user, password);
    Query->SetConnection(Conn.get());
  }

  // Every row of the open query as "id:name" texts.
  std::vector<String> Rows() {
    std::vector<String> rows;
    for (Query->First(); !Query->Eof(); Query->Next())
      rows.push_back(Query->FieldByName("id")->AsString() + ":" + Query->FieldByName("name")->AsString());
    return rows;
  }

  void TearDown() override {
    Query.reset();
    Conn.reset();
  }
};

TEST_F(OdbcProviderEndToEnd, QueryOverPostgreSQL) {
  HALVOY_REQUIRE_PG();
  const PgServer* server = TestPgServer();
  Connect(PgConnectString(), server->super.user, server->super.password);
  ASSERT_TRUE(Conn->Connected());
  Variant dsnType;
  Conn->ServerConnection()->GetProp(prDSNType, dsnType);
  EXPECT_EQ(VarToInteger(dsnType), Integer{ntConnectionString});

  // More rows than one fetch block: the dataset fetches all of them on open.
  Query->SQL()->SetText(
      "SELECT g AS id, 'row ' || g AS name FROM generate_series(1, 60) g WHERE g > 10 ORDER BY g");
  Query->Open();
  const std::vector<String> rows = Rows();
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows.front(), "11:row 11");
  EXPECT_EQ(rows.back(), "60:row 60");
  EXPECT_EQ(Query->RecordCount(), 50);
  Query->Close();

  Query->SQL()->SetText("SELECT 1 AS id, {fn CONCAT('a', 'b')} AS name");
  Query->Open();
  EXPECT_EQ(Rows(), std::vector<String>{"1:ab"});
}

TEST_F(OdbcProviderEndToEnd, OpenNextMovesThroughTheResults) {
  HALVOY_REQUIRE_PG();
  const PgServer* server = TestPgServer();
  Connect(PgConnectString(), server->super.user, server->super.password);
  Query->SQL()->SetText(
      "SELECT 1 AS id, 'one' AS name; SELECT 2 AS id, 'two' AS name UNION ALL SELECT 3, 'three'");
  Query->CheckDataSetService();
  auto* service = dynamic_cast<TCustomODBCDataSetService*>(Query->DataSetService());
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(service->OpenNext());
  EXPECT_EQ(Rows(), std::vector<String>{"1:one"});
  EXPECT_TRUE(service->OpenNext());
  EXPECT_EQ(Rows(), (std::vector<String>{"2:two", "3:three"}));
  EXPECT_FALSE(service->OpenNext());
  EXPECT_FALSE(Query->Active());
  // The dataset opens again from the first result.
  Query->Open();
  EXPECT_EQ(Rows(), std::vector<String>{"1:one"});
}

std::vector<std::string>& Traced() {
  static std::vector<std::string> traced;
  return traced;
}

void Trace(TObject*, const String& sql, TDAParams*, const String& label) {
  Traced().push_back(label + ": " + sql);
}

// Only the run of the statement is traced: the moves to its further results run nothing new.
TEST_F(OdbcProviderEndToEnd, OpenNextTracesOnlyTheFirstOpen) {
  HALVOY_REQUIRE_PG();
  const PgServer* server = TestPgServer();
  Connect(PgConnectString(), server->super.user, server->super.password);
  const String sql = "SELECT 1 AS id, 'one' AS name; SELECT 2 AS id, 'two' AS name";
  Query->SQL()->SetText(sql);
  Query->CheckDataSetService();
  auto* service = dynamic_cast<TCustomODBCDataSetService*>(Query->DataSetService());
  ASSERT_NE(service, nullptr);
  Traced().clear();
  SetDebugDialogProc(&Trace);
  Query->SetDebug(true);
  EXPECT_TRUE(service->OpenNext());
  const std::vector<std::string> first = Traced();
  EXPECT_FALSE(first.empty());
  EXPECT_TRUE(service->OpenNext());
  EXPECT_EQ(Rows(), std::vector<String>{"2:two"});
  EXPECT_FALSE(service->OpenNext());
  SetDebugDialogProc(nullptr);
  EXPECT_EQ(Traced(), first);
  // The suppression ends with the move: the next open is traced again.
  Traced().clear();
  SetDebugDialogProc(&Trace);
  Query->Open();
  SetDebugDialogProc(nullptr);
  EXPECT_EQ(Traced(), first);
}

TEST_F(OdbcProviderEndToEnd, QueryOverSqliteFile) {
  Connect(SqliteConnectString("provider.db"));
  ASSERT_TRUE(Conn->Connected());
  for (const char* sql :
       {"DROP TABLE IF EXISTS patients", "CREATE TABLE patients (id INTEGER PRIMARY KEY, name VARCHAR(20))",
        "INSERT INTO patients VALUES (1, 'Kim'), (2, 'Lee'), (3, 'Park')"}) {
    Query->SQL()->SetText(sql);
    Query->Execute();
  }
  Query->SQL()->SetText("SELECT id, name FROM patients WHERE id >= 2 ORDER BY id");
  Query->Open();
  EXPECT_EQ(Rows(), (std::vector<String>{"2:Lee", "3:Park"}));
  Query->Close();
  Conn->Disconnect();
  EXPECT_FALSE(Conn->Connected());
}

// The service lets a one-way dataset be modified too; a read-only one never.
TEST_F(OdbcProviderEndToEnd, CanModifyUnlessReadOnly) {
  Connect(SqliteConnectString("modify.db"));
  for (const char* sql : {"DROP TABLE IF EXISTS patients",
                          "CREATE TABLE patients (id INTEGER PRIMARY KEY, name VARCHAR(20))"}) {
    Query->SQL()->SetText(sql);
    Query->Execute();
  }
  Query->SQL()->SetText("SELECT id, name FROM patients");
  struct {
    bool uniDirectional, readOnly, canModify;
  } const cases[] = {{false, false, true}, {true, false, true}, {false, true, false}, {true, true, false}};
  for (const auto& c : cases) {
    Query->SetUniDirectional(c.uniDirectional);
    Query->SetReadOnly(c.readOnly);
    Query->Open();
    EXPECT_EQ(Query->CanModify(), c.canModify) << c.uniDirectional << c.readOnly;
    Query->Close();
  }
}

// A SQLite table of three patients, opened for editing with "id" as its key.
class OdbcProviderServices : public OdbcProviderEndToEnd {
 protected:
  TCustomODBCDataSetService* Service() {
    Query->CheckDataSetService();
    return dynamic_cast<TCustomODBCDataSetService*>(Query->DataSetService());
  }

  void OpenPatients(const char* file) {
    Connect(SqliteConnectString(file));
    for (const char* sql :
         {"DROP TABLE IF EXISTS patients",
          "CREATE TABLE patients (id INTEGER PRIMARY KEY, name VARCHAR(20) DEFAULT 'none', age INTEGER)",
          "INSERT INTO patients VALUES (1, 'Kim', 30), (2, 'Lee', 40), (3, 'Park', 50)"}) {
      Query->SQL()->SetText(sql);
      Query->Execute();
    }
    Query->SQL()->SetText("SELECT id, name, age FROM patients ORDER BY id");
    Query->SetKeyFields("id");
    Query->Open();
  }

  String Generate(TStatementType type, TDAParamsInfo* info, bool modifiedOnly = true) {
    String sql;
    Service()->SQLGenerator()->GenerateSQL(info, type, sql, -1, modifiedOnly);
    return sql;
  }

  // The parameter names of the generated statement, in the order their markers appear.
  static std::vector<String> Names(const TDAParamsInfo& info) {
    std::vector<String> names;
    for (Integer i = 0; i < info.Count(); ++i) names.push_back(info.Items(i)->ParamName);
    return names;
  }
};

// The row is written to itself: its first field takes the record's own value, found by its data
// fields' old values, so no other session can change it until the transaction ends.
TEST_F(OdbcProviderServices, LockWritesTheFirstFieldToItself) {
  OpenPatients("lock.db");
  ASSERT_NE(Service(), nullptr);
  Query->Next();
  TDAParamsInfo info;
  EXPECT_EQ(Generate(stLock, &info),
            "UPDATE patients\rSET\r  id = ?\rWHERE\r  id = ? AND name = ? AND age = ?");
  EXPECT_EQ(Names(info), (std::vector<String>{"Old_id", "Old_id", "Old_name", "Old_age"}));
  // At design time the row is found by its key alone.
  Service()->SQLGenerator()->SetDesignMode(true);
  EXPECT_EQ(Generate(stLock, &info), "UPDATE patients\rSET\r  id = ?\rWHERE\r  id = ?");
  Service()->SQLGenerator()->SetDesignMode(false);
  // The statement runs and finds the row: it touches one row and changes nothing.
  EXPECT_TRUE(Service()->Updater()->PerformStatements(String(), TStatementTypes{stLock}));
  EXPECT_EQ(Query->FieldByName("name")->AsString(), "Lee");
  Query->Refresh();
  Query->Locate("id", 2, {});
  EXPECT_EQ(Query->FieldByName("name")->AsString(), "Lee");
}

// Cached updates go to the driver one statement per call whatever the batch size: a driver may take
// one statement at a time (SQLite's does). The updater neither refreshes by its lock, which
// returns no row, nor sets savepoints of its own kind.
TEST_F(OdbcProviderServices, CachedUpdatesRunOneStatementAtATime) {
  OpenPatients("cached.db");
  const auto* updater = Service()->Updater();
  EXPECT_FALSE(updater->IsBatchUpdateSupported());
  EXPECT_FALSE(updater->CanRefreshByLock());
  Query->Close();
  Query->SetCachedUpdates(true);
  Query->Options()->SetUpdateBatchSize(3);
  Query->Open();
  for (const char* name : {"Kim2", "Lee2", "Park2"}) {
    Query->Edit();
    Query->FieldByName("name")->SetAsString(name);
    Query->Post();
    Query->Next();
  }
  Query->ApplyUpdates();
  Query->CommitUpdates();
  Query->Close();
  Query->SetCachedUpdates(false);
  Query->Open();
  EXPECT_EQ(Rows(), (std::vector<String>{"1:Kim2", "2:Lee2", "3:Park2"}));
}

// A lock taken after the record was edited (as an optimistic lock is, when the record is posted)
// writes the stored value back, not the edit: the row keeps its key until the update itself runs.
TEST_F(OdbcProviderServices, LockAfterAnEditLeavesTheRowAsStored) {
  OpenPatients("lockedit.db");
  Query->Next();
  Query->Edit();
  Query->FieldByName("id")->SetAsInteger(20);
  EXPECT_TRUE(Service()->Updater()->PerformStatements(String(), TStatementTypes{stLock}));
  Query->Cancel();
  TOwned<TCustomDADataSet> check = MakeOwned<TProviderServiceQuery>(nullptr);
  check->SetConnection(Conn.get());
  check->SQL()->SetText("SELECT id FROM patients WHERE name = 'Lee'");
  check->Open();
  EXPECT_EQ(check->Fields()->Fields(0)->AsInteger(), 2);
}

// A null value is compared with IS NULL and takes no parameter.
TEST_F(OdbcProviderServices, LockOfARowWithANullComparesItWithIsNull) {
  OpenPatients("locknull.db");
  Query->Append();
  Query->FieldByName("id")->SetAsInteger(4);
  Query->FieldByName("name")->SetAsString("Choi");
  Query->Post();
  TDAParamsInfo info;
  EXPECT_EQ(Generate(stLock, &info),
            "UPDATE patients\rSET\r  id = ?\rWHERE\r  id = ? AND name = ? AND age IS NULL");
  EXPECT_EQ(Names(info), (std::vector<String>{"Old_id", "Old_id", "Old_name"}));
  EXPECT_TRUE(Service()->Updater()->PerformStatements(String(), TStatementTypes{stLock}));
}

// A new record with nothing set lists every field rather than asking for the defaults.
TEST_F(OdbcProviderServices, InsertWithNoFieldSetListsAllFields) {
  OpenPatients("insert.db");
  Query->Append();
  TDAParamsInfo info;
  EXPECT_EQ(Generate(stInsert, &info), "INSERT INTO patients\r\n  (id, name, age)\r\nVALUES\r\n  (?, ?, ?)");
  EXPECT_EQ(Names(info), (std::vector<String>{"id", "name", "age"}));
  // With one field set, only that field is listed.
  Query->FieldByName("age")->SetAsInteger(7);
  EXPECT_EQ(Generate(stInsert, &info), "INSERT INTO patients\r\n  (age)\r\nVALUES\r\n  (?)");
  Query->Cancel();
}

// The count runs on the server over the statement without its ORDER BY, with the dataset's
// parameters, and is traced under its own name.
TEST_F(OdbcProviderServices, RecordCountRunsOnTheServerWithoutTheOrder) {
  OpenPatients("count.db");
  Query->Close();
  Query->SQL()->SetText("SELECT id, name FROM patients WHERE id >= :low ORDER BY name");
  Query->Params()->ParamByName("low")->SetAsInteger(2);
  Traced().clear();
  SetDebugDialogProc(&Trace);
  Query->SetDebug(true);
  EXPECT_EQ(Service()->GetRecCount(), 2);
  SetDebugDialogProc(nullptr);
  Query->SetDebug(false);
  // The trace shows the statement's lines joined.
  ASSERT_FALSE(Traced().empty());
  EXPECT_EQ(Traced().front(),
            "Get RecordCount: SELECT count(*) FROM (\rSELECT id, name FROM patients WHERE id >= :low\r) t");
  // No row matches: the count is 0.
  Query->Params()->ParamByName("low")->SetAsInteger(9);
  EXPECT_EQ(Service()->GetRecCount(), 0);
}

// The internal queries take the dataset's command time-out and skip extended field information.
TEST_F(OdbcProviderServices, UpdateQueriesTakeTheCommandTimeout) {
  OpenPatients("timeout.db");
  Query->RecordSet()->SetProp(prCommandTimeout, 17);
  Query->Close();
  Query->SQL()->SetText("SELECT id FROM patients");
  EXPECT_EQ(Service()->GetRecCount(), 3);
  TCustomDADataSet* countQuery = Service()->Updater()->UpdateQuery(stRecCount);
  ASSERT_NE(countQuery, nullptr);
  Variant timeout, extended;
  countQuery->RecordSet()->GetProp(prCommandTimeout, timeout);
  countQuery->RecordSet()->GetProp(prExtendedFieldsInfo, extended);
  EXPECT_EQ(VarToInteger(timeout), 17);
  EXPECT_FALSE(VarToBoolean(extended));
}

TEST_F(OdbcProviderEndToEnd, ConnectFailureRaisesTheDriversError) {
  Conn->SetProviderName("ODBC");
  Conn->SetServer("DRIVER={No Such Driver}");
  Conn->SetLoginPrompt(false);
  EXPECT_FALSE(RaisedMessage<Exception>([&] { Conn->Connect(); }).empty());
  EXPECT_FALSE(Conn->Connected());
}

}  // namespace
}  // namespace halvoy::test::odbc_provider
