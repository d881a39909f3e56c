// How many exchanges with the server a query dataset needs to open and show its first block, as
// the program opens its queries (blocks of 25 read on a spare session).
#include <gtest/gtest.h>

#include <string>

#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

// A universal connection whose server sessions, the spare ones included, tap their wire.
class TTapOmniConnection : public TOmniConnection {
 public:
  using TOmniConnection::TOmniConnection;

 protected:
  TClass GetServerConnectionClass() const override { return test::TTapConnection::StaticClass(); }
};

class PgOpenRoundTrips : public ::testing::Test {
 protected:
  void SetUp() override {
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
    run->SQL()->SetText(
        "DROP TABLE IF EXISTS rt_open; CREATE TABLE rt_open AS SELECT g AS id, 'row ' || g AS name FROM "
        "generate_series(1, 1000) g");
    run->Execute();
    // As the program opens its queries.
    query_->SetConnection(connection_.get());
    query_->SetFetchRows(25);
    query_->SpecificOptions().SetValue("FetchAll", "False");
  }
  void TearDown() override {
    if (!connection_->Connected()) return;
    query_->Close();
    auto run = MakeOwned<TOmniQuery>(nullptr);
    run->SetConnection(connection_.get());
    run->SQL()->SetText("DROP TABLE IF EXISTS rt_open");
    run->Execute();
  }

  // Opens sql, reads its first block, closes; the session the rows came from.
  test::TTapConnection* ShowFirstBlock(const std::string& sql) {
    query_->SQL()->SetText(sql);
    query_->Open();
    auto* session = static_cast<test::TTapConnection*>(
        static_cast<TPgSQLCommand*>(query_->RecordSet()->GetCommand())->UsedConnection());
    for (int i = 0; i < 24; ++i) query_->Next();
    EXPECT_EQ(query_->FieldByName("ID")->AsInteger(), 25);
    query_->Close();
    return session;
  }

  TOwned<TTapOmniConnection> connection_ = MakeOwned<TTapOmniConnection>(nullptr);
  TOwned<TOmniQuery> query_ = MakeOwned<TOmniQuery>(nullptr);
};

TEST_F(PgOpenRoundTrips, TheBeginTravelsWithTheDescriptionAndTheCloseWithTheCommit) {
  // The first open makes the spare session; the second reuses it, as a dialog's next search does.
  test::TTapConnection* spare = ShowFirstBlock("SELECT id, name FROM rt_open ORDER BY id");
  ASSERT_NE(spare, connection_->ServerConnection());
  spare->ClearTap();
  EXPECT_EQ(ShowFirstBlock("SELECT id, name FROM rt_open ORDER BY id"), spare);

  // BEGIN with the description, the execution with its first rows, then close and COMMIT together.
  const std::vector<test::TFrame> frames = test::Frames(spare->TestProtocol()->sent);
  ASSERT_GE(frames.size(), 4u);
  EXPECT_EQ(test::Types(frames).substr(0, 3), "QPD");
  EXPECT_EQ(frames.front().body.rfind("BEGIN;", 0), 0u);
  EXPECT_EQ(test::Types(frames).substr(frames.size() - 4), "CCSQ");
  EXPECT_EQ(frames.back().body, std::string("COMMIT") + '\0');
  EXPECT_EQ(spare->TestProtocol()->round_trips, 3);
  // Both replies were read: the session is idle, in step and usable.
  EXPECT_EQ(spare->TestProtocol()->TransactionStatus(), 'I');
  EXPECT_FALSE(spare->GetInTransaction());

  // The server really dropped the statements.
  EXPECT_EQ(spare->SelectValue("SELECT count(*) FROM pg_prepared_statements"), "0");
}

TEST_F(PgOpenRoundTrips, AKeptSpareSessionWhoseServerWentAwayIsNotHandedOnAgain) {
  test::TTapConnection* spare = ShowFirstBlock("SELECT id, name FROM rt_open ORDER BY id");
  const Integer pid = spare->GetProtocol()->ProcessID();
  auto observer = test::ConnectSuper();
  test::Scalar(*observer, "select pg_terminate_backend(" + IntToStr(pid) + ")");

  // The BEGIN that waits for the statement meets the closed session with it: the open fails as
  // a lost session, and the next one reads on a new spare session.
  query_->SQL()->SetText("SELECT id, name FROM rt_open ORDER BY id");
  EXPECT_THROW(query_->Open(), Exception);
  EXPECT_FALSE(query_->Active());
  query_->Open();
  EXPECT_EQ(query_->FieldByName("ID")->AsInteger(), 1);
  auto* now = static_cast<test::TTapConnection*>(
      static_cast<TPgSQLCommand*>(query_->RecordSet()->GetCommand())->UsedConnection());
  EXPECT_NE(now->GetProtocol()->ProcessID(), pid);
  query_->Close();
}

}  // namespace
}  // namespace halvoy
