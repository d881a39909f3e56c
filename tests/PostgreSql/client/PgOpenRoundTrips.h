// The fixture of the round-trip tests: a query opened as the program opens its queries (blocks of
// 25 read on a spare session) over a connection whose sessions tap their wire.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Common/server/DalConnectionPool.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "PostgreSql/client/PgConnectionPool.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/protocol/PgError.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ZoneTest.h"

namespace halvoy {
namespace {

// A universal connection whose server sessions, the spare ones included, tap their wire.
class TTapOmniConnection : public TOmniConnection {
 public:
  using TOmniConnection::TOmniConnection;

 protected:
  TClass GetServerConnectionClass() const override { return test::TTapConnection::StaticClass(); }
};

// Frees the PostgreSQL connection pools when a test that pools ends.
struct TPgPoolsGo {
  ~TPgPoolsGo() {
    if (TDalConnectionPoolManager* manager = TDalConnectionPoolManager::FindManager(
            PoolManagerClassOf(TPgConnectionPoolManager::StaticClass())))
      manager->Free();
  }
};

// A pooling connection to where the model connects, connected.
TOwned<TOmniConnection> PooledLike(const TOmniConnection& model) {
  auto connection = MakeOwned<TOmniConnection>(nullptr);
  connection->SetProviderName("PostgreSQL");
  connection->SetServer(model.Server());
  connection->SetPort(model.Port());
  connection->SetDatabase(model.Database());
  connection->SetUsername(model.Username());
  connection->SetPassword(model.Password());
  connection->SetLoginPrompt(false);
  connection->SetPooling(true);
  connection->Connect();
  return connection;
}

// A query on connection opened as the program opens its queries (blocks of 25), reading sql.
TOwned<TOmniQuery> OpenInBlocks(TOmniConnection& connection, const std::string& sql) {
  auto query = MakeOwned<TOmniQuery>(nullptr);
  query->SetConnection(&connection);
  query->SetFetchRows(25);
  query->SpecificOptions().SetValue("FetchAll", "False");
  query->SQL()->SetText(sql);
  query->Open();
  return query;
}

class PgOpenRoundTrips : public test::ZoneSwitchTest {
 protected:
  // Test programs run side by side on one server: each has its own table.
  static const std::string& Table() {
    static const std::string table = "rt_open_" + std::to_string(getpid());
    return table;
  }
  void SetUp() override {
    test::ZoneSwitchTest::SetUp();
    HALVOY_REQUIRE_PG();
    const test::PgServer& server = *test::TestPgServer();
    connection_->SetProviderName("PostgreSQL");
    connection_->SetServer(server.host);
    connection_->SetPort(std::stoi(server.port));
    connection_->SetDatabase(server.database);
    connection_->SetUsername(server.super.user);
    connection_->SetPassword(server.super.password);
    connection_->SetLoginPrompt(false);
    connection_->Connect();
    auto run = MakeOwned<TOmniQuery>(nullptr);
    run->SetConnection(connection_.get());
    run->SQL()->SetText("DROP TABLE IF EXISTS " + Table() + "; CREATE TABLE " + Table() +
                        " AS SELECT g AS id, 'row ' || g AS name FROM "
                        "generate_series(1, 1000) g");
    run->Execute();
    // As the program opens its queries.
    query_->SetConnection(connection_.get());
    query_->SetFetchRows(25);
    query_->SpecificOptions().SetValue("FetchAll", "False");
  }
  void TearDown() override {
    if (connection_->Connected()) {
      query_->Close();
      Run("DROP TABLE IF EXISTS " + Table());
    }
    test::ZoneSwitchTest::TearDown();
  }

  void Run(const std::string& sql) {
    auto run = MakeOwned<TOmniQuery>(nullptr);
    run->SetConnection(connection_.get());
    run->SQL()->SetText(sql);
    run->Execute();
  }

  // The session the query read its rows on.
  test::TTapConnection* UsedSession() {
    return static_cast<test::TTapConnection*>(
        static_cast<TPgSQLCommand*>(query_->RecordSet()->GetCommand())->UsedConnection());
  }

  // The message of the error opening sql raises; empty when it opens. Prepared first, the
  // statement is described before it runs.
  std::string OpenError(TOmniQuery& query, const std::string& sql, bool prepareFirst = false) {
    query.SQL()->SetText(sql);
    try {
      if (prepareFirst) query.Prepare();
      query.Open();
    } catch (const Exception& error) {
      EXPECT_FALSE(query.Active()) << sql;
      return error.Message();
    }
    query.Close();
    return "";
  }

  // A query reading everything at once on the connection; prepared (OpenDescribedFirst), the
  // statement is described before it runs.
  TOwned<TOmniQuery> DescribedFirst() {
    auto query = MakeOwned<TOmniQuery>(nullptr);
    query->SetConnection(connection_.get());
    query->SpecificOptions().SetValue("FetchAll", "True");
    return query;
  }
  static void OpenDescribedFirst(TOmniQuery& query, const std::string& sql) {
    query.SQL()->SetText(sql);
    query.Prepare();
    query.Open();
  }

  // The spare session is back, idle and in step, with nothing left named on it.
  void ExpectSpareIdle(test::TTapConnection* spare) {
    EXPECT_EQ(ShowFirstBlock("SELECT id, name FROM " + Table() + " ORDER BY id"), spare);
    EXPECT_FALSE(spare->GetInTransaction());
    EXPECT_EQ(spare->SelectValue("SELECT count(*) FROM pg_prepared_statements"), "0") << spare->SelectValue(
        "SELECT string_agg(name || ' ' || statement, ', ') FROM pg_prepared_statements");
  }

  // Opens sql, reads its first block, closes; the session the rows came from.
  test::TTapConnection* ShowFirstBlock(const std::string& sql) {
    query_->SQL()->SetText(sql);
    query_->Open();
    test::TTapConnection* session = UsedSession();
    for (int i = 0; i < 24; ++i) query_->Next();
    EXPECT_EQ(query_->FieldByName("ID")->AsInteger(), 25);
    query_->Close();
    return session;
  }

  TOwned<TTapOmniConnection> connection_ = MakeOwned<TTapOmniConnection>(nullptr);
  TOwned<TOmniQuery> query_ = MakeOwned<TOmniQuery>(nullptr);
};

}  // namespace
}  // namespace halvoy
