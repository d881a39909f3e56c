// Edits of a query dataset over the provider "PostgreSQL" reaching the test bed's server through the
// updater: the dataset's own statements with OLD_ values, rows affected under StrictUpdate, row locks
// seen from a second session, and values the server returns copied into the record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/components/DADataSetOptions.h"
#include "Common/components/DATransaction.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// The table upd_srv_emp (id, name, ver) with three rows, a query over it whose changes go through
// the dataset's own statements, and a second session to look from.
// Each test runs as the program's connection runs it, and again with every statement through the
// extended protocol (returned values then come in binary).
class PgUpdaterServer : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    Conn = test::NewOmniConnection(test::TestPgServer()->super, false);
    if (*GetParam() != '\0') Conn->SpecificOptions().Add(GetParam());
    Conn->Connect();
    Other = test::ConnectOmni();
    // The table is shared by name: tests run in parallel processes take turns, the lock going with
    // this session.
    Run("SELECT pg_advisory_lock(hashtext('upd_srv_emp fixture'))");
    Run("DROP TABLE IF EXISTS upd_srv_emp");
    Run("CREATE TABLE upd_srv_emp (id int PRIMARY KEY, name varchar(20) NOT NULL, ver int DEFAULT 1, "
        "grp int)");
    Run("INSERT INTO upd_srv_emp VALUES (1, 'a', 1, 7), (2, 'b', 1, 7), (3, 'c', 1, 8)");
    Query = MakeOwned<TOmniQuery>(nullptr);
    Query->SetName("UpdQuery");
    Query->SetConnection(Conn.get());
    Query->SQL()->SetText("SELECT id, name, ver, grp FROM upd_srv_emp ORDER BY id");
    Query->SetKeyFields("id");
    Query->StatementSQL(stInsert)->SetText("INSERT INTO upd_srv_emp (id, name) VALUES (:id, :name)");
    Query->StatementSQL(stUpdate)->SetText(
        "UPDATE upd_srv_emp SET id = :id, name = :name, ver = ver + 1 WHERE id = :OLD_id");
    Query->StatementSQL(stDelete)->SetText("DELETE FROM upd_srv_emp WHERE id = :OLD_id");
    Query->StatementSQL(stRefresh)->SetText("WHERE id = :OLD_id");
  }
  void TearDown() override {
    if (Query != nullptr) Query->Close();
    if (Conn != nullptr) Run("DROP TABLE IF EXISTS upd_srv_emp");
  }

  void Run(const char* sql, TOmniConnection* on = nullptr) {
    auto statement = MakeOwned<TOmniQuery>(nullptr);
    statement->SetConnection(on != nullptr ? on : Conn.get());
    statement->SQL()->SetText(sql);
    statement->Execute();
  }
  // The table as the second session sees it, one "id name ver" text per row.
  std::vector<std::string> ServerRows() {
    auto query = MakeOwned<TOmniQuery>(nullptr);
    query->SetConnection(Other.get());
    query->SQL()->SetText("SELECT id, name, ver FROM upd_srv_emp ORDER BY id");
    query->Open();
    std::vector<std::string> rows;
    for (; !query->Eof(); query->Next())
      rows.push_back(query->Fields()->Fields(0)->AsString() + " " + query->Fields()->Fields(1)->AsString() +
                     " " + query->Fields()->Fields(2)->AsString());
    return rows;
  }
  void Rename(const char* name) {
    Query->Edit();
    Query->FieldByName("name")->SetAsString(name);
    Query->Post();
  }

  TOwned<TOmniConnection> Conn;
  TOwned<TOmniConnection> Other;
  TOwned<TOmniQuery> Query;
};

INSTANTIATE_TEST_SUITE_P(Protocols, PgUpdaterServer, ::testing::Values("", "ProtocolVersion=pv30"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return *info.param == '\0' ? std::string("Auto") : std::string("Extended");
                         });

TEST_P(PgUpdaterServer, EditsInsertsAndDeletesReachTheServerWithOldKeyValues) {
  Query->Open();
  // The key itself changes: the statement finds the row by its old value.
  Query->Edit();
  Query->FieldByName("id")->SetAsInteger(10);
  Query->FieldByName("name")->SetAsString("z");
  Query->Post();
  EXPECT_EQ(Query->AffectedRowCount(), 1);
  Query->Append();
  Query->FieldByName("id")->SetAsInteger(4);
  Query->FieldByName("name")->SetAsString("d");
  Query->Post();
  ASSERT_TRUE(Query->Locate("id", 2, {}));
  Query->Delete();
  EXPECT_EQ(ServerRows(), (std::vector<std::string>{"3 c 1", "4 d 1", "10 z 2"}));
  EXPECT_EQ(Query->RecordCount(), 3);
}

TEST_P(PgUpdaterServer, StrictUpdateRefusesStatementsTouchingOtherThanOneRow) {
  // A statement that finds no row (another session deleted it) and one that touches two.
  Query->StatementSQL(stUpdate)->SetText("UPDATE upd_srv_emp SET name = :name WHERE grp = :grp");
  Query->Open();
  Run("DELETE FROM upd_srv_emp WHERE id = 3", Other.get());
  ASSERT_TRUE(Query->Locate("id", 3, {}));
  Query->Edit();
  Query->FieldByName("name")->SetAsString("gone");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Post(); }),
            "UpdQuery: Update failed. Found 0 records");
  EXPECT_EQ(Query->State(), dsEdit);
  EXPECT_EQ(Query->FieldByName("name")->AsString(), "gone");
  Query->Cancel();

  Query->First();
  Query->Edit();
  Query->FieldByName("name")->SetAsString("two");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Post(); }),
            "UpdQuery: Update failed. Found 2 records");
  EXPECT_EQ(Query->State(), dsEdit);
  Query->Cancel();

  // Without StrictUpdate the count is reported and the post stands.
  Query->Options()->SetStrictUpdate(false);
  Rename("two");
  EXPECT_EQ(Query->AffectedRowCount(), 2);
  EXPECT_EQ(ServerRows(), (std::vector<std::string>{"1 two 1", "2 two 1"}));
}

TEST_P(PgUpdaterServer, APessimisticLockHoldsTheRowAgainstASecondSession) {
  Query->SetLockMode(lmPessimistic);
  // The lock reads the row again and compares it with the record: the update keeps the version.
  Query->StatementSQL(stLock)->SetText("FOR UPDATE");
  Query->StatementSQL(stUpdate)->SetText("UPDATE upd_srv_emp SET name = :name WHERE id = :OLD_id");
  Query->Open();
  Query->Edit();
  EXPECT_EQ(Query->FieldByName("name")->AsString(), "a");
  auto tryLock = [&] {
    return RaisedMessage<Exception>(
        [&] { Run("SELECT id FROM upd_srv_emp WHERE id = 1 FOR UPDATE NOWAIT", Other.get()); });
  };
  EXPECT_NE(tryLock(), "<none>");
  // Another row is free.
  EXPECT_EQ(RaisedMessage<Exception>(
                [&] { Run("SELECT id FROM upd_srv_emp WHERE id = 2 FOR UPDATE NOWAIT", Other.get()); }),
            "<none>");
  Query->FieldByName("name")->SetAsString("locked");
  Query->Post();
  // The post ended the lock's transaction: the change is there and the row is free.
  EXPECT_EQ(tryLock(), "<none>");
  EXPECT_EQ(ServerRows()[0], "1 locked 1");

  // Cancel releases the lock as well.
  Query->Edit();
  EXPECT_NE(tryLock(), "<none>");
  Query->Cancel();
  EXPECT_EQ(tryLock(), "<none>");

  // A row the second session changed meanwhile is refused at the lock.
  Run("UPDATE upd_srv_emp SET name = 'theirs' WHERE id = 1", Other.get());
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Edit(); }),
            "UpdQuery: Record was changed by another user");
  EXPECT_EQ(Query->State(), dsBrowse);
  EXPECT_EQ(tryLock(), "<none>");
}

TEST_P(PgUpdaterServer, APostTheServerRefusesKeepsTheEditAndTheSessionUsable) {
  // The version stays as read, so the locks' comparison holds after each post.
  Query->StatementSQL(stUpdate)->SetText("UPDATE upd_srv_emp SET id = :id, name = :name WHERE id = :OLD_id");
  for (TLockMode mode : {lmNone, lmPessimistic, lmOptimistic}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Query->Close();
    Query->SetLockMode(mode);
    Query->StatementSQL(stLock)->SetText("FOR UPDATE");
    Query->Open();
    Query->Edit();
    Query->FieldByName("id")->SetAsInteger(2);
    Query->FieldByName("name")->SetAsString("dup");
    const std::string message = RaisedMessage<Exception>([&] { Query->Post(); });
    EXPECT_NE(message.find("duplicate key"), std::string::npos) << message;
    EXPECT_EQ(Query->State(), dsEdit);
    EXPECT_EQ(Query->FieldByName("id")->AsInteger(), 2);
    EXPECT_EQ(Query->FieldByName("name")->AsString(), "dup");
    EXPECT_FALSE(Query->GetUsedUpdateTransaction()->Active());
    // The user mends the value and posts again on the same session.
    Query->FieldByName("id")->SetAsInteger(1);
    Query->Post();
    EXPECT_EQ(ServerRows()[0].substr(0, 5), "1 dup");
    Rename("a");
  }
  // An insert the server refuses stays in insert state with its values.
  Query->Append();
  Query->FieldByName("id")->SetAsInteger(3);
  Query->FieldByName("name")->SetAsString("again");
  EXPECT_NE(RaisedMessage<Exception>([&] { Query->Post(); }).find("duplicate key"), std::string::npos);
  EXPECT_EQ(Query->State(), dsInsert);
  EXPECT_EQ(Query->FieldByName("name")->AsString(), "again");
  Query->FieldByName("id")->SetAsInteger(9);
  Query->Post();
  EXPECT_EQ(ServerRows().back(), "9 again 1");
}

TEST_P(PgUpdaterServer, AnExplicitLockInsideTheUsersTransactionIsASavepoint) {
  Query->StatementSQL(stLock)->SetText("SELECT id FROM upd_srv_emp WHERE id = :OLD_id FOR UPDATE");
  Query->Open();
  TDATransaction* tr = Query->GetUsedUpdateTransaction();
  tr->StartTransaction();
  Run("INSERT INTO upd_srv_emp (id, name) VALUES (5, 'mine')");
  Query->Lock();
  EXPECT_NE(RaisedMessage<Exception>(
                [&] { Run("SELECT id FROM upd_srv_emp WHERE id = 1 FOR UPDATE NOWAIT", Other.get()); }),
            "<none>");
  Query->UnLock();
  // Unlocking went back to the savepoint: the user's own work stays in the transaction.
  EXPECT_TRUE(tr->Active());
  tr->Commit();
  EXPECT_EQ(ServerRows().back(), "5 mine 1");
}

TEST_P(PgUpdaterServer, ValuesTheServerReturnsComeBackIntoTheRecord) {
  // RETURNING into output parameters is the provider's; a refresh after the post reads them back.
  Query->SetRefreshOptions(TRefreshOptions{roAfterUpdate, roAfterInsert});
  Query->Open();
  Rename("z");
  EXPECT_EQ(Query->FieldByName("ver")->AsInteger(), 2);
  Query->Append();
  Query->FieldByName("id")->SetAsInteger(6);
  Query->FieldByName("name")->SetAsString("new");
  Query->Post();
  // The server's defaults are in the record now.
  EXPECT_EQ(Query->FieldByName("ver")->AsInteger(), 1);
  EXPECT_TRUE(Query->FieldByName("grp")->IsNull());
  EXPECT_EQ(Query->State(), dsBrowse);
}

}  // namespace
}  // namespace halvoy
