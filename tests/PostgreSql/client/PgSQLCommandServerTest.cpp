// The command against the test bed's server: values a statement returns read back into its
// output parameters, and the session a statement runs on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PostgreSql/PgConsts.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLInfo.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::Connected;

// Rows of an open set, read to the end.
Integer CountRows(TPgSQLRecordSet& recordSet) {
  std::unique_ptr<Byte, decltype(&TData::FreeRecBuf)> buf(recordSet.AllocRecBuf(), &TData::FreeRecBuf);
  Integer rows = 0;
  for (recordSet.SetToBegin(), recordSet.GetNextRecord(buf.get()); !recordSet.GetEOF();
       recordSet.GetNextRecord(buf.get()))
    ++rows;
  return rows;
}

// An output parameter added to a command, as the updater adds them for returned columns.
TParamDesc* AddOutput(TPgSQLCommand& command, const String& name, Word dataType, TParamType type = ptOutput) {
  TParamDesc* param = command.AddParam();
  param->SetName(name);
  param->SetDataType(dataType);
  param->SetParamType(type);
  return param;
}

// INSERT, UPDATE and DELETE ... RETURNING fill the output parameters in order with the returned
// row, whichever protocol the statement takes.
TEST(PgSQLCommandServer, ReturnedValuesFillTheOutputParameters) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple(
      "drop table if exists ret_t; create temp table ret_t (id serial primary key, a text, "
      "b int default 7, c timestamp default timestamp '2024-01-02 03:04:05')");
  struct Case {
    const char* sql;
    std::vector<std::string> expected;
  };
  for (const Byte mode : {kPgExecuteAuto, kPgExecuteSimple, kPgExecuteExtended}) {
    SCOPED_TRACE(int{mode});
    connection->ExecuteSimple("truncate ret_t restart identity");
    const Case cases[] = {
        {"INSERT INTO ret_t(a) VALUES (:a) RETURNING id, b, a", {"1", "7", "it's"}},
        {"UPDATE ret_t SET b = b + 1, a = :a || '!' WHERE id = 1 RETURNING id, b, a", {"1", "8", "it's!"}},
        {"DELETE FROM ret_t WHERE a = :a || '!' RETURNING id, b, a", {"1", "8", "it's!"}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.sql);
      TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
      command->SetConnection(connection.get());
      command->SetProp(prExecuteMode, mode);
      command->SetSQL(c.sql);
      command->Params()->GetItem(0)->SetDataType(dtAnsiText);
      command->Params()->GetItem(0)->SetValue(Variant(String("it's")));
      AddOutput(*command, "id", dtInt32);
      AddOutput(*command, "b", dtInt32);
      AddOutput(*command, "a_out", dtAnsiText);
      command->Execute();
      std::vector<std::string> values;
      for (Integer i = 1; i < command->Params()->Count(); ++i)
        values.push_back(VarToStr(command->Params()->GetItem(i)->GetValue()));
      EXPECT_EQ(values, c.expected);
      EXPECT_EQ(command->RowsAffected(), 1);
    }
  }
  EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
}

// A SELECT read in blocks outside a transaction runs on a spare session in a transaction of its
// own, which ends when the set closes; inside a transaction, without MultipleConnections or when
// every row is read at once it runs on the connection.
TEST(PgSQLCommandServer, BlockReadsOutsideATransactionRunOnASpareSession) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  const String own = connection->SelectValue("SELECT pg_backend_pid()");
  struct Case {
    const char* name;
    bool multiple;
    bool inTransaction;
    bool fetchAll;
    bool spare;
    bool simple = false;
  };
  const Case cases[] = {{"blocks", true, false, false, true},
                        {"blocks, simple query", true, false, false, true, true},
                        {"in a transaction", true, true, false, false},
                        {"one session only", false, false, false, false},
                        {"every row at once", true, false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connection->SetProp(prMultipleConnections, c.multiple);
    if (c.inTransaction) connection->GetInternalTransaction()->StartTransaction();
    TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
    recordSet->SetConnection(connection.get());
    recordSet->SetProp(prFetchAll, c.fetchAll);
    recordSet->SetProp(prUnpreparedExecute, c.simple);
    recordSet->SetSQL("SELECT pg_backend_pid()::text AS pid, i FROM generate_series(1, 60) i");
    recordSet->Open();
    std::unique_ptr<Byte, decltype(&TData::FreeRecBuf)> buf(recordSet->AllocRecBuf(), &TData::FreeRecBuf);
    recordSet->SetToBegin();
    recordSet->GetNextRecord(buf.get());
    const String pid = VarToStr(recordSet->GetFieldAsVariant(recordSet->Fields().GetItem(0), buf.get()));
    EXPECT_EQ(pid != own, c.spare) << pid;
    // The connection answers while the set is open.
    EXPECT_EQ(connection->SelectValue("SELECT 'free'"), "free");
    Integer rows = 0;
    for (recordSet->SetToBegin(), recordSet->GetNextRecord(buf.get()); !recordSet->GetEOF();
         recordSet->GetNextRecord(buf.get()))
      ++rows;
    EXPECT_EQ(rows, 60);
    recordSet->Close();
    if (c.inTransaction) connection->GetInternalTransaction()->Commit();
    if (c.spare) {
      // The spare session's transaction ended with the set.
      EXPECT_EQ(connection->SelectValue("SELECT state FROM pg_stat_activity WHERE pid = " + pid), "idle");
    }
  }
  connection->SetProp(prMultipleConnections, true);
  // A statement error on the spare session reaches the caller and leaves both sessions usable.
  TOwned<TPgSQLRecordSet> failing(Create<TPgSQLRecordSet>());
  failing->SetConnection(connection.get());
  failing->SetProp(prFetchAll, false);
  failing->SetSQL("SELECT 1 / (i - 3) FROM generate_series(1, 60) i");
  EXPECT_THROW(failing->Open(), Exception);
  EXPECT_FALSE(failing->Active());
  failing->SetSQL("SELECT i FROM generate_series(1, 3) i");
  failing->Open();
  EXPECT_EQ(failing->GetRecordCount(), 3);
  failing->Close();
  EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
}

// A command moved to another connection while it holds a spare session gives the session back to
// the connection it came from.
TEST(PgSQLCommandServer, AMovedCommandGivesItsSpareSessionBack) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  auto other = Connected();
  TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
  recordSet->SetConnection(connection.get());
  recordSet->SetProp(prFetchAll, false);
  recordSet->SetSQL("SELECT i FROM generate_series(1, 60) i");
  recordSet->Prepare();
  const String spare = IntToStr(Int64{recordSet->Command()->UsedConnection()->GetProtocol()->ProcessID()});
  ASSERT_NE(recordSet->Command()->UsedConnection(), connection.get());
  recordSet->SetConnection(other.get());
  EXPECT_EQ(recordSet->Command()->UsedConnection(), other.get());
  // Its transaction was ended: the session is idle, ready for the next block read.
  EXPECT_EQ(connection->SelectValue("SELECT state FROM pg_stat_activity WHERE pid = " + spare), "idle");
  recordSet->UnPrepare();
  recordSet->SetSQL("SELECT i FROM generate_series(1, 3) i");
  recordSet->Open();
  EXPECT_EQ(CountRows(*recordSet), 3);
  recordSet->Close();
}

// A server error in a later block ends the spare session's transaction, so a prepared set opens
// again at once rather than meeting an aborted transaction.
TEST(PgSQLCommandServer, AFailedBlockLeavesTheSpareSessionUsable) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
  recordSet->SetConnection(connection.get());
  recordSet->SetProp(prFetchAll, false);
  recordSet->SetSQL("SELECT 1 / (i - 55) AS v FROM generate_series(1, 60) i");
  recordSet->Prepare();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    recordSet->Open();
    EXPECT_THROW(CountRows(*recordSet), Exception);
    recordSet->Close();
  }
  recordSet->UnPrepare();
  EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
}

// An error handler that lets go of the failing set and its connection, as the component closes
// its datasets and disconnects when the server ended the session: the spare session the statement
// ran on is given back and freed from within the handler, under the statement's protocol lock.
struct TLetGoHandler {
  TPgSQLRecordSet* recordSet = nullptr;
  TPgSQLConnection* connection = nullptr;
  std::vector<std::string> messages;
  void OnError(Exception* error, bool&, bool&, bool&, Integer, TConnLostCause&) {
    messages.push_back(error->Message());
    // Giving the spare back commits its aborted transaction, whose error comes here too.
    if (messages.size() > 1) return;
    recordSet->Close();
    recordSet->Command()->Unprepare();
    connection->Disconnect();
  }
};

TEST(PgSQLCommandServer, AHandlerThatFreesTheSpareSessionLeavesNothingDangling) {
  HALVOY_REQUIRE_PG();
  struct Case {
    const char* what;
    const char* sql;
  };
  // The first fails as it is executed, the second as its first block is read.
  const Case cases[] = {
      {"a statement error", "SELECT 1 / 0 FROM generate_series(1, 60) i"},
      {"the server ending the session",
       "SELECT pg_terminate_backend(pg_backend_pid()) FROM generate_series(1, 60)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto connection = Connected();
    connection->SetProp(prMultipleConnections, true);
    TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
    TLetGoHandler handler{recordSet.get(), connection.get(), {}};
    connection->SetOnError(MakeMethod<&TLetGoHandler::OnError>(&handler));
    recordSet->SetConnection(connection.get());
    recordSet->SetProp(prFetchAll, false);
    recordSet->SetSQL(c.sql);
    const std::string raised = test::RaisedMessage<Exception>([&] { recordSet->Open(); });
    ASSERT_FALSE(handler.messages.empty());
    EXPECT_EQ(raised, handler.messages.front());
    EXPECT_FALSE(recordSet->Active());
    EXPECT_FALSE(connection->GetConnected());
    // Connected again, the set runs as before.
    connection->SetOnError(TErrorProc());
    connection->Connect(String());
    recordSet->SetSQL("SELECT i FROM generate_series(1, 3) i");
    recordSet->Open();
    EXPECT_EQ(CountRows(*recordSet), 3);
    recordSet->Close();
  }
}

// A set over sql that reads blocks of 25 rows, the sequence it numbers its rows with made anew.
TOwned<TPgSQLRecordSet> SequenceBlockSet(test::TTapConnection& connection, const std::string& sequence,
                                         const std::string& sql) {
  connection.ExecuteSimple("drop sequence if exists " + sequence + "; create sequence " + sequence);
  TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
  recordSet->SetConnection(&connection);
  recordSet->SetProp(prFetchAll, false);
  recordSet->SetProp(prFetchRows, 25);
  recordSet->SetSQL(sql);
  return recordSet;
}

// Each Execute of a block read asks for the block and a read-ahead (FetchRows again, at most 50,
// when PrefetchRows is 0); the next block comes from the read-ahead without a round trip. The
// sequence shows, from the connection, how many rows the spare session's server made.
TEST(PgSQLCommandServer, BlockReadsAskForAReadAhead) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  struct Case {
    Integer prefetchRows;
    std::vector<std::string> madeAfterRow;  // after rows 1, 50 and 51
  };
  const Case cases[] = {{0, {"50", "50", "100"}}, {-1, {"25", "50", "75"}}, {10, {"35", "70", "105"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefetchRows);
    TOwned<TPgSQLRecordSet> recordSet = SequenceBlockSet(
        *connection, "ra_seq", "SELECT nextval('ra_seq')::int AS n FROM generate_series(1, 120)");
    recordSet->SetProp(prPrefetchRows, c.prefetchRows);
    recordSet->Open();
    std::unique_ptr<Byte, decltype(&TData::FreeRecBuf)> buf(recordSet->AllocRecBuf(), &TData::FreeRecBuf);
    std::vector<std::string> made;
    Integer row = 0;
    bool inOrder = true;
    for (recordSet->SetToBegin(), recordSet->GetNextRecord(buf.get()); !recordSet->GetEOF();
         recordSet->GetNextRecord(buf.get())) {
      ++row;
      inOrder = inOrder &&
                VarToInteger(recordSet->GetFieldAsVariant(recordSet->Fields().GetItem(0), buf.get())) == row;
      if (row == 1 || row == 50 || row == 51)
        made.push_back(connection->SelectValue("SELECT last_value FROM ra_seq"));
    }
    EXPECT_EQ(row, 120);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(made, c.madeAfterRow);
    recordSet->Close();
  }
  connection->ExecuteSimple("drop sequence ra_seq");
}

// Reading to the end (SetToEnd) wants every row: each Execute's read-ahead doubles the rows the
// one before asked for, until a reply takes about a megabyte; the rows arrive whole and in order
// whatever the step, straight from the session into the store (the statement's read stream keeps
// what the first block's read-ahead left in it), and the server makes no row past the end.
TEST(PgSQLCommandServer, ReadingToTheEndGrowsTheReadAhead) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  struct Case {
    const char* what;
    Integer rows;
    Integer width;               // characters of the text column
    std::vector<Integer> asked;  // rows each Execute asks for, the last one cut by the end
  };
  // About 4 KB a row: 400 rows take 25 pages of 64 KB (the bound is 16), 200 take 13.
  const Case cases[] = {
      {"narrow rows grow to the end", 3000, 1, {50, 100, 200, 400, 800, 1600}},
      {"wide rows stop at the bound", 2000, 4000, {50, 100, 200, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOwned<TPgSQLRecordSet> recordSet =
        SequenceBlockSet(*connection, "rg_seq",
                         "SELECT nextval('rg_seq')::int AS n, repeat('x', " + std::to_string(c.width) +
                             ") AS t FROM generate_series(1, " + std::to_string(c.rows) + ")");
    // The rows the next Execute asks for, as each block comes in. The rows the server has made
    // tell nothing per Execute: a reply read straight into the store is seen part way through.
    std::vector<Integer> asked;
    struct Watch {
      TPgSQLRecordSet* recordSet;
      std::vector<Integer>* asked;
      Integer pages = 0;  // the stream's most, once the first block is in
      void AfterFetch() {
        const TPgSQLStatement* statement = recordSet->Command()->Cursor()->Statement();
        if (statement == nullptr) return;
        const Integer now = statement->FetchSize + statement->PrefetchSize;
        if (asked->empty() || now != asked->back()) asked->push_back(now);
        pages = std::max(pages, statement->ReadStream->PageCount());
      }
    } watch{recordSet.get(), &asked};
    recordSet->OnAfterFetch = MakeMethod<&Watch::AfterFetch>(&watch);
    recordSet->Open();
    const Integer pagesAtOpen = watch.pages;
    recordSet->SetToEnd();
    recordSet->OnAfterFetch = nullptr;
    EXPECT_EQ(asked, c.asked);
    // Every row made once: no Execute past the end.
    EXPECT_EQ(StrToInt(connection->SelectValue("SELECT last_value FROM rg_seq")), c.rows);
    EXPECT_EQ(watch.pages, pagesAtOpen);
    ASSERT_EQ(recordSet->GetRecordCount(), c.rows);
    std::unique_ptr<Byte, decltype(&TData::FreeRecBuf)> buf(recordSet->AllocRecBuf(), &TData::FreeRecBuf);
    Integer row = 0;
    bool inOrder = true;
    for (recordSet->SetToBegin(), recordSet->GetNextRecord(buf.get()); !recordSet->GetEOF();
         recordSet->GetNextRecord(buf.get())) {
      ++row;
      inOrder =
          inOrder &&
          VarToInteger(recordSet->GetFieldAsVariant(recordSet->Fields().GetItem(0), buf.get())) == row &&
          VarToStr(recordSet->GetFieldAsVariant(recordSet->Fields().GetItem(1), buf.get())).size() ==
              static_cast<std::size_t>(c.width);
    }
    EXPECT_EQ(row, c.rows);
    EXPECT_TRUE(inOrder);
    recordSet->Close();
  }
  connection->ExecuteSimple("drop sequence rg_seq");
}

// A walk to the end that stops with an error (here the set's own after-fetch handler) leaves the
// set's own read-ahead behind: the rows still to come are asked for as before the walk, in
// Executes of the block and its read-ahead, and none is lost.
TEST(PgSQLCommandServer, AWalkToTheEndThatFailsLeavesTheOwnReadAhead) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  TOwned<TPgSQLRecordSet> recordSet = SequenceBlockSet(
      *connection, "rf_seq", "SELECT nextval('rf_seq')::int AS n FROM generate_series(1, 1000)");
  std::vector<Integer> made;
  struct Watch {
    test::TTapConnection* connection;
    std::vector<Integer>* made;
    bool failOnGrowth = true;
    void AfterFetch() {
      const Integer now = StrToInt(connection->SelectValue("SELECT last_value FROM rf_seq"));
      if (made->empty() || now != made->back()) made->push_back(now);
      // Once an Execute asked for more than the block and its read-ahead.
      if (failOnGrowth && made->size() >= 4) {
        failOnGrowth = false;
        throw Exception("stop here");
      }
    }
  } watch{connection.get(), &made};
  recordSet->OnAfterFetch = MakeMethod<&Watch::AfterFetch>(&watch);
  recordSet->Open();
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { recordSet->SetToEnd(); }), "stop here");
  const std::size_t walked = made.size();
  EXPECT_EQ(CountRows(*recordSet), 1000);
  recordSet->OnAfterFetch = nullptr;
  std::vector<Integer> steps;
  for (std::size_t i = 0; i < made.size(); ++i) steps.push_back(made[i] - (i > 0 ? made[i - 1] : 0));
  ASSERT_GT(steps.size(), walked + 2);
  EXPECT_EQ(steps[walked - 1], 200);
  // After the failed walk: 50 rows an Execute, as the set asks on its own.
  EXPECT_EQ(steps[walked], 50);
  EXPECT_EQ(steps[walked + 1], 50);
  recordSet->Close();
  connection->ExecuteSimple("drop sequence rf_seq");
}

// A walk to the end that stops in the middle of a reply (the after-fetch handler fails while an
// Execute of 100 rows is half read) leaves the rest of the reply on the spare session: closing the
// set reads it off, and the next set on that session reads its own rows.
TEST(PgSQLCommandServer, AWalkToTheEndStoppedMidReplyClosesClean) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  TOwned<TPgSQLRecordSet> recordSet = SequenceBlockSet(
      *connection, "rc_seq", "SELECT nextval('rc_seq')::int AS n FROM generate_series(1, 1000)");
  struct Watch {
    Integer fetches = 0;
    // The fifth block: the first of an Execute that asked for 100 rows.
    void AfterFetch() {
      if (++fetches == 5) throw Exception("stop here");
    }
  } watch;
  recordSet->OnAfterFetch = MakeMethod<&Watch::AfterFetch>(&watch);
  recordSet->Open();
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { recordSet->SetToEnd(); }), "stop here");
  recordSet->OnAfterFetch = nullptr;
  TPgSQLConnection* spare = recordSet->Command()->UsedConnection();
  ASSERT_NE(spare, connection.get());
  EXPECT_EQ(spare->GetProtocol()->State(), psFetching);
  recordSet->Close();
  EXPECT_EQ(spare->GetProtocol()->State(), psReady);
  recordSet->Open();
  EXPECT_EQ(recordSet->Command()->UsedConnection(), spare);
  EXPECT_EQ(CountRows(*recordSet), 1000);
  recordSet->Close();
  EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
  connection->ExecuteSimple("drop sequence rc_seq");
}

// Values written into a simple query's text arrive exactly as the parameter held them, whatever
// the session's string settings: quotes, backslashes, Hangul and what looks like a marker, a
// comment or a dollar quote. Bytes with NUL among them round-trip as bytea; a text cannot hold a
// NUL, and the server says so instead of a value cut short.
TEST(PgSQLCommandServer, InlinedValuesArriveExactly) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple("CREATE TEMP TABLE hostile (id int, s text, w text, b bytea)");
  // "한글" in code page 949, the library's 8-bit text.
  const String hangul = "\xC7\xD1\xB1\xDB";
  const String text = "it's \\' \\\\ '' " + hangul + " :id $1 $$ $q$ -- /* E'\\x41'";
  const WideString wide = u"it's \\' 한글 ''";
  const String bytes = String("\0'\\\x01\xff\\\\x41", 10);
  Integer id = 0;
  for (const char* conforming : {"on", "off"}) {
    SCOPED_TRACE(conforming);
    connection->ExecuteSimple(String("SET standard_conforming_strings = ") + conforming);
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    command->SetConnection(connection.get());
    command->SetProp(prExecuteMode, kPgExecuteSimple);
    command->SetSQL("INSERT INTO hostile VALUES (:id, :s, :w, :b)");
    const Word types[] = {dtInt32, dtAnsiText, dtWideText, dtBlob};
    const Variant values[] = {Variant(++id), Variant(text), Variant(wide), Variant(bytes)};
    for (Integer i = 0; i < 4; ++i) {
      command->Params()->GetItem(i)->SetDataType(types[i]);
      command->Params()->GetItem(i)->SetValue(values[i]);
    }
    command->Execute();
    EXPECT_TRUE(command->UsesSimpleProtocol());
    const String where = " FROM hostile WHERE id = " + IntToStr(id);
    EXPECT_EQ(connection->SelectValue("SELECT s" + where), text);
    EXPECT_EQ(connection->SelectValue("SELECT w" + where), "it's \\' " + hangul + " ''");
    EXPECT_EQ(connection->SelectValue("SELECT encode(b, 'hex')" + where), "00275c01ff5c5c783431");
    // A NUL in a text.
    command->Params()->GetItem(0)->SetValue(Variant(++id));
    command->Params()->GetItem(1)->SetValue(Variant(String("cut\0here", 8)));
    EXPECT_NE(test::RaisedMessage<Exception>([&] { command->Execute(); }).find("0x00"), std::string::npos);
    EXPECT_EQ(connection->SelectValue("SELECT count(*) FROM hostile WHERE id = " + IntToStr(id)), "0");
  }
  connection->ExecuteSimple("RESET standard_conforming_strings");
}

// A routine named without a schema is looked for along the session's search path, in its order,
// when that has several schemas; a name with its own schema is looked for there. The call names the
// schema the routine was found in. A name, and each schema of the search path, is a literal of the
// session's string settings: a backslash in it stays a backslash with standard_conforming_strings off.
TEST(PgSQLCommandServer, StoredRoutinesAreLookedUpAsTheSessionNamesThem) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->GetInternalTransaction()->StartTransaction();
  // The search path's first schema gets its function last, so the catalogue's own order differs.
  connection->ExecuteSimple(
      "CREATE SCHEMA halvoy_sa; CREATE SCHEMA halvoy_sb;"
      "CREATE FUNCTION halvoy_sb.halvoy_only(x int) RETURNS int AS 'SELECT x + 1' LANGUAGE sql;"
      "CREATE FUNCTION halvoy_sb.halvoy_both(x int) RETURNS int AS 'SELECT x + 20' LANGUAGE sql;"
      "CREATE FUNCTION halvoy_sa.halvoy_both(x int) RETURNS int AS 'SELECT x + 10' LANGUAGE sql;"
      "CREATE FUNCTION public.\"halvoy_bs\\\"(x int) RETURNS int AS 'SELECT x + 30' LANGUAGE sql;"
      "CREATE SCHEMA \"halvoy\\s\";"
      "CREATE FUNCTION \"halvoy\\s\".halvoy_in_bs(x int) RETURNS int AS 'SELECT x + 40' LANGUAGE sql;");
  const struct {
    const char* schemas;
    const char* conforming;
    const char* name;
    const char* call;
    const char* result;
  } cases[] = {
      {"halvoy_sa, halvoy_sb", "on", "halvoy_only", "SELECT halvoy_sb.halvoy_only(:x)", "2"},
      {"halvoy_sa, halvoy_sb", "on", "halvoy_both", "SELECT halvoy_sa.halvoy_both(:x)", "11"},
      {"halvoy_sa, halvoy_sb", "on", "halvoy_both:2", "SELECT halvoy_sb.halvoy_both(:x)", "21"},
      {"halvoy_sa, halvoy_sb", "on", "halvoy_sb.halvoy_both", "SELECT halvoy_sb.halvoy_both(:x)", "21"},
      {"public", "off", "\"halvoy_bs\\\"", "SELECT public.\"halvoy_bs\\\"(:x)", "31"},
      {"public", "on", "\"halvoy_bs\\\"", "SELECT public.\"halvoy_bs\\\"(:x)", "31"},
      // The search path's names are literals of the same settings.
      {"\"halvoy\\s\", halvoy_sb", "off", "halvoy_in_bs", "SELECT \"halvoy\\s\".halvoy_in_bs(:x)", "41"},
      {"\"halvoy\\s\", halvoy_sb", "on", "halvoy_in_bs", "SELECT \"halvoy\\s\".halvoy_in_bs(:x)", "41"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " standard_conforming_strings " + c.conforming);
    connection->SetProp(prSchema, String(c.schemas));
    connection->ExecuteSimple(String("SET standard_conforming_strings = ") + c.conforming);
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    command->SetConnection(connection.get());
    EXPECT_EQ(command->MakeStoredProcCall(c.name, true), c.call);
    ASSERT_EQ(command->Params()->Count(), 2);
    command->Params()->GetItem(1)->SetValue(Variant(1));
    command->Execute();
    EXPECT_EQ(VarToStr(command->Params()->GetItem(0)->GetValue()), c.result);
  }
  connection->GetInternalTransaction()->Rollback();
}

// A function returning a table lists the table's columns among its arguments: they are its rows,
// not parameters of the call. A variadic argument is an input.
TEST(PgSQLCommandServer, ATableFunctionsColumnsAreNoArguments) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->GetInternalTransaction()->StartTransaction();
  connection->ExecuteSimple(
      "CREATE FUNCTION halvoy_tab(a int, b int) RETURNS TABLE (x int, y text) AS $$SELECT a + b, "
      "'v'::text$$ LANGUAGE sql;"
      "CREATE FUNCTION halvoy_var(VARIADIC v int[]) RETURNS SETOF int AS $$SELECT unnest(v)$$ LANGUAGE sql;");
  const struct {
    const char* name;
    const char* call;
    std::vector<std::string> params;
  } cases[] = {
      {"halvoy_tab", "SELECT * FROM public.halvoy_tab(:a, :b)", {"a", "b"}},
      {"halvoy_var", "SELECT * FROM public.halvoy_var(:v)", {"v"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    command->SetConnection(connection.get());
    EXPECT_EQ(command->MakeStoredProcCall(c.name, true), c.call);
    std::vector<std::string> params;
    for (Integer i = 0; i < command->Params()->Count(); ++i) {
      TParamDesc* param = command->Params()->GetItem(i);
      EXPECT_EQ(param->GetParamType(), ptInput) << param->GetName();
      params.push_back(param->GetName());
    }
    EXPECT_EQ(params, c.params);
  }
  // The call runs.
  TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
  command->SetConnection(connection.get());
  command->MakeStoredProcCall("halvoy_tab", true);
  command->Params()->GetItem(0)->SetValue(Variant(1));
  command->Params()->GetItem(1)->SetValue(Variant(2));
  command->Execute();
  EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
  connection->GetInternalTransaction()->Rollback();
}

// Without describe the call is made of the caller's parameters: a routine the catalogue does not
// know is called as it was named, without raising, and a procedure is still called with CALL.
TEST(PgSQLCommandServer, ACallWithoutDescribeKeepsTheCallersParameters) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->GetInternalTransaction()->StartTransaction();
  connection->ExecuteSimple(
      "CREATE PROCEDURE halvoy_np(INOUT v int) AS $$BEGIN v := v * 3; END$$ LANGUAGE plpgsql;"
      "CREATE FUNCTION halvoy_nf(x int) RETURNS int AS 'SELECT x + 5' LANGUAGE sql;");
  const struct {
    const char* name;
    std::vector<std::pair<const char*, TParamType>> params;
    const char* call;
    const char* result;  // the first output after a run; none when the routine does not exist
  } cases[] = {
      {"halvoy_np", {{"v", ptInputOutput}}, "CALL public.halvoy_np(:v)", "12"},
      {"halvoy_nf", {{"result", ptResult}, {"x", ptInput}}, "SELECT public.halvoy_nf(:x)", "9"},
      {"halvoy_none", {{"a", ptInput}}, "SELECT * FROM halvoy_none(:a)", nullptr},
      {"halvoy_nowhere.\"Halvoy None\"",
       {{"a", ptInput}},
       "SELECT * FROM halvoy_nowhere.\"Halvoy None\"(:a)",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    command->SetConnection(connection.get());
    for (const auto& [name, type] : c.params) {
      TParamDesc* param = AddOutput(*command, name, dtInt32, type);
      if (type != ptResult) param->SetValue(Variant(4));
    }
    EXPECT_EQ(command->MakeStoredProcCall(c.name, false), c.call);
    ASSERT_EQ(command->Params()->Count(), static_cast<Integer>(c.params.size()));
    if (c.result == nullptr) continue;
    command->Execute();
    EXPECT_EQ(VarToStr(command->Params()->GetItem(0)->GetValue()), c.result);
  }
  connection->GetInternalTransaction()->Rollback();
}

// A prepared statement that the server no longer holds is prepared again when it runs, and stays
// prepared for the next run: a plain command on the connection, and a prepared set on its spare
// session.
TEST(PgSQLCommandServer, AStatementTheServerDroppedIsPreparedAgain) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
  command->SetConnection(connection.get());
  command->SetProp(prExecuteMode, kPgExecuteExtended);
  command->SetSQL("SELECT :a::int + 1");
  command->Params()->GetItem(0)->SetDataType(dtInt32);
  TParamDesc* result = AddOutput(*command, "r", dtInt32);
  command->Prepare();
  ASSERT_FALSE(command->UsesSimpleProtocol());
  for (const int value : {1, 2}) {
    SCOPED_TRACE(value);
    connection->GetProtocol()->UnprepareStatement(*command->Cursor()->Statement());
    command->Params()->GetItem(0)->SetValue(Variant(value));
    command->Execute();
    EXPECT_EQ(VarToInteger(result->GetValue()), value + 1);
    EXPECT_TRUE(command->GetPrepared());
    EXPECT_TRUE(command->Cursor()->Statement()->Prepared);
  }
  command->Unprepare();
  EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");

  // A prepared set reading in blocks does the same on its spare session, which it keeps.
  TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
  recordSet->SetConnection(connection.get());
  recordSet->SetProp(prFetchAll, false);
  recordSet->SetSQL("SELECT i FROM generate_series(1, 60) i");
  recordSet->Prepare();
  const String spare = IntToStr(Int64{recordSet->Command()->UsedConnection()->GetProtocol()->ProcessID()});
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    TPgSQLCommand* setCommand = recordSet->Command();
    ASSERT_NE(setCommand->UsedConnection(), connection.get());
    setCommand->UsedConnection()->GetProtocol()->UnprepareStatement(*setCommand->Cursor()->Statement());
    recordSet->Open();
    EXPECT_EQ(CountRows(*recordSet), 60);
    recordSet->Close();
    EXPECT_TRUE(setCommand->Cursor()->Statement()->Prepared);
  }
  recordSet->UnPrepare();
  // The spare session's transaction ended with the statement.
  EXPECT_EQ(connection->SelectValue("SELECT state FROM pg_stat_activity WHERE pid = " + spare), "idle");
}

// A prepared command whose simple query fails is unprepared: its next run chooses the protocol
// again, from the parameters it has then.
TEST(PgSQLCommandServer, AFailedSimpleQueryLeavesTheCommandUnprepared) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple(
      "drop table if exists fail_t; create temp table fail_t (a text check (a <> 'bad'))");
  TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
  command->SetConnection(connection.get());
  command->SetSQL("INSERT INTO fail_t VALUES (:a)");
  TParamDesc* param = command->Params()->GetItem(0);
  param->SetDataType(dtAnsiText);
  param->SetValue(Variant(String("bad")));
  command->Prepare();
  ASSERT_TRUE(command->UsesSimpleProtocol());
  EXPECT_THROW(command->Execute(), Exception);
  EXPECT_FALSE(command->GetPrepared());
  param->SetDataType(dtMemo);
  param->SetValue(Variant(String("good")));
  command->Execute();
  EXPECT_FALSE(command->UsesSimpleProtocol());
  EXPECT_EQ(connection->SelectValue("SELECT string_agg(a, ',') FROM fail_t"), "good");
}

// A statement's wait for its reply is the command's timeout, not whatever the session waited last:
// without one, a statement silent for longer than the connection's timeout still gets its answer;
// with one, it ends with the transport's text.
TEST(PgSQLCommandServer, AStatementWaitsForItsReplyAsItsTimeoutSays) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->SetProp(prConnectionTimeout, 1);
  TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
  command->SetConnection(connection.get());
  command->SetSQL("SELECT pg_sleep(2.5)::text");
  command->Execute();
  EXPECT_TRUE(connection->GetConnected());
  EXPECT_EQ(connection->SelectValue("SELECT 'after a long statement'"), "after a long statement");

  command->SetProp(prCommandTimeout, 1);
  EXPECT_THROW(command->Execute(), Exception);
  // The rest of the cut reply is still on its way: the session is lost, and the next statement says
  // so instead of reading that rest as its own answer.
  for (int i = 0; i < 2; ++i) EXPECT_THROW(connection->SelectValue("SELECT 'after'"), Exception) << i;
  connection->Disconnect();
  connection->Connect(String());
  EXPECT_EQ(connection->SelectValue("SELECT 'after'"), "after");
}

// The wait of a statement's prepare is its command's too: a prepare held up by a lock for longer
// than the timeout of the command that ran before gets its answer.
TEST(PgSQLCommandServer, APrepareWaitsAsItsCommandsTimeoutSays) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  auto locker = Connected();
  connection->ExecuteSimple("DROP TABLE IF EXISTS prepare_wait_t; CREATE TABLE prepare_wait_t (a int)");
  TOwned<TPgSQLCommand> quick(Create<TPgSQLCommand>());
  quick->SetConnection(connection.get());
  quick->SetProp(prCommandTimeout, 1);
  quick->SetSQL("SELECT 1");
  quick->Execute();

  locker->GetInternalTransaction()->StartTransaction();
  locker->ExecuteSimple("LOCK TABLE prepare_wait_t IN ACCESS EXCLUSIVE MODE");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    locker->GetInternalTransaction()->Commit();
  });
  TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
  command->SetConnection(connection.get());
  command->SetProp(prExecuteMode, 1);
  command->SetSQL("SELECT count(*) FROM prepare_wait_t");
  const std::string message = test::RaisedMessage<Exception>([&] { command->Execute(); });
  release.join();
  EXPECT_EQ(message, "<none>");
  EXPECT_EQ(connection->SelectValue("SELECT 'after'"), "after");
  connection->ExecuteSimple("DROP TABLE prepare_wait_t");
}

// A set opened in a transaction of the connection, read from its portal two rows a block.
TOwned<TPgSQLRecordSet> OpenInBlocksOfTwo(TPgSQLConnection& connection, const String& sql) {
  connection.GetInternalTransaction()->StartTransaction();
  TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
  recordSet->SetConnection(&connection);
  recordSet->SetProp(prFetchAll, false);
  recordSet->SetProp(prFetchRows, 2);
  recordSet->SetSQL(sql);
  recordSet->Open();
  return recordSet;
}

// A block fetched from a portal waits as its set's timeout says, not as the statement that ran on
// the session since: a block slow to come after a quick statement with a short timeout still
// comes, and the session stays.
TEST(PgSQLCommandServer, ABlockFetchWaitsAsItsSetsTimeoutSays) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  auto recordSet = OpenInBlocksOfTwo(
      *connection,
      "SELECT g, CASE WHEN g = 7 THEN pg_sleep(2.5)::text END AS p FROM generate_series(1, 8) g");
  TOwned<TPgSQLCommand> quick(Create<TPgSQLCommand>());
  quick->SetConnection(connection.get());
  quick->SetProp(prCommandTimeout, 1);
  quick->SetSQL("SELECT 1");
  quick->Execute();
  Integer rows = 0;
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { rows = CountRows(*recordSet); }), "<none>");
  EXPECT_EQ(rows, 8);
  EXPECT_TRUE(connection->GetConnected());
  recordSet->Close();
  connection->GetInternalTransaction()->Commit();
  EXPECT_EQ(connection->SelectValue("SELECT 'after'"), "after");
}

// A set read in blocks whose connection was disconnected under it: the next block raises that the
// session is gone, rather than ending the rows early as if there were no more or failing an
// internal check; the set closes and the connection serves again once connected.
TEST(PgSQLCommandServer, ABlockFetchAfterADisconnectRaisesThatTheSessionIsGone) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  auto recordSet = OpenInBlocksOfTwo(*connection, "SELECT g FROM generate_series(1, 50) g");
  connection->Disconnect();
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { CountRows(*recordSet); }), SPgConnectionNotOpen);
  recordSet->Close();
  connection->Connect(String());
  EXPECT_EQ(connection->SelectValue("SELECT 'after'"), "after");
}

// A set that holds its cursor past the transaction reads it on the connection itself, except in
// Redshift mode, where it reads in a transaction of a spare session like any block read.
TEST(PgSQLCommandServer, AHeldCursorTakesASpareSessionInRedshiftModeOnly) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  // A Redshift setting cannot log in to this server: the spare session comes open.
  connection->SetConnectionFactory(
      TConnectionFactory(nullptr, [](void*) -> TDalConnection* { return test::Connected().release(); }));
  for (const bool redshift : {false, true}) {
    SCOPED_TRACE(redshift);
    connection->SetProp(prRedshiftServer, redshift);
    TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
    recordSet->SetConnection(connection.get());
    recordSet->SetProp(prFetchAll, false);
    recordSet->SetProp(prCursorWithHold, true);
    recordSet->SetSQL("SELECT i FROM generate_series(1, 60) i");
    recordSet->Open();
    EXPECT_EQ(recordSet->Command()->UsedConnection() != connection.get(), redshift);
    EXPECT_EQ(CountRows(*recordSet), 60);
    recordSet->Close();
  }
  connection->SetProp(prRedshiftServer, false);
  EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
}

}  // namespace
}  // namespace halvoy
