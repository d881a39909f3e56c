// The protocol against the test bed's PostgreSQL 15.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "Common/base/Encoding.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/PostgreSql/PgTestProtocol.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::ConnectAs;
using test::ConnectSuper;
using test::Scalar;
using test::TTestProtocol;
using test::WaitUntilSleeping;

// A row reader's value reader: each value's text onto the std::vector<String> at object.
void StoreText(void* object, TPgBufferProvider& provider, Integer length, Integer, Integer, void*) {
  // The cast is unchecked, so the object handed to FetchRows beside this reader has to be a
  // std::vector<String>. Values land in one flat list, column after column and row after row, with
  // nothing to mark where a row ends.
  static_cast<std::vector<String>*>(object)->push_back(provider.ReadStringLen(length));
}

// Keeps one entry in calls for each time the handler runs, holding the texts of that delivery. The
// shape therefore tells batches from single deliveries: two notices in one call give {{"one",
// "two"}}, two calls give {{"a"}, {"b"}}.
struct TNoticeLog {
  std::vector<std::vector<std::string>> calls;
  void OnNotice(TPgErrors* notices) {
    std::vector<std::string> messages;
    for (Integer i = 0; i < notices->Count(); ++i) messages.push_back(notices->Items(i)->Message());
    calls.push_back(messages);
  }
};

TEST(PgServer, EveryPasswordMethodLogsIn) {
  HALVOY_REQUIRE_PG();
  const test::PgServer& server = *test::TestPgServer();
  // The roles differ in how the server asks for the password, so each pass takes another login
  // path and then has to end in the same ready session.
  for (const test::PgRole* role : {&server.super, &server.scram, &server.md5, &server.password}) {
    auto protocol = ConnectAs(*role);
    EXPECT_EQ(protocol->State(), psReady) << role->user;
    EXPECT_EQ(protocol->MajorVersion(), 15);
    // rfind with position 0 can match only at the start, so this is a "starts with" test that
    // leaves the minor version open.
    EXPECT_EQ(protocol->ServerVersionFull().rfind("PostgreSQL 15", 0), 0u);
    EXPECT_EQ(protocol->GetServerParameter("server_encoding"), "UTF8");
    EXPECT_EQ(protocol->GetServerParameter("application_name"), "halvoy tests");
    // Asks the server who is logged in, rather than trusting what the client sent.
    EXPECT_EQ(Scalar(*protocol, "select current_user"), role->user);
    EXPECT_NE(protocol->ProcessID(), 0);
    protocol->Disconnect();
  }
}

TEST(PgServer, WrongPasswordGivesTheServersFatalText) {
  HALVOY_REQUIRE_PG();
  const test::PgServer& server = *test::TestPgServer();
  for (const test::PgRole* role : {&server.scram, &server.md5, &server.password}) {
    try {
      ConnectAs({role->user, role->password + "-wrong"});
      // Reached only when the login succeeds; without it a server that took any password would
      // pass the test in silence.
      ADD_FAILURE() << "logged in with a wrong password";
    } catch (const EPgError& e) {
      EXPECT_EQ(e.Message(), "password authentication failed for user \"" + role->user + "\"");
      EXPECT_EQ(e.ErrorCodeText(), "28P01");
      EXPECT_TRUE(e.IsFatalError());
    }
  }
}

TEST(PgServer, KoreanTextGoesThroughTheClientEncoding) {
  HALVOY_REQUIRE_PG();
  // "증명서" in code page 949 (the 8-bit text of the library) and in UTF-8 on the wire.
  const String cp949 = "\xC1\xF5\xB8\xED\xBC\xAD";
  const test::PgServer& server = *test::TestPgServer();
  struct Case {
    std::string database;
    Integer codePage;  // of the client encoding
  };
  // Each database is paired with a client encoding: 65001 is the code page of UTF-8 and 51949 that
  // of EUC-KR. The program's text is code page 949 in both passes.
  for (const Case& c : {Case{server.database, 65001}, Case{server.euckr_database, 51949}}) {
    auto protocol = MakeOwned<TTestProtocol>();
    // Set before Connect, so the session works in this encoding from its start.
    protocol->SetClientEncoding(Encoding::GetEncoding(static_cast<Cardinal>(c.codePage)));
    protocol->Connect(server.host, std::stoi(server.port), 15, c.database, server.super.user,
                      server.super.password, "", ivIPv4);
    EXPECT_EQ(Scalar(*protocol, "select '" + cp949 + "'"), cp949) << c.database;
    // The round trip above gives the same bytes in both passes; the length counted by the server
    // tells them apart. Three syllables take 3 * 3 = 9 bytes in UTF-8 and 3 * 2 = 6 in EUC-KR.
    EXPECT_EQ(Scalar(*protocol, "select octet_length('" + cp949 + "')"), c.codePage == 65001 ? "9" : "6");
    // A server message in the client encoding reads back as 8-bit text too.
    TPgSQLStatement statement;
    EXPECT_EQ(test::RaisedMessage<EPgError>([&] {
                protocol->ExecuteSimpleQuery(statement, "DO $$BEGIN RAISE EXCEPTION '" + cp949 + "'; END$$",
                                             0);
              }),
              cp949);
  }
}

TEST(PgServer, SimpleQueriesTagsAndResults) {
  HALVOY_REQUIRE_PG();
  auto protocol = ConnectSuper();
  TPgSQLResultSet result(protocol.get());
  result.ExecuteSQL("select g, case when g = 2 then null else 'v' || g end from generate_series(1, 60) g");
  // Fatal on a mismatch, because the reads below index up to row 59.
  ASSERT_EQ(result.RecordCount(), 60);
  EXPECT_EQ(result.FieldCount(), 2);
  // GetValue takes the column first and then the row, both from zero: (0, 59) is g of the sixtieth
  // row, and (1, 1) is the second column where g = 2. A null comes back as an empty string, so the
  // text alone does not tell the two apart.
  EXPECT_EQ(result.GetValue(0, 59), "60");
  EXPECT_EQ(result.GetValue(1, 1), "");  // NULL
  EXPECT_EQ(result.GetValue(1, 2), "v3");

  TPgSQLStatement statement;
  protocol->ExecuteSimpleQuery(statement, "create temp table t (a int)", 0);
  // The server's tag is "CREATE TABLE"; only its first word is kept.
  EXPECT_EQ(statement.CommandTag, "CREATE");
  EXPECT_EQ(statement.RowsAffected, 0);
  protocol->ExecuteSimpleQuery(statement, "insert into t values (1),(2),(3),(4),(5)", 0);
  EXPECT_EQ(statement.CommandTag, "INSERT");
  // The server answers "INSERT 0 5": the middle number is the OID and the last one the row count.
  EXPECT_EQ(statement.LastInsertOID, 0);
  EXPECT_EQ(statement.RowsAffected, 5);
  // Rows affected adds up over the statements of one query.
  statement.RowsAffected = 0;
  // The update turns 1 and 2 into 2 and 3, leaving 2, 3, 3, 4, 5; the delete then takes only the
  // 5. That makes 2 + 1 rows, while the tag kept is the last statement's.
  protocol->ExecuteSimpleQuery(statement, "update t set a = a + 1 where a < 3; delete from t where a > 4", 0);
  EXPECT_EQ(statement.CommandTag, "DELETE");
  EXPECT_EQ(statement.RowsAffected, 2 + 1);
  // 'I' is the server's mark for a session outside any transaction block.
  EXPECT_EQ(protocol->TransactionStatus(), 'I');
}

TEST(PgServer, EmptyQueryAndErrorsLeaveTheConnectionUsable) {
  HALVOY_REQUIRE_PG();
  auto protocol = ConnectSuper();
  TPgSQLStatement statement;
  EXPECT_EQ(test::RaisedMessage<EPgError>([&] { protocol->ExecuteSimpleQuery(statement, "", 0); }),
            "No SQL statement provided");
  EXPECT_EQ(protocol->State(), psReady);
  try {
    protocol->ExecuteSimpleQuery(statement, "select * from no_such_table", 0);
    ADD_FAILURE() << "no error";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.ErrorCodeText(), "42P01");
    // The numeric code exists only for an SQLSTATE made of digits: "42P01" holds a letter and
    // gives 0, while "23505" below gives 23505.
    EXPECT_EQ(e.ErrorCode(), 0);
    EXPECT_EQ(e.Severity(), psError);
    // Positions count characters from 1: "select * from " takes 14, so the table name starts at
    // 15.
    EXPECT_EQ(e.Position(), 15);
    // Routine, file and line name a place in the server's own source, which moves between builds,
    // so they are only checked for being filled.
    EXPECT_FALSE(e.Routine().empty());
    EXPECT_FALSE(e.FileName().empty());
    EXPECT_GT(e.Line(), 0);
  }
  try {
    // The server runs both statements of one simple query as a single transaction, so the failed
    // insert takes table k away with it.
    protocol->ExecuteSimpleQuery(statement,
                                 "create temp table k (a int primary key); insert into k values (1), (1)", 0);
    ADD_FAILURE() << "no error";
  } catch (const EPgError& e) {
    EXPECT_TRUE(e.IsKeyViolation());
    EXPECT_EQ(e.ErrorCode(), 23505);
    EXPECT_FALSE(e.Detail().empty());
  }
  EXPECT_EQ(Scalar(*protocol, "select 42"), "42");
}

// A query written to travel with the next statement: its failure is told only when the statement
// after it is refused because of it, and then the cause is what the caller hears.
TEST(PgServer, AQuerySentWithTheNextReportsItsErrorOnlyThroughARefusedStatement) {
  HALVOY_REQUIRE_PG();
  auto protocol = ConnectSuper();
  TPgSQLStatement statement;

  // The block it opened failed: the statement's "current transaction is aborted" gives way to it.
  ASSERT_TRUE(protocol->WriteQueryWithNext("BEGIN; SELECT 1/0"));
  try {
    // Carries the waiting query to the server ahead of its own messages. BEGIN opens a block and
    // 1/0 aborts it, so the server refuses this statement with 25P02; the caller gets the 22012
    // that caused it.
    protocol->PrepareStatement(statement, "select 1", {}, kPgKindSelect);
    ADD_FAILURE() << "no error";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.ErrorCodeText(), "22012");  // division by zero, not 25P02
  }
  EXPECT_EQ(protocol->State(), psReady);
  EXPECT_EQ(protocol->TransactionStatus(), 'E');
  // 'E' means a failed block, in which the server refuses ordinary statements until it is rolled
  // back; without this the next part would start inside it.
  Scalar(*protocol, "ROLLBACK");
  EXPECT_EQ(protocol->TransactionStatus(), 'I');

  // It failed on its own and the statement ran: nothing to report, and no stale error later.
  ASSERT_TRUE(protocol->WriteQueryWithNext("SELECT 1/0"));
  TPgSQLStatement next;
  // With no BEGIN the division fails in a transaction of its own, which is over before this
  // statement arrives, so the statement succeeds.
  EXPECT_NO_THROW(protocol->PrepareStatement(next, "select 2", {}, kPgKindSelect));
  // Has to be this query's own text; an error kept from the earlier query would show here as a
  // division by zero.
  EXPECT_EQ(test::RaisedMessage<EPgError>([&] { Scalar(*protocol, "select * from no_such_table"); }),
            "relation \"no_such_table\" does not exist");
  EXPECT_EQ(Scalar(*protocol, "select 42"), "42");
}

TEST(PgServer, NoticesComeBeforeTheErrorAndLongOnesStayInStep) {
  HALVOY_REQUIRE_PG();
  auto protocol = ConnectSuper();
  TNoticeLog log;
  protocol->SetOnNotice(MakeMethod<&TNoticeLog::OnNotice>(&log));
  TPgSQLStatement statement;
  // All three messages belong to one reply. The two notices are collected and handed over in a
  // single call by the time the exception reaches the caller.
  EXPECT_EQ(test::RaisedMessage<EPgError>([&] {
              protocol->ExecuteSimpleQuery(
                  statement,
                  "DO $$BEGIN RAISE NOTICE 'one'; RAISE WARNING 'two'; RAISE EXCEPTION 'three'; END$$", 0);
            }),
            "three");
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0], (std::vector<std::string>{"one", "two"}));

  // A notice longer than the 64 KB receive buffer is read whole and the session goes on.
  log.calls.clear();
  // 70000 characters exceed the 65536 bytes of the buffer, so the message cannot be held there in
  // one piece.
  protocol->ExecuteSimpleQuery(statement, "DO $$BEGIN RAISE NOTICE '%', repeat('x', 70000); END$$", 0);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0][0], std::string(70000, 'x'));
  EXPECT_EQ(test::RaisedMessage<EPgError>([&] {
              protocol->ExecuteSimpleQuery(statement,
                                           "DO $$BEGIN RAISE EXCEPTION '%', repeat('y', 100000); END$$", 0);
            }),
            std::string(100000, 'y'));
  // Bytes left over from either long message would be taken for the start of this reply, so a
  // right answer shows that both were read to their end.
  EXPECT_EQ(Scalar(*protocol, "select 'after'"), "after");

  // Delivered one by one when asked.
  log.calls.clear();
  protocol->SetImmediateNotices(true);
  protocol->ExecuteSimpleQuery(statement, "DO $$BEGIN RAISE NOTICE 'a'; RAISE NOTICE 'b'; END$$", 0);
  EXPECT_EQ(log.calls.size(), 2u);
}

// Rows that follow one another are taken row after row; a notice between two of them still goes
// through the message loop, which hands it on, and the rows after it come whole and in order.
TEST(PgServer, NoticesBetweenRowsReachTheHandlerAndTheRowsGoOn) {
  HALVOY_REQUIRE_PG();
  auto protocol = ConnectSuper();
  TNoticeLog log;
  protocol->SetOnNotice(MakeMethod<&TNoticeLog::OnNotice>(&log));
  protocol->SetImmediateNotices(true);
  TPgSQLStatement setup;
  // The function lives in the session's temporary schema and goes with it. It raises a notice for
  // multiples of 3, so of ten rows the third, sixth and ninth each have one just before them.
  protocol->ExecuteSimpleQuery(
      setup,
      "CREATE FUNCTION pg_temp.noisy(i int) RETURNS int AS $$BEGIN IF i % 3 = 0 THEN "
      "RAISE NOTICE 'row %', i; END IF; RETURN i; END$$ LANGUAGE plpgsql",
      0);
  TPgSQLStatement statement;
  statement.FetchAll = true;
  protocol->ExecuteSimpleQuery(statement, "SELECT pg_temp.noisy(g) FROM generate_series(1, 10) g", 0);
  std::vector<String> values;
  // The limit of 25 lies above the ten rows, so a single call reads to the end of the reply.
  EXPECT_EQ(protocol->FetchRows(statement, 25, StoreText, &values, nullptr, 0), 10);
  EXPECT_EQ(values, (std::vector<String>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  EXPECT_EQ(log.calls, (std::vector<std::vector<std::string>>{{"row 3"}, {"row 6"}, {"row 9"}}));
  EXPECT_EQ(protocol->State(), psReady);
  EXPECT_EQ(Scalar(*protocol, "select 'after'"), "after");
}

TEST(PgServer, SecondResultSetEndsTheBlock) {
  HALVOY_REQUIRE_PG();
  auto protocol = ConnectSuper();
  TPgSQLStatement statement;
  statement.FetchAll = true;
  // Two results of different shape: two rows of one column, then one row of two columns.
  protocol->ExecuteSimpleQuery(statement, "select 1 union all select 2; select 'x', 'y'", 0);
  std::vector<String> values;
  const Integer rows = protocol->FetchRows(statement, 25, StoreText, &values, nullptr, 0);
  EXPECT_EQ(rows, 2);
  // The next result's description ends the block as if the rows were done.
  EXPECT_TRUE(protocol->GetHasMoreResultSets());
  EXPECT_TRUE(statement.NoData);
  // Already the width of the second result, although its row has not been fetched; the first
  // result had one column.
  EXPECT_EQ(statement.FieldCount(), 2);
  // Called again on the same statement to go on with the second result. Its one row adds two
  // values to the same list, hence four values from three rows.
  const Integer more = protocol->FetchRows(statement, 25, StoreText, &values, nullptr, 0);
  EXPECT_EQ(more, 1);
  EXPECT_TRUE(statement.NoData);
  EXPECT_EQ(values, (std::vector<String>{"1", "2", "x", "y"}));
  EXPECT_EQ(protocol->State(), psReady);
}

TEST(PgServer, CursorFetchesInBlocks) {
  HALVOY_REQUIRE_PG();
  auto protocol = ConnectSuper();
  TPgSQLStatement begin;
  // A cursor that is not declared to outlive its transaction ends with it, so the block stays open
  // until the last fetch and CloseCursor are done.
  protocol->ExecuteSimpleQuery(begin, "begin", 0);
  TPgSQLStatement statement;
  statement.FetchAll = false;
  statement.FetchSize = 10;
  protocol->ExecuteSimpleQuery(statement, "select g from generate_series(1, 25) g", kPgKindSelect);
  EXPECT_EQ(statement.StatementID.rfind("ST", 0), 0u);
  Integer total = 0;
  int blocks = 0;
  Integer last = 0;
  // Overwrites instead of adding, so what is left at the end is the value of the last row read.
  const auto keep = [](void* object, TPgBufferProvider& provider, Integer length, Integer, Integer, void*) {
    *static_cast<Integer*>(object) = std::stoi(provider.ReadStringLen(length));
  };
  while (!statement.NoData) {
    // The second argument is the row count to stop at and the last one the count already held; the
    // result is the new total. With 25 rows it goes 0, 10, 20, 25, and the short third block sets
    // NoData, which ends the loop.
    total = protocol->FetchRows(statement, total + 10, keep, &last, nullptr, total);
    ++blocks;
  }
  EXPECT_EQ(total, 25);
  EXPECT_EQ(last, 25);
  EXPECT_EQ(blocks, 3);
  protocol->CloseCursor(statement);
  protocol->ExecuteSimpleQuery(begin, "commit", 0);
  EXPECT_EQ(protocol->TransactionStatus(), 'I');
}

// Supplies integer parameters to BindAndExecute. The data pointer given there has to be a
// TIntParams that lives through the call, with a value for each parameter index.
struct TIntParams {
  std::vector<Integer> values;
  static void Write(void* data, TPgSQLNet& net, Integer index, const TPgSQLItemDesc&) {
    const std::string text = std::to_string(static_cast<TIntParams*>(data)->values[index]);
    // On the wire a value is its length in bytes followed by the bytes, with no terminator: 3 goes
    // out as length 1 and the digit "3". A length that differs from the bytes written would shift
    // the rest of the message.
    net.WriteInt32(static_cast<Integer>(text.size()));
    net.WriteBuffer(text.data(), 0, static_cast<Integer>(text.size()));
  }
};

TEST(PgServer, PreparedSelectIsNamedAfreshForEachRun) {
  HALVOY_REQUIRE_PG();
  // Opened with true, as in the other test that reads the recorded traffic in sent and received.
  auto protocol = ConnectSuper(true);
  TPgSQLStatement statement;
  statement.FetchAll = false;
  statement.FetchSize = 25;
  // 23 is the type OID of int4 and is declared for $1, so the server does not have to infer the
  // type.
  protocol->PrepareStatement(statement, "select g from generate_series(1, $1) g", {23}, kPgKindSelect);
  ASSERT_EQ(statement.ParamCount(), 1);
  EXPECT_EQ(statement.Params[0].TypeOID, 23u);
  ASSERT_EQ(statement.FieldCount(), 1);
  // Still without an ID: BindAndExecute names this select, which is why each run below sends its
  // own Parse.
  EXPECT_EQ(statement.StatementID, "");
  std::vector<String> names;
  for (int run = 0; run < 2; ++run) {
    // Emptied at the top of each run, so the closing messages left by the first run are counted
    // with the second, which sends them.
    protocol->ClearTap();
    TIntParams params{{3 + run}};
    protocol->BindAndExecute(statement, true, TIntParams::Write, &params);
    // Noted during the run, since each run makes a new name.
    names.push_back(statement.StatementName);
    EXPECT_EQ(statement.PortalName, "PORTAL" + statement.StatementID);
    Integer sum = 0;
    const auto add = [](void* object, TPgBufferProvider& provider, Integer length, Integer, Integer, void*) {
      *static_cast<Integer*>(object) += std::stoi(provider.ReadStringLen(length));
    };
    const Integer rows = protocol->FetchRows(statement, 25, add, &sum, nullptr, 0);
    EXPECT_EQ(rows, 3 + run);
    // The limits are 3 and 4: 1 + 2 + 3 = 6 and 1 + 2 + 3 + 4 = 10.
    EXPECT_EQ(sum, run == 0 ? 6 : 10);
    EXPECT_TRUE(statement.NoData);
    // Parse, Describe, Bind, Execute, Sync. After the last row the Close of the portal and of the
    // statement and their Sync travel with the next run's messages, their replies read first.
    EXPECT_EQ(test::Types(test::Frames(protocol->sent)), run == 0 ? "PDBES" : "CCSPDBES");
    // Only the start is compared, because the data rows that follow differ in number. "1tT2" is
    // parse complete, parameter description, row description and bind complete; "33Z" before it
    // answers the two Closes and their Sync.
    EXPECT_EQ(test::Types(test::Frames(protocol->received)).substr(0, run == 0 ? 4 : 7),
              run == 0 ? "1tT2" : "33Z1tT2");
    EXPECT_EQ(statement.StatementID, "");
  }
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0], names[1]);
  // The name is "PRSTMT" followed by the statement ID, which itself begins with "ST".
  for (const String& name : names) EXPECT_EQ(name.rfind("PRSTMTST", 0), 0u);
}

TEST(PgServer, RepeatedInsertUsesOneStatementAndTheUnnamedPortal) {
  HALVOY_REQUIRE_PG();
  auto protocol = ConnectSuper(true);
  TPgSQLStatement create;
  protocol->ExecuteSimpleQuery(create, "create temp table ins (a int)", 0);
  TPgSQLStatement statement;
  // Unlike the select above, an insert gets its name here and keeps it until UnprepareStatement.
  protocol->PrepareStatement(statement, "insert into ins values ($1)", {23}, kPgKindInsert);
  const String name = statement.StatementName;
  EXPECT_EQ(name, "PRSTMT" + statement.StatementID);
  EXPECT_EQ(statement.PortalName, "");
  protocol->ClearTap();
  for (Integer i = 1; i <= 3; ++i) {
    TIntParams params{{i}};
    // The count adds up over runs, so without the reset it would read 1, 2, 3.
    statement.RowsAffected = 0;
    protocol->BindAndExecute(statement, false, TIntParams::Write, &params);
    EXPECT_EQ(statement.StatementName, name);
    EXPECT_EQ(statement.RowsAffected, 1);
  }
  const std::vector<test::TFrame> frames = test::Frames(protocol->sent);
  // Bind, Execute and Sync for each run, with no Parse or Describe: the server parsed the text
  // once, in PrepareStatement.
  EXPECT_EQ(test::Types(frames), "BESBESBES");
  // Bind names the unnamed portal ("") and then the statement.
  EXPECT_EQ(frames[0].body.substr(0, 1 + name.size() + 1),
            std::string(1, '\0') + name + std::string(1, '\0'));
  EXPECT_EQ(Scalar(*protocol, "select sum(a) from ins"), "6");
  protocol->UnprepareStatement(statement);
  EXPECT_EQ(statement.StatementName, "");
}

TEST(PgServer, FailingValueWriterLeavesNothingHalfWritten) {
  HALVOY_REQUIRE_PG();
  auto protocol = ConnectSuper();
  TPgSQLStatement statement;
  protocol->PrepareStatement(statement, "select $1::int", {23}, 1);
  // Announces four bytes and then throws before writing them, which leaves a Bind message begun
  // but not complete.
  const auto failing = [](void*, TPgSQLNet& net, Integer, const TPgSQLItemDesc&) {
    net.WriteInt32(4);
    throw Exception("writer failed");
  };
  EXPECT_EQ(
      test::RaisedMessage<Exception>([&] { protocol->BindAndExecute(statement, false, failing, nullptr); }),
      "writer failed");
  // The begun message has to be dropped whole; if it stayed, the next query would be sent behind
  // it and the server would read that query as part of the Bind.
  EXPECT_EQ(protocol->Net()->GetWriteBufferSize(), 0);
  // The exception cut the call short, so the test puts the state back to ready by hand before it
  // sends the next query.
  protocol->SetProtocolState(psReady);
  EXPECT_EQ(Scalar(*protocol, "select 'clean'"), "clean");
}

TEST(PgServer, CancelStopsTheStatementAndKeepsTheSession) {
  HALVOY_REQUIRE_PG();
  auto protocol = ConnectSuper();
  // A session of its own, because the first is taken up by its running statement and cannot be
  // asked anything meanwhile.
  auto observer = ConnectSuper();
  ExpectCancelStopsTheStatement(*protocol, *observer);
  EXPECT_EQ(Scalar(*protocol, "select 'still here'"), "still here");
}

TEST(PgServer, TerminatedBackendEndsTheReplyAtOnce) {
  HALVOY_REQUIRE_PG();
  auto victim = ConnectSuper();
  auto killer = ConnectSuper();
  const String pid = std::to_string(victim->ProcessID());
  // The main thread blocks inside the victim's query, so the kill has to come from another thread
  // and another session. Waiting for the sleep first makes sure the statement is running when its
  // backend is ended.
  std::thread terminator([&] {
    WaitUntilSleeping(*killer, victim->ProcessID());
    Scalar(*killer, "select pg_terminate_backend(" + pid + ")");
  });
  TPgSQLStatement statement;
  try {
    victim->ExecuteSimpleQuery(statement, "select 1 from pg_sleep(30)", 0);
    ADD_FAILURE() << "not terminated";
  } catch (const EPgError& e) {
    EXPECT_TRUE(e.IsFatalError());
    EXPECT_EQ(e.ErrorCodeText(), "57P01");
  }
  // Joined before the thread's captured locals go out of scope; destroying a thread that is still
  // joinable would end the whole program.
  terminator.join();
  // The session does not come back by itself: a later query on it raises as well.
  EXPECT_THROW(Scalar(*victim, "select 1"), EPgError);
}

TEST(PgServer, CopyFromStdin) {
  HALVOY_REQUIRE_PG();
  auto protocol = ConnectSuper();
  TPgSQLStatement statement;
  protocol->ExecuteSimpleQuery(statement, "create temp table c (a int, b text)", 0);
  EXPECT_THROW(protocol->BeginCopyData(), EAssertionFailed);
  // Returns while the server is still waiting for data, so the state is psCopyIn and not psReady;
  // only then is BeginCopyData allowed, as the assertion above shows.
  protocol->ExecuteSimpleQuery(statement, "copy c from stdin", 0);
  ASSERT_EQ(protocol->State(), psCopyIn);
  // The copy's text format: a tab between columns and a line feed at the end of each row.
  for (const char* line : {"1\tone\n", "2\ttwo\n"}) {
    TPgSQLNet* net = protocol->BeginCopyData();
    net->WriteBuffer(line, 0, static_cast<Integer>(std::strlen(line)));
    protocol->EndCopyData();
  }
  statement.RowsAffected = 0;
  // Takes no statement, yet the tag shows up in the one that started the copy, so that object has
  // to live until the copy has ended.
  protocol->EndCopy();
  EXPECT_EQ(protocol->State(), psReady);
  EXPECT_EQ(statement.CommandTag, "COPY");
  EXPECT_EQ(Scalar(*protocol, "select string_agg(a || b, ',' order by a) from c"), "1one,2two");
}

// Filled on the waiting thread; the count tells the test thread when to look.
struct TNotificationLog {
  std::vector<std::string> received;
  std::atomic<int> count{0};
  void OnNotification(const String& channel, Integer processId, const String& payload) {
    // The sender's process ID changes from run to run, so the log only notes whether there was
    // one.
    received.push_back(channel + "/" + payload + "/" + (processId != 0 ? "pid" : "0"));
    // Raised after the entry is stored, so a count above zero means the entry is there. The list
    // itself has no lock and is read only after the waiting thread is joined.
    ++count;
  }
};

TEST(PgServer, WaitingForNotificationsEndsOnBreakWait) {
  HALVOY_REQUIRE_PG();
  auto listener = ConnectSuper();
  auto sender = ConnectSuper();
  TNotificationLog log;
  listener->SetOnNotification(MakeMethod<&TNotificationLog::OnNotification>(&log));
  TPgSQLStatement statement;
  // Has to be finished before the notify is sent, since the server keeps nothing for a session
  // that was not listening yet.
  listener->ExecuteSimpleQuery(statement, "listen halvoy_channel", 0);
  // From here until the join the listener belongs to this thread; the test thread calls only
  // BreakWait on it.
  std::thread waiter([&] { listener->ReceiveMessages(0, false, true); });
  sender->ExecuteSimpleQuery(statement, "notify halvoy_channel, 'first'", 0);
  // Waits up to 3000 * 10 ms, or 30 seconds. Running out of time is not reported here; the
  // comparison of the received list then fails.
  for (int i = 0; i < 3000 && log.count.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  listener->BreakWait();
  waiter.join();
  EXPECT_EQ(log.received, (std::vector<std::string>{"halvoy_channel/first/pid"}));
  EXPECT_EQ(listener->State(), psReady);
  EXPECT_EQ(Scalar(*listener, "select 'after the wait'"), "after the wait");
}

TEST(PgServer, LargeObjectsThroughFunctionCalls) {
  HALVOY_REQUIRE_PG();
  auto protocol = ConnectSuper();
  TPgSQLStatement tx;
  // A large object descriptor is valid only within the transaction that opened it, so all calls up
  // to LOClose share this block.
  protocol->ExecuteSimpleQuery(tx, "begin", 0);
  const Integer oid = protocol->LOCreate(0x60000);
  ASSERT_GT(oid, 0);
  const Integer fd = protocol->LOOpen(oid, 0x60000);
  const std::string data = "large object bytes";
  EXPECT_EQ(
      protocol->LOWrite(fd, reinterpret_cast<const Byte*>(data.data()), static_cast<Integer>(data.size())),
      static_cast<Integer>(data.size()));
  // Offset 6 from the start skips "large ", so the six bytes read next are "object".
  EXPECT_EQ(protocol->LOSeek(fd, 6, 0), 6);
  Byte buffer[64] = {};
  EXPECT_EQ(protocol->LORead(fd, buffer, 6), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), "object");
  // Cuts the object down to "large"; this call and LOClose report success as 0, while LOUnlink
  // reports it as 1.
  EXPECT_EQ(protocol->LOTruncate(fd, 5), 0);
  EXPECT_EQ(protocol->LOClose(fd), 0);
  EXPECT_EQ(protocol->LOUnlink(oid), 1);
  protocol->ExecuteSimpleQuery(tx, "commit", 0);
}

}  // namespace
}  // namespace halvoy
