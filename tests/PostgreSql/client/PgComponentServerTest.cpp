// The connection component and the query dataset over the provider "PostgreSQL" against the test
// bed's server: connecting, a session killed from a second session, transactions, server
// master/detail, macros and FilterSQL, and block fetching.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Common/components/DACursorField.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DATransaction.h"
#include "Common/server/DalRecordSet.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "Common/universal/OmniParams.h"
#include "Common/universal/OmniTransaction.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "PostgreSql/protocol/PgError.h"
#include "PostgreSql/services/PgServices.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgHangGuard.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::ConnectOmni;

Integer ScalarInt(TOmniConnection* connection, const String& sql) {
  auto query = MakeOwned<TOmniQuery>(nullptr);
  query->SetConnection(connection);
  query->SQL()->SetText(sql);
  query->Open();
  return query->Fields()->Fields(0)->AsInteger();
}

// Ends the server session of victim from a second session and waits until the server has let it go.
void KillSession(TOmniConnection* victim) {
  const Integer pid = ScalarInt(victim, "SELECT pg_backend_pid()");
  auto killer = ConnectOmni();
  const String pidText = std::to_string(pid);
  EXPECT_EQ(ScalarInt(killer.get(), "SELECT pg_terminate_backend(" + pidText + ", 5000)::int"), 1);
}

// What the lost-connection handler heard, and what it answers.
struct TLostLog {
  std::vector<TConnLostCause> causes;
  TRetryMode answer = rmReconnectExecute;
  void Lost(TObject*, TComponent*, TConnLostCause cause, TRetryMode& mode) {
    causes.push_back(cause);
    mode = answer;
  }
};

TOwned<TOmniQuery> NewQuery(TOmniConnection* connection, const String& sql) {
  auto query = MakeOwned<TOmniQuery>(nullptr);
  query->SetConnection(connection);
  query->SQL()->SetText(sql);
  return query;
}

class PgComponentServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::TestPgServer() == nullptr) return;
    connection_ = ConnectOmni();
  }
  TOwned<TOmniConnection> connection_;
};

TEST_F(PgComponentServer, ConnectsDisconnectsAndRefusesABadPassword) {
  HALVOY_REQUIRE_PG();
  EXPECT_TRUE(connection_->Connected());
  connection_->Disconnect();
  EXPECT_FALSE(connection_->Connected());
  connection_->Connect();
  EXPECT_EQ(ScalarInt(connection_.get(), "SELECT 41 + 1"), 42);

  // A property set while connected disconnects first; a wrong password leaves the component
  // disconnected and usable.
  connection_->SetPassword("not the password");
  EXPECT_FALSE(connection_->Connected());
  const std::string message = test::RaisedMessage<Exception>([&] { connection_->Connect(); });
  EXPECT_NE(message.find("password authentication failed"), std::string::npos) << message;
  EXPECT_FALSE(connection_->Connected());
  connection_->SetPassword(test::TestPgServer()->super.password);
  connection_->Connect();
  EXPECT_TRUE(connection_->Connected());
}

TEST_F(PgComponentServer, AKilledSessionReconnectsAndOpenQueriesKeepTheirRows) {
  HALVOY_REQUIRE_PG();
  connection_->Options()->SetLocalFailover(true);
  TLostLog log;
  connection_->OnConnectionLost = MakeMethod<&TLostLog::Lost>(&log);

  auto open = NewQuery(connection_.get(), "SELECT g AS id FROM generate_series(1, 40) g ORDER BY g");
  open->SetFetchAll(true);
  open->Open();
  open->MoveBy(16);
  ASSERT_EQ(open->FieldByName("ID")->AsInteger(), 17);
  const Integer before = ScalarInt(connection_.get(), "SELECT pg_backend_pid()");

  KillSession(connection_.get());
  // The next statement finds the session gone, reconnects and runs again.
  auto next = NewQuery(connection_.get(), "SELECT pg_backend_pid() AS pid");
  next->Open();
  EXPECT_NE(next->FieldByName("PID")->AsInteger(), before);
  EXPECT_EQ(log.causes, std::vector<TConnLostCause>{clOpen});
  EXPECT_TRUE(connection_->Connected());

  // The query opened before the loss stays open at its record with every row.
  ASSERT_TRUE(open->Active());
  EXPECT_EQ(open->FieldByName("ID")->AsInteger(), 17);
  EXPECT_EQ(open->RecordCount(), 40);
  open->Last();
  EXPECT_EQ(open->FieldByName("ID")->AsInteger(), 40);

  // A plain statement run again after the loss, when the handler asks for it.
  KillSession(connection_.get());
  auto exec = NewQuery(connection_.get(), "CREATE TEMP TABLE after_loss (id int)");
  exec->Execute();
  EXPECT_EQ(log.causes, (std::vector<TConnLostCause>{clOpen, clExecute}));
  EXPECT_EQ(ScalarInt(connection_.get(), "SELECT count(*) FROM after_loss"), 0);
}

TEST_F(PgComponentServer, WithoutLocalFailoverTheErrorRisesAndTheNextStatementRuns) {
  HALVOY_REQUIRE_PG();
  KillSession(connection_.get());
  auto query = NewQuery(connection_.get(), "SELECT 1 AS one");
  EXPECT_NE(test::RaisedMessage<Exception>([&] { query->Open(); }), "");
  EXPECT_FALSE(query->Active());
  // The server connection reconnected once; the operation was not repeated.
  query->Open();
  EXPECT_EQ(query->FieldByName("ONE")->AsInteger(), 1);
}

TEST_F(PgComponentServer, TransactionsCommitRollBackAndKeepSavepoints) {
  HALVOY_REQUIRE_PG();
  auto exec = NewQuery(connection_.get(), "CREATE TEMP TABLE tx (id int)");
  exec->Execute();
  auto count = [&] { return ScalarInt(connection_.get(), "SELECT count(*) FROM tx"); };
  auto insert = [&](Integer id) {
    exec->SQL()->SetText("INSERT INTO tx VALUES (" + std::to_string(id) + ")");
    exec->Execute();
  };

  connection_->StartTransaction();
  EXPECT_TRUE(connection_->InTransaction());
  insert(1);
  connection_->Commit();
  EXPECT_FALSE(connection_->InTransaction());
  EXPECT_EQ(count(), 1);

  connection_->StartTransaction();
  insert(2);
  connection_->Rollback();
  EXPECT_EQ(count(), 1);

  connection_->StartTransaction();
  insert(3);
  connection_->Savepoint("sp1");
  insert(4);
  connection_->RollbackToSavepoint("sp1");
  connection_->Savepoint("sp2");
  insert(5);
  connection_->ReleaseSavepoint("sp2");
  // The server has no retaining forms: they are refused and the transaction goes on.
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { connection_->CommitRetaining(); }),
            "Operation is not supported by the database");
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { connection_->RollbackRetaining(); }),
            "Operation is not supported by the database");
  EXPECT_TRUE(connection_->InTransaction());
  connection_->Commit();
  EXPECT_EQ(ScalarInt(connection_.get(), "SELECT coalesce(sum(id), 0)::int FROM tx"), 1 + 3 + 5);

  // A statement error inside a transaction: the rollback leaves the connection usable.
  connection_->StartTransaction();
  exec->SQL()->SetText("INSERT INTO tx VALUES ('x')");
  EXPECT_NE(test::RaisedMessage<Exception>([&] { exec->Execute(); }), "");
  connection_->Rollback();
  EXPECT_EQ(count(), 3);
}

// A commit after a failed statement kept nothing: the connection's Commit and a transaction
// component's raise, and neither is left in a transaction.
TEST_F(PgComponentServer, ACommitThatTheServerRolledBackRaises) {
  HALVOY_REQUIRE_PG();
  auto exec = NewQuery(connection_.get(), "CREATE TEMP TABLE tx (id int)");
  exec->Execute();
  auto failInTransaction = [&] {
    exec->SQL()->SetText("INSERT INTO tx VALUES (1)");
    exec->Execute();
    exec->SQL()->SetText("INSERT INTO tx VALUES ('x')");
    EXPECT_NE(test::RaisedMessage<Exception>([&] { exec->Execute(); }), "");
  };
  connection_->StartTransaction();
  failInTransaction();
  EXPECT_EQ(test::RaisedMessage<EPgError>([&] { connection_->Commit(); }), SPgCommitRolledBack);
  EXPECT_FALSE(connection_->InTransaction());

  auto transaction = MakeOwned<TOmniTransaction>(nullptr);
  transaction->SetDefaultConnection(connection_.get());
  exec->SetTransaction(transaction.get());
  transaction->StartTransaction();
  failInTransaction();
  EXPECT_EQ(test::RaisedMessage<EPgError>([&] { transaction->Commit(); }), SPgCommitRolledBack);
  EXPECT_FALSE(transaction->Active());
  EXPECT_FALSE(connection_->InTransaction());
  EXPECT_EQ(ScalarInt(connection_.get(), "SELECT count(*) FROM tx"), 0);
  transaction->StartTransaction();
  exec->SQL()->SetText("INSERT INTO tx VALUES (2)");
  exec->Execute();
  transaction->Commit();
  EXPECT_EQ(ScalarInt(connection_.get(), "SELECT coalesce(sum(id), 0)::int FROM tx"), 2);
}

TEST_F(PgComponentServer, ADetailQueryFollowsItsMastersKey) {
  HALVOY_REQUIRE_PG();
  auto exec = NewQuery(connection_.get(),
                       "CREATE TEMP TABLE dept (deptno int PRIMARY KEY, dname text);"
                       "CREATE TEMP TABLE emp (empno int PRIMARY KEY, deptno int, ename text);"
                       "INSERT INTO dept VALUES (10, 'A'), (20, 'B'), (30, 'C');"
                       "INSERT INTO emp VALUES (1, 10, 'x'), (2, 10, 'y'), (3, 20, 'z')");
  exec->Execute();

  // The detail follows its master by a statement per master record, or filters its own rows
  // read once (LocalMasterDetail).
  for (const bool local : {false, true}) {
    SCOPED_TRACE(local ? "local" : "server");
    auto master = NewQuery(connection_.get(), "SELECT deptno, dname FROM dept ORDER BY deptno");
    auto source = MakeOwned<TDataSource>(nullptr);
    source->SetDataSet(master.get());
    auto detail = NewQuery(connection_.get(), "SELECT empno, deptno, ename FROM emp ORDER BY empno");
    detail->Options()->SetLocalMasterDetail(local);
    detail->SetMasterFields("DEPTNO");
    detail->SetDetailFields("DEPTNO");
    detail->SetMasterSource(source.get());
    master->Open();
    detail->Open();
    EXPECT_EQ(detail->GetFinalSQL().find("WHERE") != String::npos, !local) << detail->GetFinalSQL();
    auto names = [&] {
      std::string text;
      for (detail->First(); !detail->Eof(); detail->Next()) text += detail->FieldByName("ENAME")->AsString();
      return text;
    };
    EXPECT_EQ(names(), "xy");
    master->Next();
    EXPECT_EQ(names(), "z");
    master->Next();
    EXPECT_EQ(names(), "");
    EXPECT_TRUE(detail->Active());
    detail->Close();
    detail->SetMasterSource(nullptr);
  }
}

TEST_F(PgComponentServer, MacrosAndFilterSQLMakeAStatementTheServerRuns) {
  HALVOY_REQUIRE_PG();
  auto query = NewQuery(connection_.get(),
                        "SELECT g AS id FROM generate_series(1, &top) g WHERE g % 2 = 0 ORDER BY &order");
  query->Macros()->MacroByName("top")->SetValue("10");
  query->Macros()->MacroByName("order")->SetValue("g DESC");
  query->SetFilterSQL("g > 4");
  const String final = query->GetFinalSQL();
  EXPECT_NE(final.find("generate_series(1, 10)"), String::npos) << final;
  EXPECT_NE(final.find("g > 4"), String::npos) << final;
  query->Open();
  std::string ids;
  for (; !query->Eof(); query->Next()) ids += query->FieldByName("ID")->AsString() + " ";
  EXPECT_EQ(ids, "10 8 6 ");

  // A new FilterSQL on the open dataset reopens it with the new condition only.
  query->SetFilterSQL("g < 5");
  ASSERT_TRUE(query->Active());
  ids.clear();
  for (; !query->Eof(); query->Next()) ids += query->FieldByName("ID")->AsString() + " ";
  EXPECT_EQ(ids, "4 2 ");
}

TEST_F(PgComponentServer, AnOmniQueryFetchesInBlocksOfFetchRows) {
  HALVOY_REQUIRE_PG();
  auto query = NewQuery(connection_.get(), "SELECT g AS id FROM generate_series(1, 60) g ORDER BY g");
  // As the program opens its queries; the provider's option fetches everything unless told.
  query->SpecificOptions().SetValue("FetchAll", "False");
  query->SetFetchRows(25);
  std::vector<Integer> fetched;  // rows held after each block
  struct TCounter {
    std::vector<Integer>* fetched;
    void After(TCustomDADataSet* dataSet) { fetched->push_back(dataSet->RecordSet()->GetRecordCount()); }
  } counter{&fetched};
  query->AfterFetch = MakeMethod<&TCounter::After>(&counter);
  query->Open();
  EXPECT_FALSE(query->GetFetchAll());
  EXPECT_EQ(query->RecordCount(), 25);
  Integer rows = 0;
  Integer sum = 0;
  for (; !query->Eof(); query->Next()) {
    ++rows;
    sum += query->FieldByName("ID")->AsInteger();
  }
  EXPECT_EQ(rows, 60);
  EXPECT_EQ(sum, 60 * 61 / 2);
  EXPECT_EQ(query->RecordCount(), 60);
  EXPECT_EQ(fetched, (std::vector<Integer>{25, 50, 60}));
}

// A call whose two output parameters are ref cursors: the query shows the first cursor's rows, and
// the move to the next result set the second's.
TEST_F(PgComponentServer, OpenNextMovesToTheNextRefCursor) {
  HALVOY_REQUIRE_PG();
  // Made inside the transaction the cursors need, so no other test sees the function.
  connection_->StartTransaction();
  auto make = NewQuery(connection_.get(),
                       "CREATE FUNCTION halvoy_two(OUT a refcursor, OUT b refcursor) AS $$BEGIN "
                       "OPEN a FOR SELECT g AS id FROM generate_series(1, 30) g; "
                       "OPEN b FOR SELECT 'x'::text AS s UNION ALL SELECT 'y'; END$$ LANGUAGE plpgsql");
  make->Execute();
  auto query = NewQuery(connection_.get(), "SELECT * FROM halvoy_two()");
  query->SetParamCheck(false);
  query->Params()->CreateParam(ftCursor, "a", ptOutput);
  query->Params()->CreateParam(ftCursor, "b", ptOutput);
  query->SpecificOptions().SetValue("FetchAll", "False");
  query->SetFetchRows(25);
  query->Open();
  EXPECT_EQ(query->RecordCount(), 25);
  Integer sum = 0;
  for (; !query->Eof(); query->Next()) sum += query->FieldByName("ID")->AsInteger();
  EXPECT_EQ(sum, 30 * 31 / 2);
  auto* service = dynamic_cast<TCustomPgDataSetService*>(query->DataSetService());
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(service->OpenNext());
  std::string texts;
  for (; !query->Eof(); query->Next()) texts += query->FieldByName("S")->AsString();
  EXPECT_EQ(texts, "xy");
  EXPECT_FALSE(service->OpenNext());
  query->Close();
  connection_->Rollback();
  EXPECT_EQ(ScalarInt(connection_.get(), "SELECT count(*)::int FROM pg_proc WHERE proname = 'halvoy_two'"),
            0);
}

// A query in blocks of 25 with 30 of its 100 rows read, through the provider's default: its
// portal lives on a spare session.
// The mark a test's partly read query carries. It names the test: ctest runs tests side by side
// against one server, and a shared mark would let one test end another's session.
String MidFetchMark() {
  return String("halvoy_mid_fetch_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

TOwned<TOmniQuery> PartlyRead(TOmniConnection* connection) {
  auto query = NewQuery(connection,
                        "SELECT g AS id, 'row ' || g AS txt FROM generate_series(1, 100) g "
                        "ORDER BY g /* " +
                            MidFetchMark() + " */");
  query->SpecificOptions().SetValue("FetchAll", "False");
  query->SetFetchRows(25);
  query->Open();
  query->MoveBy(29);
  EXPECT_EQ(query->FieldByName("ID")->AsInteger(), 30);
  EXPECT_EQ(query->RecordCount(), 50);
  return query;
}

// Ends the session the query reads its rows from, from a session of its own. Found by its process
// id: its last statement may be the BEGIN that made its portal's transaction a block.
void KillReaderOf(TOmniQuery& query) {
  const Integer pid = test::ReaderProcessId(query);
  auto killer = ConnectOmni();
  EXPECT_EQ(ScalarInt(killer.get(),
                      "SELECT count(pg_terminate_backend(pid, 5000))::int FROM pg_stat_activity "
                      "WHERE pid = " +
                          IntToStr(pid)),
            1);
}

TEST_F(PgComponentServer, APartlyReadQuerySurvivesALostConnection) {
  HALVOY_REQUIRE_PG();
  connection_->Options()->SetLocalFailover(true);
  TLostLog log;
  connection_->OnConnectionLost = MakeMethod<&TLostLog::Lost>(&log);
  auto query = PartlyRead(connection_.get());
  KillSession(connection_.get());
  // The next statement reconnects and runs again.
  EXPECT_EQ(ScalarInt(connection_.get(), "SELECT 5"), 5);
  EXPECT_EQ(log.causes, std::vector<TConnLostCause>{clOpen});
  // The partly read query stands at its record and reads on to the end: nothing lost, nothing twice.
  ASSERT_TRUE(query->Active());
  EXPECT_EQ(query->FieldByName("ID")->AsInteger(), 30);
  Integer rows = 30;
  Integer sum = 30 * 31 / 2;
  for (query->Next(); !query->Eof(); query->Next()) {
    ++rows;
    sum += query->FieldByName("ID")->AsInteger();
    EXPECT_EQ(query->FieldByName("TXT")->AsString(), "row " + std::to_string(rows));
  }
  EXPECT_EQ(rows, 100);
  EXPECT_EQ(sum, 100 * 101 / 2);
  EXPECT_EQ(query->RecordCount(), 100);
}

TEST_F(PgComponentServer, ASessionEndedMidFetchGivesItsTextAndTheNextQueryRuns) {
  HALVOY_REQUIRE_PG();
  auto query = PartlyRead(connection_.get());
  // The session the rows come from goes away between blocks.
  KillReaderOf(*query);
  const std::string message = test::RaisedMessage<Exception>([&] {
    for (; !query->Eof(); query->Next()) {
    }
  });
  EXPECT_TRUE(message.find("terminat") != std::string::npos || message.find("closed") != std::string::npos ||
              message.find("reset") != std::string::npos)
      << message;
  EXPECT_LT(query->RecordCount(), 100);
  query->Close();
  EXPECT_EQ(ScalarInt(connection_.get(), "SELECT 6"), 6);
  query->Open();
  EXPECT_EQ(query->RecordCount(), 25);
}

// Reads the query from its current record to the end: each row's id must be the next one, and
// its text must match; the number of rows read, the current one included.
Integer ReadOnToTheEnd(TOmniQuery* query) {
  Integer expected = query->FieldByName("ID")->AsInteger();
  Integer rows = 0;
  for (; !query->Eof(); query->Next()) {
    EXPECT_EQ(query->FieldByName("ID")->AsInteger(), expected);
    EXPECT_EQ(query->FieldByName("TXT")->AsString(), "row " + std::to_string(expected));
    ++expected;
    ++rows;
  }
  return rows;
}

// Kills the session a partly read query reads from: reading on raises the server's text, the
// connection, not reconnected, disconnects and closes the query, and the query opens again whole.
void ExpectTheKillRaisedAndReopen(TOmniConnection* connection, TOmniQuery* query) {
  KillReaderOf(*query);
  const std::string message = test::RaisedMessage<Exception>([&] { ReadOnToTheEnd(query); });
  EXPECT_NE(message.find("terminating connection due to administrator command"), std::string::npos)
      << message;
  EXPECT_FALSE(connection->Connected());
  EXPECT_FALSE(query->Active());
  query->Open();
  EXPECT_EQ(ReadOnToTheEnd(query), 100);
}

TEST_F(PgComponentServer, AQueryWhoseSessionWasKilledMidFetchReadsOnAtItsRecord) {
  HALVOY_REQUIRE_PG();
  connection_->Options()->SetLocalFailover(true);
  TLostLog log;
  connection_->OnConnectionLost = MakeMethod<&TLostLog::Lost>(&log);
  auto query = PartlyRead(connection_.get());
  KillReaderOf(*query);
  // The next block finds its session gone: the statement runs again on a new one, the 50 rows
  // already held are passed over, and reading goes on from row 51.
  EXPECT_EQ(ReadOnToTheEnd(query.get()), 71);
  EXPECT_EQ(log.causes, std::vector<TConnLostCause>{clRefresh});
  EXPECT_EQ(query->RecordCount(), 100);
  query->First();
  EXPECT_EQ(ReadOnToTheEnd(query.get()), 100);
  EXPECT_TRUE(connection_->Connected());
  EXPECT_EQ(ScalarInt(connection_.get(), "SELECT 7"), 7);

  // A handler that answers rmRaise gets the server's text, and the query reopens whole.
  log.causes.clear();
  log.answer = rmRaise;
  query->Close();
  query->Open();
  query->MoveBy(29);
  ExpectTheKillRaisedAndReopen(connection_.get(), query.get());
  EXPECT_EQ(log.causes, std::vector<TConnLostCause>{clRefresh});
}

// The same on the connection's own session, killed while the reader thread is still reading the
// reply (it pauses half way, long enough for a slow test to reach the kill first): the kill is met after the
// rows read ahead, the statement runs again on a new session and reading goes on at its record.
TEST_F(PgComponentServer, AKilledSessionMidReadAheadReadsOnAtItsRecord) {
  HALVOY_REQUIRE_PG();
  test::THangGuard guard("a kill mid read-ahead", std::chrono::seconds(180));
  connection_->Options()->SetLocalFailover(true);
  connection_->SpecificOptions().SetValue("MultipleConnections", "False");
  TLostLog log;
  connection_->OnConnectionLost = MakeMethod<&TLostLog::Lost>(&log);
  constexpr Integer kRows = 100000;
  auto query = NewQuery(connection_.get(),
                        "SELECT g AS id, 'row ' || g AS txt, repeat('x', 200) AS pad, "
                        "CASE WHEN g = 50000 THEN pg_sleep(3)::text END AS pause "
                        "FROM generate_series(1, 100000) g /* " +
                            MidFetchMark() + " */");
  query->SpecificOptions().SetValue("FetchAll", "False");
  query->SetFetchRows(25);
  query->Open();
  query->MoveBy(29);
  ASSERT_EQ(query->FieldByName("ID")->AsInteger(), 30);
  KillReaderOf(*query);
  EXPECT_EQ(ReadOnToTheEnd(query.get()), kRows - 29);
  EXPECT_EQ(log.causes, std::vector<TConnLostCause>{clRefresh});
  EXPECT_EQ(query->RecordCount(), kRows);
  EXPECT_EQ(ScalarInt(connection_.get(), "SELECT 8"), 8);
}

TEST_F(PgComponentServer, InsideATransactionAKilledSessionMidFetchRaisesAndNothingRunsAgain) {
  HALVOY_REQUIRE_PG();
  connection_->Options()->SetLocalFailover(true);
  TLostLog log;
  connection_->OnConnectionLost = MakeMethod<&TLostLog::Lost>(&log);
  connection_->StartTransaction();
  // In a transaction the rows come from the connection's own session.
  auto query = PartlyRead(connection_.get());
  ExpectTheKillRaisedAndReopen(connection_.get(), query.get());
  EXPECT_TRUE(log.causes.empty());
  EXPECT_FALSE(connection_->InTransaction());
}

TEST_F(PgComponentServer, AStatementErrorClosesTheQueryAndKeepsTheConnection) {
  HALVOY_REQUIRE_PG();
  for (const bool fetchAll : {true, false}) {
    SCOPED_TRACE(fetchAll ? "all at once" : "blocks");
    auto query = NewQuery(connection_.get(), "SELECT 10 / (g - 40) AS q FROM generate_series(1, 100) g");
    query->SpecificOptions().SetValue("FetchAll", fetchAll ? "True" : "False");
    query->SetFetchRows(25);
    // The error comes with the second block when blocks are read.
    const std::string message = test::RaisedMessage<Exception>([&] {
      query->Open();
      for (; !query->Eof(); query->Next()) {
      }
    });
    EXPECT_EQ(message, "division by zero");
    if (fetchAll) {
      EXPECT_FALSE(query->Active());
    }
    EXPECT_TRUE(connection_->Connected());
    EXPECT_EQ(ScalarInt(connection_.get(), "SELECT 7"), 7);
  }
}

// A refcursor column is a cursor field whose cursor carries the name of the server's cursor.
TEST_F(PgComponentServer, ARefCursorColumnIsACursorFieldNamingTheServersCursor) {
  HALVOY_REQUIRE_PG();
  connection_->StartTransaction();
  NewQuery(connection_.get(), "DECLARE \"Omni Cur\" CURSOR FOR SELECT g FROM generate_series(1, 3) g")
      ->Execute();
  auto query = NewQuery(connection_.get(), "SELECT 'Omni Cur'::refcursor AS c, NULL::refcursor AS n");
  query->Open();
  auto* field = dynamic_cast<TDACursorField*>(query->FieldByName("C"));
  ASSERT_NE(field, nullptr);
  auto* cursor = dynamic_cast<TPgRefCursor*>(field->AsCursor());
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->CursorName(), "Omni Cur");
  EXPECT_TRUE(cursor->CanFetch());
  auto* none = dynamic_cast<TDACursorField*>(query->FieldByName("N"));
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->IsNull());
  EXPECT_EQ(ScalarInt(connection_.get(),
                      "SELECT count(*)::int FROM pg_cursors WHERE name = '" + cursor->CursorName() + "'"),
            1);
  connection_->Commit();
}

// A blob field's whole value (a text memo, bytea, a large object read with its block or when first
// used) reads as a stream over it reads, with and without the line-end conversion.
TEST_F(PgComponentServer, BlobFieldsReadAsTheirStreams) {
  HALVOY_REQUIRE_PG();
  // Large objects live inside a transaction; the table is the session's own.
  connection_->StartTransaction();
  NewQuery(connection_.get(),
           "CREATE TEMP TABLE blobread (id int, memo text, bin bytea, lo oid);"
           "INSERT INTO blobread VALUES (1, E'x\\ny\\r\\nz', E'\\\\x610a62', lo_from_bytea(0, "
           "convert_to(E'p\\nq', 'UTF8'))),"
           "(2, NULL, NULL, NULL), (3, '', '', lo_from_bytea(0, convert_to(repeat(E'l\\n', 5000), 'UTF8')))")
      ->Execute();
  std::string lines;
  for (int i = 0; i < 5000; ++i) lines += "l\n";
  // Each row's values as the server holds them; a memo reads CR LF line ends under the conversion.
  const std::vector<std::vector<std::string>> raw = {
      {"x\ny\r\nz", "a\nb", "p\nq"}, {"", "", ""}, {"", "", lines}};
  const char* const names[] = {"MEMO", "BIN", "LO"};
  for (const bool deferred : {false, true}) {
    for (const bool convertEOL : {false, true}) {
      SCOPED_TRACE(std::string(deferred ? "deferred" : "with the block") + (convertEOL ? ", CR LF" : ""));
      connection_->SetConvertEOL(convertEOL);
      auto query = NewQuery(connection_.get(), "SELECT id, memo, bin, lo FROM blobread ORDER BY id");
      query->SpecificOptions().SetValue("DeferredBlobRead", deferred ? "True" : "False");
      query->Open();
      for (const char* name : names) ASSERT_TRUE(query->FieldByName(name)->IsBlob()) << name;
      for (std::size_t row = 0; !query->Eof(); query->Next(), ++row) {
        for (std::size_t i = 0; i < 3; ++i) {
          SCOPED_TRACE(std::to_string(row) + " " + names[i]);
          TField* field = query->FieldByName(names[i]);
          // The field first: a conversion its read missed would show in the stream's read.
          const TBytes bytes = field->AsBytes();
          const std::string value(bytes.begin(), bytes.end());
          TOwned<TStream> stream(query->CreateBlobStream(field, bmRead));
          std::string streamed(static_cast<std::size_t>(stream->Size()), '\0');
          streamed.resize(static_cast<std::size_t>(
              std::max<Integer>(stream->Read(streamed.data(), static_cast<Integer>(streamed.size())), 0)));
          EXPECT_EQ(value, streamed);
          EXPECT_EQ(value, convertEOL && row == 0 && i == 0 ? "x\r\ny\r\nz" : raw[row][i]);
        }
      }
    }
  }
  connection_->SetConvertEOL(false);
  connection_->Rollback();
}

}  // namespace
}  // namespace halvoy
