// How many exchanges with the server a query dataset needs to open and show its first block, as
// the program opens its queries (blocks of 25 read on a spare session), and what such an open,
// described by its execution's answer, leaves when the server refuses it or the session goes.
#include <cstdlib>

#include "platform/rtl/DateFormat.h"
#include "tests/PostgreSql/client/PgOpenRoundTrips.h"

namespace halvoy {
namespace {

TEST_F(PgOpenRoundTrips, TheBeginTravelsWithTheDescriptionAndTheCloseWithTheCommit) {
  // The first open makes the spare session; the second reuses it, as a dialog's next search does.
  test::TTapConnection* spare = ShowFirstBlock("SELECT id, name FROM " + Table() + " ORDER BY id");
  ASSERT_NE(spare, connection_->ServerConnection());
  spare->ClearTap();
  EXPECT_EQ(ShowFirstBlock("SELECT id, name FROM " + Table() + " ORDER BY id"), spare);

  // The statement parsed, bound, described and run for its first rows in the server's implicit
  // transaction, kept open by a Flush; more rows wait in the portal, so a BEGIN follows without
  // waiting and makes the transaction a block that keeps it; then close and COMMIT together.
  const std::vector<test::TFrame> frames = test::Frames(spare->TestProtocol()->sent);
  ASSERT_GE(frames.size(), 6u);
  EXPECT_EQ(test::Types(frames).substr(0, 6), "PBDEHQ");
  EXPECT_EQ(frames[0].body[0], '\0') << "the unnamed statement";
  EXPECT_EQ(frames[5].body, std::string("BEGIN") + '\0');
  EXPECT_EQ(frames[2].body[0], 'P');
  EXPECT_EQ(test::Types(frames).substr(frames.size() - 4), "CCSQ");
  EXPECT_EQ(frames.back().body, std::string("COMMIT") + '\0');
  // The statement went out behind the first open's close and COMMIT without waiting for their
  // answers; the BEGIN after the first block is not waited for either.
  EXPECT_EQ(spare->TestProtocol()->round_trips, 1);
  EXPECT_EQ(spare->TestProtocol()->waits, 1);
  // The second goes out without waiting: the transaction has ended on this side, the COMMIT's
  // answer is not read yet.
  EXPECT_TRUE(spare->GetProtocol()->CommitUnread());
  EXPECT_FALSE(spare->GetInTransaction());
  // The connection's next statement reads it first: the session is idle, in step and usable.
  Run("SELECT 1");
  EXPECT_FALSE(spare->GetProtocol()->CommitUnread());
  EXPECT_EQ(spare->TestProtocol()->TransactionStatus(), 'I');

  // The server really dropped the statements.
  EXPECT_EQ(spare->SelectValue("SELECT count(*) FROM pg_prepared_statements"), "0");
}

// A search after a partly read one (the finder's: close, open, first block) is one exchange on the
// spare session: the close and COMMIT of the read before go out at its close and are not waited
// for; the statement follows them, and their answers are read ahead of its own. Nothing is left
// open on the server while the program idles after a close.
TEST_F(PgOpenRoundTrips, ASearchAfterAPartlyReadOneIsOneExchange) {
  const std::string sql = "SELECT id, name FROM " + Table() + " ORDER BY id";
  test::TTapConnection* spare = ShowFirstBlock(sql);
  auto observer = test::ConnectSuper();
  const String pid = IntToStr(spare->GetProtocol()->ProcessID());
  // The session's state once the server has read what was sent. The close goes out without
  // waiting: until a loaded server reads it, the session is still active or idle in its
  // transaction, so the poll waits for "idle" and gives up only after a generous while.
  const auto serverState = [&] {
    String state;
    for (int i = 0; i < 3000; ++i) {
      state = test::Scalar(*observer, "SELECT state FROM pg_stat_activity WHERE pid = " + pid);
      if (state == "idle") break;
      usleep(10000);
    }
    return state;
  };
  EXPECT_EQ(serverState(), "idle");
  // The statement and its BEGIN after the first block, then its close and COMMIT.
  const std::string search = "PBDEHQCCSQ";
  // Ahead of its rows, the answers of the BEGIN, the closes and the COMMIT of the read before.
  const std::string answersFirst = "CZ33ZCZ12T";
  struct TRoad {
    std::string name;
    std::function<void()> search;
    std::string sent;
    std::string received;
  };
  const std::vector<TRoad> roads{
      {"close and open", [&] { ShowFirstBlock(sql); }, search, answersFirst},
      {"refresh",
       [&] {
         query_->SQL()->SetText(sql);
         query_->Open();
         spare->ClearTap();
         query_->Refresh();
         EXPECT_EQ(query_->FieldByName("ID")->AsInteger(), 1);
         query_->Close();
       },
       // Run again in the read's own transaction, then closed as any read.
       "PDBESCCSQ", ""},
      // A statement on the connection while the read is pending settles nothing of the spare's.
      {"a statement on the connection between",
       [&] {
         query_->SQL()->SetText(sql);
         query_->Open();
         Run("SELECT 1");
         query_->Close();
         spare->ClearTap();
         ShowFirstBlock(sql);
       },
       search, answersFirst},
  };
  for (const TRoad& road : roads) {
    SCOPED_TRACE(road.name);
    spare->ClearTap();
    road.search();
    const std::string sent = test::Types(test::Frames(spare->TestProtocol()->sent));
    const std::string received = test::Types(test::Frames(spare->TestProtocol()->received));
    EXPECT_EQ(sent, road.sent);
    EXPECT_EQ(received.substr(0, road.received.size()), road.received);
    EXPECT_EQ(spare->TestProtocol()->waits, 1);
    EXPECT_FALSE(spare->GetInTransaction());
    // The COMMIT went out at the close: idle, not idle in a transaction holding the portal.
    EXPECT_EQ(serverState(), "idle");
  }
  ExpectSpareIdle(spare);
}

// The close of a partly read statement ends only the transaction the read opened for itself: a
// read inside the user's transaction is closed without a COMMIT, and the user's work stays undone
// until the user ends it; a disconnect after a close settles the spare's COMMIT and the next
// connect reads on.
TEST_F(PgOpenRoundTrips, TheCloseOfAPartlyReadStatementEndsOnlyItsOwnTransaction) {
  const std::string sql = "SELECT id, name FROM " + Table() + " ORDER BY id";
  auto* main = static_cast<test::TTapConnection*>(connection_->ServerConnection());
  connection_->StartTransaction();
  Run("INSERT INTO " + Table() + " VALUES (1001, 'in the transaction')");
  main->ClearTap();
  EXPECT_EQ(ShowFirstBlock(sql), main);
  for (const std::string& query : main->SentQueries())
    EXPECT_EQ(query.find("COMMIT"), std::string::npos) << query;
  EXPECT_TRUE(connection_->InTransaction());
  EXPECT_EQ(main->TestProtocol()->TransactionStatus(), 'T');
  connection_->Rollback();
  EXPECT_EQ(main->SelectValue("SELECT count(*) FROM " + Table() + " WHERE id = 1001"), "0");

  test::TTapConnection* spare = ShowFirstBlock(sql);
  ASSERT_NE(spare, main);
  EXPECT_TRUE(spare->GetProtocol()->CommitUnread());
  connection_->Disconnect();
  connection_->Connect();
  test::TTapConnection* next = ShowFirstBlock(sql);
  EXPECT_NE(next, static_cast<test::TTapConnection*>(connection_->ServerConnection()));
  ExpectSpareIdle(next);
}

// Only a read that outlives its first block needs a transaction kept open: a result that ends
// within it goes without BEGIN or COMMIT, in the server's implicit transaction, ended by a Sync sent
// without waiting once its rows are in; one that does not becomes a block before its portal could
// be lost, and reads on to its end.
TEST_F(PgOpenRoundTrips, OnlyAReadThatOutlivesItsFirstBlockKeepsATransaction) {
  test::TTapConnection* spare = ShowFirstBlock("SELECT id, name FROM " + Table() + " ORDER BY id");
  // Its COMMIT's answer read.
  Run("SELECT 1");
  auto observer = test::ConnectSuper();
  const String pid = IntToStr(spare->GetProtocol()->ProcessID());
  // What the session's server process is at once it has read what was sent (not "active").
  const auto serverState = [&] {
    String state;
    for (int i = 0; i < 200; ++i) {
      state = test::Scalar(*observer, "SELECT state FROM pg_stat_activity WHERE pid = " + pid);
      if (state != "active") break;
      usleep(10000);
    }
    return state;
  };
  struct TCase {
    std::string where;
    int rows;
    int last;
    bool kept;
  };
  // 50 rows: the first block and its read-ahead, which the server answers with PortalSuspended.
  for (const TCase& c :
       {TCase{" WHERE id = 7", 1, 7, false}, TCase{" WHERE id < 0", 0, 0, false},
        TCase{" WHERE id <= 49 ORDER BY id", 49, 49, false},
        TCase{" WHERE id <= 50 ORDER BY id", 50, 50, true}, TCase{" ORDER BY id", 1000, 1000, true}}) {
    SCOPED_TRACE(c.where);
    spare->ClearTap();
    query_->SQL()->SetText("SELECT id, name FROM " + Table() + c.where);
    query_->Open();
    const std::vector<test::TFrame> frames = test::Frames(spare->TestProtocol()->sent);
    // One exchange: no ReadyForQuery waited for, the first block's answer ended by its command tag
    // or by PortalSuspended.
    const std::string received = test::Types(test::Frames(spare->TestProtocol()->received));
    EXPECT_EQ(received.substr(0, 3), "12T");
    EXPECT_EQ(received.find('Z'), std::string::npos) << received;
    EXPECT_EQ(received.back(), c.kept ? 's' : 'C');
    if (c.kept) {
      EXPECT_EQ(test::Types(frames), "PBDEHQ");
      EXPECT_EQ(frames.back().body, std::string("BEGIN") + '\0');
      EXPECT_TRUE(spare->GetInTransaction());
      EXPECT_EQ(serverState(), "idle in transaction");
    } else {
      EXPECT_EQ(test::Types(frames), "PBDEHS");
      EXPECT_TRUE(spare->GetProtocol()->CommitUnread());
      EXPECT_EQ(serverState(), "idle");
    }
    query_->Last();
    EXPECT_EQ(query_->RecordCount(), c.rows);
    if (c.rows > 0) EXPECT_EQ(query_->FieldByName("NAME")->AsString(), "row " + std::to_string(c.last));
    spare->ClearTap();
    query_->Close();
    // A read that ended in its first block has nothing named left to close, nor a COMMIT to send.
    if (!c.kept) EXPECT_EQ(spare->TestProtocol()->sent, "");
    EXPECT_FALSE(spare->GetInTransaction());
    Run("SELECT 1");
    EXPECT_FALSE(spare->GetProtocol()->CommitUnread());
    EXPECT_EQ(spare->TestProtocol()->TransactionStatus(), 'I');
    EXPECT_EQ(serverState(), "idle");
  }
  ExpectSpareIdle(spare);

  // Large objects are read with their block inside the transaction: a one-row read of one keeps it.
  const std::string lobs = Table() + "_lobs";
  Run("CREATE TABLE " + lobs + " (id int, lo oid)");
  Run("INSERT INTO " + lobs + " SELECT 1, lo_from_bytea(0, convert_to('object one', 'UTF8'))");
  Run("SELECT 1");
  spare->ClearTap();
  query_->SQL()->SetText("SELECT id, lo FROM " + lobs + " WHERE id = 1");
  query_->Open();
  EXPECT_EQ(test::Types(test::Frames(spare->TestProtocol()->sent)).substr(0, 6), "PBDEHQ");
  EXPECT_EQ(query_->FieldByName("LO")->AsString(), "object one");
  query_->Close();
  Run("SELECT lo_unlink(lo) FROM " + lobs);
  Run("DROP TABLE " + lobs);
  ExpectSpareIdle(spare);
}

// What the server says besides the rows of a read that ends in its first block reaches this side
// in its place: a notice among the rows, a setting the statement changed and the commit put back
// (told in the Sync's answer, read later), an error after some rows (told by the open, the
// implicit transaction rolled back, nothing left for the next statement to hear).
struct TNoticeTexts {
  std::string texts;
  void Heard(TPgErrors* notices) {
    for (Integer i = 0; i < notices->Count(); ++i) texts += notices->Items(i)->Message() + ";";
  }
};

TEST_F(PgOpenRoundTrips, WhatTheServerSaysAroundAOneBlockReadIsHeardInItsPlace) {
  test::TTapConnection* spare = ShowFirstBlock("SELECT id, name FROM " + Table() + " ORDER BY id");
  const std::string noisy = Table() + "_noisy";
  Run("CREATE FUNCTION " + noisy +
      "(i int) RETURNS int LANGUAGE plpgsql AS $$BEGIN IF i = 3 THEN RAISE NOTICE 'at %', i; END IF; "
      "RETURN 10 / (9 - i); END$$");
  TNoticeTexts notices;
  spare->SetOnNotice(MakeMethod<&TNoticeTexts::Heard>(&notices));
  const String application = spare->GetProtocol()->GetServerParameter("application_name");
  struct TCase {
    std::string select;
    std::string values;  // the rows' second column, or the error's text
    std::string heard;
  };
  for (const TCase& c :
       {TCase{noisy + "(id) FROM " + Table() + " WHERE id <= 4 ORDER BY id", "1,1,1,2,", "at 3;"},
        TCase{"set_config('application_name', 'rt_local', true) FROM " + Table() + " WHERE id = 1",
              "rt_local,", ""},
        TCase{noisy + "(id) FROM " + Table() + " WHERE id <= 20 ORDER BY id", "division by zero", "at 3;"}}) {
    SCOPED_TRACE(c.select);
    notices.texts.clear();
    spare->ClearTap();
    query_->SQL()->SetText("SELECT id, " + c.select);
    std::string values;
    try {
      query_->Open();
      for (; !query_->Eof(); query_->Next()) values += query_->Fields()->Fields(1)->AsString() + ",";
      query_->Close();
    } catch (const Exception& error) {
      values = error.Message();
      EXPECT_FALSE(query_->Active());
    }
    EXPECT_NE(values.find(c.values), std::string::npos) << values;
    EXPECT_EQ(test::Types(test::Frames(spare->TestProtocol()->sent)).substr(0, 5), "PBDEH");
    // Heard once, here; the next statements run, the session idle with its setting back.
    EXPECT_EQ(notices.texts, c.heard);
    Run("SELECT 1");
    EXPECT_EQ(spare->SelectValue("SELECT 2"), "2");
    EXPECT_EQ(spare->TestProtocol()->TransactionStatus(), 'I');
    EXPECT_FALSE(spare->GetProtocol()->CommitUnread());
    EXPECT_EQ(spare->GetProtocol()->GetServerParameter("application_name"), application);
    ExpectSpareIdle(spare);
  }
  Run("DROP FUNCTION " + noisy + "(int)");
}

// A read that needs no transaction kept still runs at the level asked for: the implicit
// transaction only where that is the session's default level and the read is not read-only, a
// BEGIN with the level otherwise (a role whose sessions default to another level included).
TEST_F(PgOpenRoundTrips, AOneBlockReadRunsAtTheLevelAskedFor) {
  const std::string levelSql =
      "SELECT current_setting('transaction_isolation') AS lvl, "
      "current_setting('transaction_read_only') AS ro FROM " +
      Table() + " WHERE id = 1";
  const auto read = [&](TOmniQuery& query, test::TTapConnection* spare) {
    spare->ClearTap();
    query.SQL()->SetText(levelSql);
    query.Open();
    const std::string got = query.FieldByName("LVL")->AsString() + "/" + query.FieldByName("RO")->AsString();
    const std::string first = test::Types(test::Frames(spare->TestProtocol()->sent)).substr(0, 1);
    query.Close();
    return got + " " + first;
  };
  test::TTapConnection* spare = ShowFirstBlock("SELECT id, name FROM " + Table() + " ORDER BY id");
  TDalTransaction* transaction = spare->GetInternalTransaction();
  struct TCase {
    TDalIsolationLevel level;
    bool readOnly;
    std::string expected;
  };
  for (const TCase& c :
       {TCase{ilRepeatableRead, false, "repeatable read/off Q"}, TCase{ilIsolated, true, "serializable/on Q"},
        TCase{ilReadCommitted, true, "read committed/on Q"},
        TCase{ilReadCommitted, false, "read committed/off P"}}) {
    transaction->SetProp(prIsolationLevel, Integer{c.level});
    transaction->SetProp(prReadOnly, c.readOnly);
    EXPECT_EQ(read(*query_, spare), c.expected);
  }

  // A role whose sessions default to repeatable read.
  const std::string role = "rt_level_" + std::to_string(getpid());
  Run("DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role + " LOGIN PASSWORD 'level'; ALTER ROLE " +
      role + " SET default_transaction_isolation = 'repeatable read'; GRANT SELECT ON " + Table() + " TO " +
      role);
  {
    auto connection = MakeOwned<TTapOmniConnection>(nullptr);
    connection->SetProviderName("PostgreSQL");
    connection->SetServer(connection_->Server());
    connection->SetPort(connection_->Port());
    connection->SetDatabase(connection_->Database());
    connection->SetUsername(role);
    connection->SetPassword("level");
    connection->SetLoginPrompt(false);
    connection->Connect();
    auto query = OpenInBlocks(*connection, "SELECT id FROM " + Table() + " ORDER BY id");
    auto* roleSpare = static_cast<test::TTapConnection*>(
        static_cast<TPgSQLCommand*>(query->RecordSet()->GetCommand())->UsedConnection());
    query->Close();
    EXPECT_EQ(read(*query, roleSpare), "read committed/off Q");
    connection->Disconnect();
  }
  Run("DROP OWNED BY " + role + "; DROP ROLE " + role);
}

// A pooled session may have served another user, whose session setting changed its default level
// after the connect read it: a read on a spare session from the pool states the level it asks for.
TEST_F(PgOpenRoundTrips, ASpareFromThePoolReadsAtTheLevelAskedForWhateverItsUserSet) {
  const TPgPoolsGo poolsGo;
  const auto pooled = [this] { return PooledLike(*connection_); };
  const auto readOnSpare = [](TOmniConnection& connection, const std::string& select) {
    auto query = OpenInBlocks(connection, "SELECT " + select + " AS v FROM " + Table() + " WHERE id = 1");
    const std::string value = query->FieldByName("V")->AsString();
    query->Close();
    return value;
  };
  const std::string level = "current_setting('transaction_isolation')";
  const std::string setDefault = "set_config('default_transaction_isolation', 'repeatable read', false)";
  {
    // Both sessions of the pool get another default level.
    auto first = pooled();
    auto run = MakeOwned<TOmniQuery>(nullptr);
    run->SetConnection(first.get());
    run->SQL()->SetText("SELECT " + setDefault);
    run->Open();
    run->Close();
    EXPECT_EQ(readOnSpare(*first, setDefault), "repeatable read");
    first->Disconnect();
  }
  auto second = pooled();
  EXPECT_EQ(readOnSpare(*second, level), "read committed");
  second->Disconnect();
}

// A SELECT whose function writes what a deferred check refuses fails only at its COMMIT, whose
// answer nobody waits for at the close: the connection's next statement, on the spare session or
// on the connection itself, reports it before it is sent, and nothing of the SELECT is kept. Also
// when a statement on the spare session itself read that answer first.
TEST_F(PgOpenRoundTrips, ARefusedStatementFailsAsWhenDescribedFirst) {
  test::TTapConnection* spare = ShowFirstBlock("SELECT id, name FROM " + Table() + " ORDER BY id");
  TOwned<TOmniQuery> described = DescribedFirst();
  // Refused by the parse, by the plan, and by the execution after the description.
  for (const std::string& sql :
       {("SELECT nosuch FROM " + Table()), std::string("SELECT id FROM rt_no_such_table"),
        ("SELECT id, 1 / (id - id) FROM " + Table()), ("SELECT id FROM " + Table() + " WHERE")}) {
    const std::string expected = OpenError(*described, sql, true);
    ASSERT_FALSE(expected.empty()) << sql;
    EXPECT_EQ(OpenError(*query_, sql), expected);
    ExpectSpareIdle(spare);
  }
  // The connection itself is untouched.
  EXPECT_EQ(static_cast<TPgSQLConnection*>(connection_->ServerConnection())->SelectValue("SELECT 1"), "1");
}

TEST_F(PgOpenRoundTrips, RowsOrNoneOpenAsWhenDescribedFirst) {
  test::TTapConnection* spare = ShowFirstBlock("SELECT id, name FROM " + Table() + " ORDER BY id");
  TOwned<TOmniQuery> described = DescribedFirst();
  // No rows: the fields are there all the same.
  query_->SQL()->SetText("SELECT id, name FROM " + Table() + " WHERE id < 0");
  query_->Open();
  EXPECT_TRUE(query_->Eof());
  EXPECT_EQ(query_->FieldByName("ID")->DataType(), ftInteger);
  EXPECT_EQ(query_->FieldByName("NAME")->DataType(), ftMemo);
  query_->Close();
  ExpectSpareIdle(spare);
  // No columns: refused as a statement that returns no rows, after it ran, both ways.
  const std::string expected = OpenError(*described, ("SELECT FROM " + Table()), true);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(OpenError(*query_, ("SELECT FROM " + Table())), expected);
  ExpectSpareIdle(spare);
}

// A set read at once on the connection (the program's option and list reads) is parsed, bound,
// described and run in one exchange, and reads, fails and leaves the session as one described first.
TEST_F(PgOpenRoundTrips, ASetReadAtOnceOpensInOneExchange) {
  auto* main = static_cast<test::TTapConnection*>(connection_->ServerConnection());
  TOwned<TOmniQuery> all = DescribedFirst();
  TOwned<TOmniQuery> described = DescribedFirst();
  const std::string sql = "SELECT id, name FROM " + Table() + " ORDER BY id";
  main->ClearTap();
  all->SQL()->SetText(sql);
  all->Open();
  EXPECT_EQ(test::Types(test::Frames(main->TestProtocol()->sent)), "PBDES");
  EXPECT_EQ(main->TestProtocol()->round_trips, 1);
  OpenDescribedFirst(*described, sql);
  EXPECT_EQ(all->FieldByName("ID")->DataType(), described->FieldByName("ID")->DataType());
  EXPECT_EQ(all->FieldByName("NAME")->DataType(), described->FieldByName("NAME")->DataType());
  all->Last();
  described->Last();
  EXPECT_EQ(all->RecordCount(), 1000);
  EXPECT_EQ(all->FieldByName("ID")->AsInteger(), described->FieldByName("ID")->AsInteger());
  EXPECT_EQ(all->FieldByName("NAME")->AsString(), "row 1000");
  all->Close();
  described->Close();
  // Refused by the parse, by the plan, by the execution, or as no rows at all: the same error, and
  // the connection left idle with nothing named on it.
  for (const std::string& refused :
       {("SELECT nosuch FROM " + Table()), std::string("SELECT id FROM rt_no_such_table"),
        ("SELECT id, 1 / (id - id) FROM " + Table()), ("SELECT FROM " + Table())}) {
    const std::string expected = OpenError(*described, refused, true);
    ASSERT_FALSE(expected.empty()) << refused;
    EXPECT_EQ(OpenError(*all, refused), expected);
    EXPECT_FALSE(main->GetInTransaction());
  }
  described->UnPrepare();
  EXPECT_EQ(main->SelectValue("SELECT count(*) FROM pg_prepared_statements"), "0");
}

TEST_F(PgOpenRoundTrips, ASessionEndedDuringTheOpenFailsItAndTheNextOpenReads) {
  const Integer pid =
      ShowFirstBlock("SELECT id, name FROM " + Table() + " ORDER BY id")->GetProtocol()->ProcessID();
  // The statement ends its own session while it runs.
  query_->SQL()->SetText("SELECT id FROM " + Table() + " WHERE pg_terminate_backend(pg_backend_pid())");
  EXPECT_THROW(query_->Open(), Exception);
  EXPECT_FALSE(query_->Active());
  test::TTapConnection* now = ShowFirstBlock("SELECT id, name FROM " + Table() + " ORDER BY id");
  EXPECT_NE(now->GetProtocol()->ProcessID(), pid);
}

TEST_F(PgOpenRoundTrips, ValuesReadInTextAreTheBinaryFormsValues) {
  // The server's zone is not the client's: instants with a zone come in local time either way.
  UseZone("Asia/Seoul");
  Run("DROP TABLE IF EXISTS rt_types; CREATE TABLE rt_types AS SELECT 1::int2 AS i2, -2::int4 AS i4, "
      "3000000000::int8 AS i8, 1.25::numeric(10, 2) AS num, 0.1::float4 AS f4, 0.1::float8 AS f8, "
      "true AS b, date '2024-02-29' AS d, time '13:14:15.123456' AS t, "
      "timestamp '2024-02-29 13:14:15.5' AS ts, timestamptz '2024-02-29 23:14:15.5+00' AS tstz, "
      "timestamptz 'infinity' AS tinf, timetz '13:14:15+02' AS ttz, interval '1 year 2 days 03:04:05' AS iv, "
      "'\\x00ff'::bytea AS by, "
      "'text'::text AS tx, 'vc'::varchar(10) AS vc, 'bp'::char(4) AS bp, 12.5::money AS mn, "
      "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid AS u, '{\"a\": 1}'::jsonb AS jb "
      "UNION ALL SELECT NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
      "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL");
  const std::string sql = "SELECT * FROM rt_types";
  TOwned<TOmniQuery> described = DescribedFirst();
  OpenDescribedFirst(*described, sql);
  test::TTapConnection* spare = ShowFirstBlock("SELECT id, name FROM " + Table() + " ORDER BY id");
  spare->ClearTap();
  query_->SQL()->SetText(sql);
  query_->Open();
  ASSERT_EQ(test::Types(test::Frames(spare->TestProtocol()->sent)).substr(0, 5), "PBDEH");
  ASSERT_EQ(query_->FieldCount(), described->FieldCount());
  for (int row = 0; row < 2; ++row) {
    for (Integer i = 0; i < described->FieldCount(); ++i) {
      const TField* want = described->Fields()->Fields(i);
      const TField* got = query_->Fields()->Fields(i);
      EXPECT_EQ(got->DataType(), want->DataType()) << want->FieldName();
      EXPECT_EQ(got->IsNull(), want->IsNull()) << want->FieldName();
      EXPECT_EQ(got->AsString(), want->AsString()) << want->FieldName();
    }
    described->Next();
    query_->Next();
  }
  described->Close();
  query_->Close();
  Run("DROP TABLE rt_types");
}

// The same row read both ways, value by value, under session settings the client did not choose:
// a session zone with seconds in its historical offsets, other than the client's, and bytea in
// its escape form.
TEST_F(PgOpenRoundTrips, EveryKindOfValueReadsInTextAsInItsBinaryForm) {
  UseZone("America/St_Johns");
  Run("DROP TYPE IF EXISTS rt_mood; CREATE TYPE rt_mood AS ENUM ('calm', 'cross'); "
      "DROP DOMAIN IF EXISTS rt_amount; CREATE DOMAIN rt_amount AS numeric(10, 2); "
      "DROP DOMAIN IF EXISTS rt_instant; CREATE DOMAIN rt_instant AS timestamptz");
  const std::vector<std::string> values = {"0.1::float8 + 0.2::float8",
                                           "'NaN'::float8",
                                           "'Infinity'::float8",
                                           "'-Infinity'::float4",
                                           "1.0000001::float4",
                                           "3.4028235e38::float4",
                                           "4.9e-324::float8",
                                           "-0.0::float8",
                                           "123456789.123456789012345::numeric",
                                           "'NaN'::numeric",
                                           "'Infinity'::numeric",
                                           "1e-20::numeric",
                                           "12345::numeric(5, 0)",
                                           "(-99999999.99)::numeric(10, 2)",
                                           "1e300::numeric * 1e10",
                                           "(-32768)::int2",
                                           "(-9223372036854775808)::int8",
                                           "'4000000000'::xid",
                                           "'5'::cid",
                                           "'(0,1)'::tid",
                                           "'-12.5'::money",
                                           "'92233720368547758.07'::money",
                                           "true",
                                           "false",
                                           "'\\x00ff5c27'::bytea",
                                           "''::bytea",
                                           "interval '-1 year 2 mons -3 days 04:05:06.789'",
                                           "time '24:00'",
                                           "time '23:59:59.999999'",
                                           "timetz '23:59:59.999999-12'",
                                           "timetz '00:00+14'",
                                           "timestamp '0044-03-15 12:00 BC'",
                                           "timestamp 'infinity'",
                                           "timestamp '-infinity'",
                                           "timestamp '9999-12-31 23:59:59.999999'",
                                           "timestamp '2024-02-29 13:14:15.999999'",
                                           "timestamptz '1900-01-01 00:00+00'",
                                           "timestamptz '1582-10-10 00:00+00'",
                                           "timestamptz '2024-03-10 02:30 America/New_York'",
                                           "timestamptz '2024-11-03 01:30 America/St_Johns'",
                                           "timestamptz 'infinity'",
                                           "timestamptz '-infinity'",
                                           "timestamptz '0001-01-01 00:00+00'",
                                           "timestamptz '2000-01-01 00:00:00.000001+00'",
                                           "date 'infinity'",
                                           "date '-infinity'",
                                           "date '0001-01-01 BC'",
                                           "date '5874897-12-31'",
                                           "ARRAY[1, 2, 3]",
                                           "ARRAY['a b', 'c\"d', NULL]::text[]",
                                           "ARRAY[1.5]::numeric[]",
                                           "'{}'::int4[]",
                                           "ARRAY[timestamptz '2024-01-01 00:00+00']",
                                           "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid",
                                           "'{\"a\": [1, 2]}'::json",
                                           "'{\"b\": \"x\"}'::jsonb",
                                           "12.345::rt_amount",
                                           "timestamptz '2024-02-29 23:14:15+00'::rt_instant",
                                           "'calm'::rt_mood",
                                           "'ab'::char(5)",
                                           "''::char(3)",
                                           "'a'::bpchar",
                                           "'nm'::name",
                                           "'x'::\"char\"",
                                           "B'101'::bit(3)",
                                           "B'1'::varbit",
                                           "'10.0.0.1/8'::inet",
                                           "'10.0.0.0/8'::cidr",
                                           "'08:00:2b:01:02:03'::macaddr",
                                           "'<a>b</a>'::xml",
                                           "'a fat cat'::tsvector",
                                           "int4range(1, 5)",
                                           "'0/16B3748'::pg_lsn",
                                           "point(1.5, 2)",
                                           "box(point(0, 0), point(1, 1))",
                                           "'pg_class'::regclass",
                                           "'1 2'::int2vector",
                                           "repeat('z', 300)::varchar(300)"};
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < values.size(); ++i)
    sql += (i > 0 ? ", " : "") + values[i] + " AS c" + std::to_string(i);
  sql += (" FROM " + Table() + " WHERE id = 1");
  // Both read on the connection, inside a transaction, where the settings are.
  auto* main = static_cast<test::TTapConnection*>(connection_->ServerConnection());
  const String zone = main->SelectValue("SHOW TimeZone");
  main->SelectValue(
      "SELECT set_config('TimeZone', 'Asia/Seoul', false), "
      "set_config('bytea_output', 'escape', false)");
  connection_->StartTransaction();
  TOwned<TOmniQuery> described = DescribedFirst();
  OpenDescribedFirst(*described, sql);
  main->ClearTap();
  // As the program's queries open, without required marks: inside a transaction a query that
  // takes them asks the catalogue on the connection before it runs, the statement described first.
  query_->Options()->SetRequiredFields(false);
  query_->SQL()->SetText(sql);
  query_->Open();
  ASSERT_EQ(UsedSession(), main);
  const std::string sent = test::Types(test::Frames(main->TestProtocol()->sent));
  ASSERT_NE(sent.find("PBDES"), std::string::npos) << sent;
  ASSERT_EQ(query_->FieldCount(), described->FieldCount());
  for (Integer i = 0; i < described->FieldCount(); ++i) {
    const TField* want = described->Fields()->Fields(i);
    const TField* got = query_->Fields()->Fields(i);
    const std::string& value = values[static_cast<std::size_t>(i)];
    EXPECT_EQ(got->DataType(), want->DataType()) << value;
    EXPECT_EQ(got->AsString(), want->AsString()) << value;
    const TFieldType type = want->DataType();
    if (type == ftFloat || type == ftCurrency || type == ftDate || type == ftTime || type == ftDateTime) {
      const Double a = want->AsFloat(), b = got->AsFloat();
      EXPECT_TRUE(std::memcmp(&a, &b, sizeof a) == 0) << value << ": " << a << " read " << b;
    }
  }
  described->Close();
  query_->Close();
  connection_->Rollback();
  main->SelectValue("SELECT set_config('TimeZone', '" + zone +
                    "', false), set_config('bytea_output', 'hex', false)");
  Run("DROP DOMAIN rt_amount; DROP DOMAIN rt_instant; DROP TYPE rt_mood");
}

// Values read in text (the program's road) and in binary (described first) are the server's own:
// a float4 is the double of the shortest text that reads back as the same float4, what the server
// shows, also where the text reads differently as a double first or its exact digits are many;
// every money value of the type's range reads; an infinite timestamp is the last millisecond the
// date-time number holds.
TEST_F(PgOpenRoundTrips, ValuesReadAsTheServerShowsThem) {
  const std::vector<std::string> floats = {"7.038531e-26", "99999990", "1.2345679e9", "1e8", "-16777217",
                                           "3.4028235e38", "1.0000001", "0.1", "1.1754944e-38", "1e-45",
                                           "123456.7", "4.2949673e9",
                                           // one digit more is still halfway: the server writes two
                                           "-107088096", "2.1249901e8", "-3.4547999e9"};
  const std::vector<std::string> money = {"-92233720368547758.08", "92233720368547758.07", "-0.01"};
  std::string sql = "SELECT ";
  std::vector<std::string> expected;  // the server's text of each column
  const auto add = [&](const std::string& value, const std::string& text) {
    sql += (expected.empty() ? "" : ", ") + value + " AS c" + std::to_string(expected.size());
    expected.push_back(text);
  };
  for (const std::string& f : floats) add("(" + f + ")::float4", "(" + f + ")::float4::text");
  for (const std::string& m : money) add("'" + m + "'::money", "'" + m + "'::money::numeric::text");
  sql += " FROM " + Table() + " WHERE id = 1";
  // The server's texts, read as text.
  std::string texts = "SELECT ";
  for (std::size_t i = 0; i < expected.size(); ++i) texts += (i > 0 ? " || ' ' || " : "") + expected[i];
  auto* main = static_cast<test::TTapConnection*>(connection_->ServerConnection());
  const std::string shown = main->SelectValue(texts);
  std::vector<Double> want;
  for (std::size_t at = 0; at < shown.size();) {
    std::size_t end = shown.find(' ', at);
    if (end == std::string::npos) end = shown.size();
    want.push_back(std::strtod(shown.substr(at, end - at).c_str(), nullptr));
    at = end + 1;
  }
  ASSERT_EQ(want.size(), expected.size()) << shown;
  TOwned<TOmniQuery> described = DescribedFirst();
  OpenDescribedFirst(*described, sql);
  query_->SQL()->SetText(sql);
  query_->Open();
  for (Integer i = 0; i < query_->FieldCount(); ++i) {
    const std::string value = i < static_cast<Integer>(floats.size())
                                  ? floats[static_cast<std::size_t>(i)]
                                  : money[static_cast<std::size_t>(i) - floats.size()];
    const Double w = want[static_cast<std::size_t>(i)];
    EXPECT_EQ(query_->Fields()->Fields(i)->AsFloat(), w) << value << " in text";
    EXPECT_EQ(described->Fields()->Fields(i)->AsFloat(), w) << value << " in binary";
    EXPECT_EQ(query_->Fields()->Fields(i)->AsString(), described->Fields()->Fields(i)->AsString()) << value;
  }
  described->Close();
  query_->Close();

  const std::string stamps =
      "SELECT timestamp 'infinity' AS ts, timestamptz 'infinity' AS tz FROM " + Table() + " WHERE id = 1";
  OpenDescribedFirst(*described, stamps);
  query_->SQL()->SetText(stamps);
  query_->Open();
  for (TOmniQuery* read : {described.get(), query_.get()}) {
    for (Integer i = 0; i < 2; ++i)
      EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", read->Fields()->Fields(i)->AsDateTime()),
                "9999-12-31 23:59:59.999");
  }
  described->Close();
  query_->Close();
}

// Text values read right after the session's DateStyle changes, whatever it is changed to: the
// server reports each change, and the client follows it.
TEST_F(PgOpenRoundTrips, DatesReadAfterTheSessionsDateStyleChanges) {
  Run("DROP TABLE IF EXISTS rt_dates; CREATE TABLE rt_dates AS SELECT date '2024-02-29' AS d, "
      "date '1999-12-05' AS d2, timestamp '2024-02-29 13:14:15.5' AS ts, "
      "timestamptz '2024-02-29 23:14:15.5+00' AS tstz, time '13:14:15' AS t");
  auto* main = static_cast<test::TTapConnection*>(connection_->ServerConnection());
  // Read on the session where the setting is, in text: at once, and in blocks inside a
  // transaction.
  const auto read = [&] {
    std::vector<String> values;
    TOwned<TOmniQuery> atOnce = DescribedFirst();
    atOnce->SQL()->SetText("SELECT * FROM rt_dates");
    atOnce->Open();
    connection_->StartTransaction();
    query_->SQL()->SetText("SELECT * FROM rt_dates");
    query_->Open();
    EXPECT_EQ(UsedSession(), main);
    for (TOmniQuery* query : {atOnce.get(), query_.get()}) {
      for (Integer i = 0; i < query->FieldCount(); ++i)
        values.push_back(query->Fields()->Fields(i)->AsString());
    }
    query_->Close();
    connection_->Commit();
    return values;
  };
  const std::vector<String> iso = read();
  for (const char* style :
       {"German, DMY", "SQL, MDY", "SQL, DMY", "Postgres, DMY", "Postgres, MDY", "ISO, DMY"}) {
    SCOPED_TRACE(style);
    Run(std::string("SET datestyle = '") + style + "'");
    ASSERT_EQ(main->SelectValue("SHOW datestyle"), style);
    EXPECT_EQ(read(), iso);
  }
  Run("SET datestyle = 'ISO, MDY'");
  // Undone by the transaction's rollback, by RESET, at the end of SET LOCAL: read in the changed
  // style in between, then in the one the server reports coming back to.
  const auto atOnce = [&] {
    std::vector<String> values;
    TOwned<TOmniQuery> query = DescribedFirst();
    query->SQL()->SetText("SELECT * FROM rt_dates");
    query->Open();
    for (Integer i = 0; i < query->FieldCount(); ++i)
      values.push_back(query->Fields()->Fields(i)->AsString());
    return values;
  };
  const std::vector<String> isoAtOnce(iso.begin(), iso.begin() + static_cast<std::ptrdiff_t>(iso.size() / 2));
  for (const std::string undo : {"ROLLBACK", "RESET", "SET LOCAL"}) {
    SCOPED_TRACE(undo);
    connection_->StartTransaction();
    Run(undo == "SET LOCAL" ? "SET LOCAL datestyle = 'SQL, DMY'" : "SET datestyle = 'SQL, DMY'");
    ASSERT_EQ(main->SelectValue("SHOW datestyle"), "SQL, DMY");
    EXPECT_EQ(atOnce(), isoAtOnce);
    if (undo == "RESET") Run("RESET datestyle");
    if (undo == "ROLLBACK")
      connection_->Rollback();
    else
      connection_->Commit();
    ASSERT_EQ(main->SelectValue("SHOW datestyle"), "ISO, MDY");
    EXPECT_EQ(read(), iso);
  }
  Run("DROP TABLE rt_dates");
}

// A statement that changes rows before it is refused leaves them as it leaves them when described
// first on the same spare session (decimals keep that road).
TEST_F(PgOpenRoundTrips, WhatARefusedOpenChangedIsKeptOrUndoneAsWhenDescribedFirst) {
  const auto count = [this] {
    return static_cast<TPgSQLConnection*>(connection_->ServerConnection())
        ->SelectValue("SELECT count(*) FROM " + Table());
  };
  test::TTapConnection* spare = ShowFirstBlock("SELECT id, name FROM " + Table() + " ORDER BY id");
  const auto sent = [spare] { return test::Types(test::Frames(spare->TestProtocol()->sent)); };
  for (const std::string& sql :
       {("WITH d AS (DELETE FROM " + Table() + " WHERE id = 1000 RETURNING id) SELECT FROM d"),
        ("WITH d AS (DELETE FROM " + Table() +
         " WHERE id = 999 RETURNING id) SELECT id, 1 / (id - id) FROM d"),
        ("WITH d AS (DELETE FROM " + Table() + " WHERE id = 998 RETURNING id) SELECT id FROM d")}) {
    Run("INSERT INTO " + Table() + " SELECT g, 'row ' || g FROM generate_series(998, 1000) g " +
        "WHERE g NOT IN (SELECT id FROM " + Table() + ")");
    query_->Options()->SetEnableBCD(true);
    spare->ClearTap();
    const std::string describedError = OpenError(*query_, sql);
    EXPECT_EQ(sent().substr(0, 3), "QPD") << sql;
    query_->Options()->SetEnableBCD(false);
    const String describedCount = count();
    Run("INSERT INTO " + Table() + " SELECT g, 'row ' || g FROM generate_series(998, 1000) g " +
        "WHERE g NOT IN (SELECT id FROM " + Table() + ")");
    spare->ClearTap();
    EXPECT_EQ(OpenError(*query_, sql), describedError) << sql;
    EXPECT_EQ(sent().substr(0, 5), "PBDEH") << sql;
    EXPECT_EQ(count(), describedCount) << sql;
  }
}

// How often a session asked the catalogue for the columns' information (defaults, required,
// actual names) since its tap was last cleared.
std::size_t CatalogueQuestions(const test::TTapConnection& session) {
  const std::string& sent = session.TestProtocol()->sent;
  std::size_t count = 0;
  for (std::size_t at = sent.find("pd.adbin"); at != std::string::npos; at = sent.find("pd.adbin", at + 1))
    ++count;
  return count;
}

// The columns' catalogue information (on by default) serves edits, not reading: with no required
// fields to mark at the open, opening and showing the first block asks the catalogue nothing, on
// no session. What first needs it (a field's auto-increment mark, an update's statement) asks it
// once, on the connection itself, and an update by key then writes an aliased column by its name.
TEST_F(PgOpenRoundTrips, TheColumnsCatalogueIsAskedWhenFirstNeededNotAtTheOpen) {
  const std::string keyed = Table() + "_keyed";
  Run("CREATE TABLE " + keyed + " (id serial PRIMARY KEY, name text NOT NULL); INSERT INTO " + keyed +
      " (name) SELECT 'n' || g FROM generate_series(1, 30) g");
  auto* own = static_cast<test::TTapConnection*>(connection_->ServerConnection());
  query_->Options()->SetRequiredFields(false);
  for (const bool markFirst : {true, false}) {
    SCOPED_TRACE(markFirst ? "an auto-increment mark first" : "an update first");
    own->ClearTap();
    const int sessions = test::TTapConnection::SessionsMade();
    query_->SQL()->SetText("SELECT id, name AS label FROM " + keyed + " ORDER BY id");
    query_->Open();
    for (int i = 0; i < 24; ++i) query_->Next();
    test::TTapConnection* spare = UsedSession();
    ASSERT_NE(spare, own);
    // No session was opened for it, and neither the connection nor its spare asked it.
    EXPECT_EQ(test::TTapConnection::SessionsMade() - sessions, markFirst ? 1 : 0);
    EXPECT_EQ(CatalogueQuestions(*own), 0u);
    EXPECT_EQ(CatalogueQuestions(*spare), 0u);
    EXPECT_FALSE(query_->FieldByName("label")->Required());

    if (markFirst) {
      EXPECT_EQ(query_->FieldByName("id")->AutoGenerateValue(), arAutoInc);
      EXPECT_EQ(query_->FieldByName("label")->AutoGenerateValue(), arNone);
      EXPECT_EQ(CatalogueQuestions(*own), 1u);
    }
    query_->Edit();
    query_->FieldByName("label")->SetAsString(markFirst ? "first" : "second");
    query_->Post();
    EXPECT_EQ(CatalogueQuestions(*own), 1u);
    EXPECT_EQ(CatalogueQuestions(*spare), 0u);
    EXPECT_EQ(query_->FieldByName("id")->AutoGenerateValue(), arAutoInc);
    EXPECT_EQ(own->SelectValue("SELECT name FROM " + keyed + " WHERE id = 25"),
              markFirst ? "first" : "second");
    query_->Close();
  }
  Run("DROP TABLE " + keyed);
}

// Inside a transaction the catalogue is asked on the connection itself, which sees the tables the
// transaction made (a spare session does not): at the open when the fields take its required
// marks, at the first edit otherwise.
TEST_F(PgOpenRoundTrips, TheCatalogueSeesTheTablesOfTheOpenTransaction) {
  const std::string made = Table() + "_made";
  for (const bool required : {true, false}) {
    SCOPED_TRACE(required ? "required fields" : "no required fields");
    connection_->StartTransaction();
    Run("CREATE TABLE " + made + " (id int PRIMARY KEY, name text NOT NULL); INSERT INTO " + made +
        " VALUES (1, 'a')");
    query_->Options()->SetRequiredFields(required);
    query_->SQL()->SetText("SELECT id, name AS label FROM " + made);
    query_->Open();
    EXPECT_EQ(query_->FieldByName("label")->Required(), required);
    query_->Edit();
    query_->FieldByName("label")->SetAsString("b");
    query_->Post();
    EXPECT_EQ(static_cast<TPgSQLConnection*>(connection_->ServerConnection())
                  ->SelectValue("SELECT name FROM " + made),
              "b");
    query_->Close();
    connection_->Rollback();
  }
}

// A statement that opens with a WITH reads rows of names it defined itself: its fields are not
// written back, also when the statement stands in brackets or after a comment, with the columns'
// catalogue information read at the open or owed.
TEST_F(PgOpenRoundTrips, AStatementOpeningWithAWithIsNotEditedWhateverStandsBeforeIt) {
  const std::string keyed = Table() + "_with";
  Run("CREATE TABLE " + keyed + " (id int PRIMARY KEY, name text); INSERT INTO " + keyed +
      " SELECT g, 'n' || g FROM generate_series(1, 3) g");
  const std::string with =
      "WITH x AS (SELECT id, name FROM " + keyed + " WHERE id < 3) SELECT id, name FROM x";
  for (const std::string& sql :
       {with, "( " + with + " )", "/* list */ ((" + with + "))", "\n  (" + with + ")"}) {
    for (const bool extended : {true, false}) {
      SCOPED_TRACE(sql + (extended ? ", catalogue information on" : ", catalogue information off"));
      query_->SpecificOptions().SetValue("ExtendedFieldsInfo", extended ? "True" : "False");
      query_->SQL()->SetText(sql);
      query_->Open();
      EXPECT_EQ(query_->FieldByName("name")->AsString(), "n1");
      EXPECT_FALSE(query_->CanModify());
      EXPECT_THROW(
          {
            query_->Edit();
            query_->FieldByName("name")->SetAsString("changed");
            query_->Post();
          },
          Exception);
      query_->Cancel();
      query_->Close();
      EXPECT_EQ(static_cast<TPgSQLConnection*>(connection_->ServerConnection())
                    ->SelectValue("SELECT string_agg(name, ',' ORDER BY id) FROM " + keyed),
                "n1,n2,n3");
    }
  }
  query_->SpecificOptions().SetValue("ExtendedFieldsInfo", "True");
  Run("DROP TABLE " + keyed);
}

// The required marks follow the setting at the time the fields are made, also when a prepare makes
// them: a query opened once without them, then prepared with them, marks its NOT NULL column.
TEST_F(PgOpenRoundTrips, RequiredMarksFollowTheSettingWhenAPrepareMakesTheFields) {
  const std::string keyed = Table() + "_marks";
  Run("CREATE TABLE " + keyed + " (id int PRIMARY KEY, name text NOT NULL, note text)");
  query_->SQL()->SetText("SELECT id, name, note FROM " + keyed);
  for (const bool prepareFirst : {false, true}) {
    SCOPED_TRACE(prepareFirst ? "prepared first" : "opened");
    query_->Options()->SetRequiredFields(false);
    query_->Open();
    EXPECT_FALSE(query_->FieldByName("name")->Required());
    query_->Close();
    query_->UnPrepare();
    query_->Options()->SetRequiredFields(true);
    if (prepareFirst) query_->Prepare();
    query_->Open();
    EXPECT_TRUE(query_->FieldByName("name")->Required());
    EXPECT_FALSE(query_->FieldByName("note")->Required());
    query_->Close();
    query_->UnPrepare();
  }
  Run("DROP TABLE " + keyed);
}

}  // namespace
}  // namespace halvoy
