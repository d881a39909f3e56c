// PostgreSQL transactions against the test bed's server: levels, read-only, savepoints, and the
// flags when a statement fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLTransaction.h"
#include "platform/db/DbConsts.h"
#include "platform/db/Fields.h"
#include "tests/PostgreSql/PgScript.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::NewSuperConnection;

// Needs no server: the text is compared whole, so the order of the clauses, the separator after
// BEGIN and the READ ONLY suffix with no comma before it are all pinned.
TEST(PgSQLTransaction, BeginTextNamesTheLevel) {
  struct Case {
    TDalIsolationLevel level;
    bool readOnly;
    const char* text;
  };
  // ilIsolated and ilSnapshot share one level, SERIALIZABLE; apart from the level, only the
  // readOnly flag changes the text.
  const Case cases[] = {
      {ilReadCommitted, false, "BEGIN; SET TRANSACTION ISOLATION LEVEL READ COMMITTED"},
      {ilReadUnCommitted, false, "BEGIN; SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"},
      {ilRepeatableRead, true, "BEGIN; SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY"},
      {ilIsolated, false, "BEGIN; SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"},
      {ilSnapshot, true, "BEGIN; SET TRANSACTION ISOLATION LEVEL SERIALIZABLE READ ONLY"},
  };
  for (const Case& c : cases) EXPECT_EQ(TPgSQLTransaction::BeginText(c.level, c.readOnly), c.text);
  // A level with no SQL counterpart raises instead of falling back to the server's default level.
  EXPECT_EQ(test::RaisedMessage<EDatabaseError>([] { TPgSQLTransaction::BeginText(ilCustom, false); }),
            SPgUnsupportedIsolationLevel);
}

// The refusals come in the order a caller meets them: no connection added, a connection added but
// not opened, then a commit with nothing started. All are decided without a server.
TEST(PgSQLTransaction, RefusesWithoutAnOpenConnection) {
  auto transaction = MakeOwned<TPgSQLTransaction>();
  EXPECT_EQ(test::RaisedMessage<EDatabaseError>([&] { transaction->StartTransaction(); }),
            SPgNoConnectionsInTransaction);
  auto connection = MakeOwned<TPgSQLConnection>();
  transaction->AddConnection(connection.get());
  EXPECT_EQ(test::RaisedMessage<EDatabaseError>([&] { transaction->StartTransaction(); }),
            SConnectionInTransactionNotActive);
  // Also shows that the two refused starts left the transaction marked as not begun; otherwise
  // Commit would get past this check.
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { transaction->Commit(); }), STransactionNotInProgress);
}

TEST(PgSQLTransaction, LevelsAndReadOnlyReachTheServer) {
  HALVOY_REQUIRE_PG();
  auto connection = NewSuperConnection();
  connection->Connect(String());
  TDalTransaction* transaction = connection->GetInternalTransaction();
  ASSERT_TRUE(Is<TPgSQLTransaction>(transaction));
  struct Case {
    TDalIsolationLevel level;
    bool readOnly;
    const char* isolation;
  };
  // The names are those the server reports, in lower case. ilSnapshot has no name of its own there
  // and comes back as serializable.
  const Case cases[] = {
      {ilReadCommitted, false, "read committed"},
      {ilReadUnCommitted, false, "read uncommitted"},
      {ilRepeatableRead, true, "repeatable read"},
      {ilSnapshot, false, "serializable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isolation);
    // One transaction object serves every round, so both properties are set each time. Without
    // that, the read-only flag of the repeatable read case would carry over into the serializable
    // one.
    transaction->SetProp(prIsolationLevel, Integer{c.level});
    transaction->SetProp(prReadOnly, c.readOnly);
    transaction->StartTransaction();
    EXPECT_TRUE(transaction->GetInTransaction());
    EXPECT_TRUE(connection->GetInTransaction());
    // Asked while the transaction is open: SET TRANSACTION holds for the current transaction only,
    // so after its end the server would report the session's defaults.
    EXPECT_EQ(connection->SelectValue("show transaction_isolation"), c.isolation);
    EXPECT_EQ(connection->SelectValue("show transaction_read_only"), c.readOnly ? "on" : "off");
    if (c.readOnly) {
      // CREATE is refused in a read-only transaction even for a temporary table, whereas an insert
      // into an existing temporary table would pass. The inner catch checks the SQLSTATE and
      // rethrows, so EXPECT_THROW still sees the exception and its type.
      EXPECT_THROW(
          {
            try {
              connection->ExecuteSimple("create temp table written(i int)");
            } catch (const EPgError& e) {
              EXPECT_EQ(e.ErrorCodeText(), "25006");
              throw;
            }
          },
          EPgError);
      // The refused CREATE has put the block in the failed state, where a Commit would be answered
      // with ROLLBACK and raise. Rollback ends it without an exception.
      transaction->Rollback();
    } else {
      transaction->Commit();
    }
    EXPECT_FALSE(transaction->GetInTransaction());
    EXPECT_FALSE(connection->GetInTransaction());
    // The server's own word: idle, outside a transaction block.
    EXPECT_EQ(connection->TestProtocol()->TransactionStatus(), 'I');
  }
}

TEST(PgSQLTransaction, CommitKeepsRollbackAndSavepointsUndo) {
  HALVOY_REQUIRE_PG();
  auto connection = NewSuperConnection();
  connection->Connect(String());
  // A temporary table belongs to this session alone, so the fixed name cannot clash with another
  // run and nothing has to be dropped afterwards.
  connection->ExecuteSimple("create temp table kept(i int)");
  TDalTransaction* transaction = connection->GetInternalTransaction();

  transaction->StartTransaction();
  connection->ExecuteSimple("insert into kept values (1)");
  transaction->Savepoint("LOCK_A");
  connection->ExecuteSimple("insert into kept values (2)");
  // Undoes row 2 and leaves the transaction open with row 1 still pending, so work can go on under
  // LOCK_B.
  transaction->RollbackToSavepoint("LOCK_A");
  transaction->Savepoint("LOCK_B");
  connection->ExecuteSimple("insert into kept values (3)");
  // Releasing gives up the savepoint but keeps its work: row 3 now stands or falls with the whole
  // transaction. The commit therefore leaves 1 and 3.
  transaction->ReleaseSavepoint("LOCK_B");
  transaction->Commit();
  EXPECT_EQ(connection->SelectValue("select string_agg(i::text, ',' order by i) from kept"), "1,3");

  transaction->StartTransaction();
  connection->ExecuteSimple("insert into kept values (4)");
  transaction->Rollback();
  EXPECT_EQ(connection->SelectValue("select count(*) from kept"), "2");

  // Outside a transaction nothing is sent.
  connection->ClearTap();
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { transaction->Commit(); }), STransactionNotInProgress);
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { transaction->Savepoint("S"); }), STransactionNotInProgress);
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { transaction->Rollback(); }), STransactionNotInProgress);
  // The tap was emptied after the setup, so a COMMIT, SAVEPOINT or ROLLBACK sent before the
  // exception was raised would show up here.
  EXPECT_TRUE(connection->SentQueries().empty());
}

TEST(PgSQLTransaction, AFailingCommitLeavesTheFlags) {
  HALVOY_REQUIRE_PG();
  auto connection = NewSuperConnection();
  connection->Connect(String());
  // "Initially deferred" moves the uniqueness check to the commit. With an immediate check the
  // second insert of 1 would fail by itself and the commit would not be the failing step. The
  // first row is stored before the transaction starts, so it survives the failure.
  connection->ExecuteSimple(
      "create temp table once(i int unique deferrable initially deferred); insert into once values (1)");
  TDalTransaction* transaction = connection->GetInternalTransaction();
  transaction->StartTransaction();
  connection->ExecuteSimple("insert into once values (1)");
  EXPECT_THROW(transaction->Commit(), EPgError);
  // When the server answers the commit with an error, Commit raises and both flags stay set. This
  // differs from a COMMIT answered by ROLLBACK, which clears them.
  EXPECT_TRUE(transaction->GetInTransaction());
  EXPECT_TRUE(connection->GetInTransaction());
  // The session itself goes on.
  EXPECT_EQ(connection->SelectValue("select count(*) from once"), "1");
}

// A COMMIT sent without waiting ends the transaction on this side at once; reading its answer tells
// whether it committed: the server's error at the commit, or the ROLLBACK it answers after a failed
// statement, comes back as the failure.
TEST(PgSQLTransaction, ACommitSentWithoutWaitingTellsItsOutcomeWhenSettled) {
  HALVOY_REQUIRE_PG();
  struct Case {
    const char* insert;
    bool failingStatement;
    const char* failure;  // nullptr: committed; "" any server error
    const char* kept;
  };
  // Three outcomes: 2 is new and commits; a second 1 passes the insert and breaks the deferred
  // constraint at the commit; 3 would be fine, but the failed statement after it makes the server
  // answer ROLLBACK.
  const Case cases[] = {
      {"insert into once values (2)", false, nullptr, "1,2"},
      {"insert into once values (1)", false, "", "1"},
      {"insert into once values (3)", true, SPgCommitRolledBack, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.insert);
    // A new session for each case gives each its own temporary table, holding just row 1 at the
    // start.
    auto connection = NewSuperConnection();
    connection->Connect(String());
    connection->ExecuteSimple(
        "create temp table once(i int unique deferrable initially deferred); insert into once values (1)");
    // The cast is needed to reach CommitWithNext. It has no run-time check;
    // LevelsAndReadOnlyReachTheServer is where the type is asserted.
    auto* transaction = static_cast<TPgSQLTransaction*>(connection->GetInternalTransaction());
    transaction->StartTransaction();
    connection->ExecuteSimple(c.insert);
    // The division by zero fails the block. Its own exception is consumed here, so what is settled
    // later is the outcome of the commit alone.
    if (c.failingStatement) EXPECT_THROW(connection->ExecuteSimple("select 1/0"), EPgError);
    ASSERT_TRUE(transaction->CommitWithNext());
    // The flags drop in all three cases before the answer is read, even where the commit is going
    // to fail.
    EXPECT_FALSE(transaction->GetInTransaction());
    EXPECT_FALSE(connection->GetInTransaction());
    TPgSQLProtocol* protocol = connection->GetProtocol();
    EXPECT_TRUE(protocol->CommitUnread());
    // SettleDeferred hands the failure back as an owned object instead of raising it, and null
    // means committed. A caller that ignores the result would miss a lost transaction.
    const TOwned<EPgError> failure = protocol->SettleDeferred();
    EXPECT_FALSE(protocol->CommitUnread());
    if (c.failure == nullptr) {
      EXPECT_EQ(failure, nullptr);
    } else {
      ASSERT_NE(failure, nullptr);
      if (*c.failure != 0) EXPECT_EQ(failure->Message(), c.failure);
    }
    EXPECT_EQ(connection->TestProtocol()->TransactionStatus(), 'I');
    EXPECT_EQ(connection->SelectValue("select string_agg(i::text, ',' order by i) from once"), c.kept);
  }
}

// The answers of COMMITs sent without waiting are read one after another on one session: each
// tells its own outcome, never the one read before it (a ROLLBACK answer, then a commit).
TEST(PgSQLTransaction, EachCommitSentWithoutWaitingOnOneSessionTellsItsOwnOutcome) {
  HALVOY_REQUIRE_PG();
  auto connection = NewSuperConnection();
  connection->Connect(String());
  connection->ExecuteSimple("create temp table visit(i int)");
  auto* transaction = static_cast<TPgSQLTransaction*>(connection->GetInternalTransaction());
  TPgSQLProtocol* protocol = connection->GetProtocol();
  // Settles straight after sending, so one commit answer is outstanding per call. The checks
  // inside are EXPECT, since an ASSERT returns without a value and could not be used in a lambda
  // that returns one.
  const auto commitWithNext = [&](const char* insert, bool failingStatement) {
    transaction->StartTransaction();
    connection->ExecuteSimple(insert);
    if (failingStatement) EXPECT_THROW(connection->ExecuteSimple("select 1/0"), EPgError);
    EXPECT_TRUE(transaction->CommitWithNext());
    return protocol->SettleDeferred();
  };
  // The rolled-back commit has to come first: if its outcome were remembered, the two good commits
  // after it would report a failure too.
  const TOwned<EPgError> rolledBack = commitWithNext("insert into visit values (1)", true);
  ASSERT_NE(rolledBack, nullptr);
  EXPECT_EQ(rolledBack->Message(), SPgCommitRolledBack);
  EXPECT_EQ(commitWithNext("insert into visit values (2)", false), nullptr);
  EXPECT_EQ(commitWithNext("insert into visit values (3)", false), nullptr);
  EXPECT_EQ(connection->SelectValue("select string_agg(i::text, ',' order by i) from visit"), "2,3");
  // A read that ends an implicit transaction in its first block: the Sync's answer has no command
  // tag, and must not be told by the ROLLBACK read before.
  EXPECT_NE(commitWithNext("insert into visit values (4)", true), nullptr);
  // Armed before the query is executed, as the state checked below belongs to that read.
  ASSERT_TRUE(protocol->ArmImplicitTransaction());
  TOwned<TPgSQLStatement> statement = MakeOwned<TPgSQLStatement>();
  // The block size of 10 exceeds the two rows left in the table (2 and 3), so the first fetch
  // reaches the end of the result and the implicit transaction ends within it.
  statement->FetchSize = 10;
  protocol->ExecuteDescribing(*statement, "select i from visit", kPgKindSelect);
  EXPECT_EQ(protocol->FetchRows(*statement, 10, nullptr, nullptr, nullptr, 0), 2);
  EXPECT_EQ(protocol->ImplicitState(), TPgSQLProtocol::itEnded);
  protocol->ClearImplicitState();
  // Neither the read nor the earlier ROLLBACK leaves a failure behind to be settled.
  EXPECT_EQ(protocol->SettleDeferred(), nullptr);
  EXPECT_EQ(connection->TestProtocol()->TransactionStatus(), 'I');
}

// After a failed statement the server answers COMMIT with ROLLBACK and no error: the commit raises,
// and the transaction has ended, as the flags say; the next one starts afresh.
TEST(PgSQLTransaction, ACommitAnsweredByRollbackRaisesAndEndsTheTransaction) {
  HALVOY_REQUIRE_PG();
  auto connection = NewSuperConnection();
  connection->Connect(String());
  connection->ExecuteSimple("create temp table visit(i int)");
  TDalTransaction* transaction = connection->GetInternalTransaction();
  transaction->StartTransaction();
  connection->ExecuteSimple("insert into visit values (1)");
  // 'x' is not an integer, so the statement fails on the server and the block with it; row 1 is
  // lost along with it.
  EXPECT_THROW(connection->ExecuteSimple("insert into visit values ('x')"), EPgError);
  // The server sends no error here, so the exception is made on the client from the command tag,
  // with the client's own text.
  EXPECT_EQ(test::RaisedMessage<EPgError>([&] { transaction->Commit(); }), SPgCommitRolledBack);
  EXPECT_FALSE(transaction->GetInTransaction());
  EXPECT_FALSE(connection->GetInTransaction());
  EXPECT_EQ(connection->TestProtocol()->TransactionStatus(), 'I');
  EXPECT_EQ(connection->SelectValue("select count(*) from visit"), "0");

  transaction->StartTransaction();
  connection->ExecuteSimple("insert into visit values (2)");
  transaction->Commit();
  EXPECT_EQ(connection->SelectValue("select string_agg(i::text, ',') from visit"), "2");
  // A rollback asked for is no surprise.
  transaction->StartTransaction();
  EXPECT_THROW(connection->ExecuteSimple("select 1/0"), EPgError);
  // The server's answer to this carries the same ROLLBACK tag as a failed commit. It raises
  // nothing because it is the answer to what was sent.
  transaction->Rollback();
  EXPECT_FALSE(transaction->GetInTransaction());
}

// The same through statements: a COMMIT or END sent as a statement's text and answered with
// ROLLBACK raises as the commit asked of the connection does; the transaction has ended.
TEST(PgSQLTransaction, ACommitStatementAnsweredByRollbackRaises) {
  HALVOY_REQUIRE_PG();
  TOwned<TOmniConnection> connection = test::NewOmniConnection(test::TestPgServer()->super);
  auto query = MakeOwned<TOmniQuery>(nullptr);
  query->SetConnection(connection.get());
  // BEGIN, COMMIT and the rest go through as plain statement text, not through a transaction
  // object, so the connection's state has to follow from the statements themselves.
  const auto run = [&](const std::string& sql) {
    query->SQL()->SetText(sql);
    query->Execute();
  };
  // An ordinary table outlives the session, so the process id keeps parallel runs apart. The drop
  // before creation clears a leftover of the same name, and the last line of the test removes the
  // table.
  const std::string table = "visit_" + std::to_string(getpid());
  run("drop table if exists " + table + "; create table " + table + "(i int)");
  for (const char* end : {"COMMIT", "END", "  commit work;", "/* done */ END TRANSACTION", "-- done\ncommit",
                          "/* done /* nested */ here */ Commit"}) {
    SCOPED_TRACE(end);
    run("BEGIN");
    run("insert into " + table + " values (1)");
    EXPECT_THROW(run("insert into " + table + " values ('x')"), Exception);
    EXPECT_EQ(test::RaisedMessage<Exception>([&] { run(end); }), SPgCommitRolledBack);
    // Must hold in every round, as the next one opens with a BEGIN of its own.
    EXPECT_FALSE(connection->InTransaction());
  }
  // A COMMIT that commits, and a ROLLBACK asked for, say nothing.
  run("BEGIN");
  run("insert into " + table + " values (2)");
  run("COMMIT");
  run("BEGIN");
  EXPECT_THROW(run("select 1/0"), Exception);
  run("ROLLBACK");
  query->SQL()->SetText("select string_agg(i::text, ',') as v from " + table);
  query->Open();
  // Row 1 was rolled back in all the rounds above, so 2 is the only value. The column is named v
  // and looked up as V: the field lookup ignores case.
  EXPECT_EQ(query->FieldByName("V")->AsString(), "2");
  query->Close();
  run("drop table " + table);
}

// A start the server refuses after its BEGIN (serializable on a standby) would leave the session in
// a failed transaction block that refuses every later statement: it is rolled back, and the flags
// stay as they were.
TEST(PgSQLTransaction, AStartRefusedAfterItsBeginLeavesNoTransactionBlock) {
  // No server is involved: answers supplies single values by query, replies supplies whole
  // protocol answers, and both are filled before Connect. "select 1" is there for the closing
  // check.
  auto connection = MakeOwned<test::TScriptedConnection>();
  connection->answers = {{"show server_encoding", "UTF8"},
                         {"show integer_datetimes", "on"},
                         {"show bytea_output", "hex"},
                         {"show datestyle", "ISO, MDY"},
                         {"select scale(1::money::numeric)", "2"},
                         {"select 1", "1"}};
  // Serves both as the key of the scripted reply and as the expected query, so it has to match
  // BeginText for ilIsolated to the letter.
  const std::string begin = "BEGIN; SET TRANSACTION ISOLATION LEVEL SERIALIZABLE";
  // BEGIN completes, the SET after it fails, and the session reports 'E', a failed transaction
  // block. Only the ROLLBACK brings it back to idle.
  connection->replies = {
      {begin, test::Complete("BEGIN") +
                  test::ServerError('E', "ERROR", "0A000", "cannot use serializable mode in a hot standby") +
                  test::Ready('E')},
      {"ROLLBACK", test::Complete("ROLLBACK") + test::Ready()}};
  connection->SetServer("standby.clinic");
  connection->Connect(String());
  // Connect sends queries of its own; counting them here lets the comparison below cover only what
  // StartTransaction sent.
  const std::size_t before = connection->queries.size();
  TDalTransaction* transaction = connection->GetInternalTransaction();
  transaction->SetProp(prIsolationLevel, Integer{ilIsolated});
  // The caller gets the server's refusal itself; the ROLLBACK sent to clean up does not replace
  // it.
  EXPECT_EQ(test::RaisedMessage<EPgError>([&] { transaction->StartTransaction(); }),
            "cannot use serializable mode in a hot standby");
  EXPECT_EQ(std::vector<std::string>(connection->queries.begin() + before, connection->queries.end()),
            (std::vector<std::string>{begin, "ROLLBACK"}));
  EXPECT_FALSE(transaction->GetInTransaction());
  EXPECT_FALSE(connection->GetInTransaction());
  EXPECT_EQ(static_cast<test::TTestProtocol*>(connection->GetProtocol())->TransactionStatus(), 'I');
  EXPECT_EQ(connection->SelectValue("select 1"), "1");
}

}  // namespace
}  // namespace halvoy
