// A set read in blocks of 25 rows on the connection's own session, acted on right after its first
// block while the reader thread is still reading the reply: whatever else happens on the session
// while the reply is half read must neither hang nor lose or mix up rows.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"
#include "tests/PostgreSql/PgHangGuard.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

// About 2.7 MB of rows, held half way at a gate (below) until the case has acted: the reply is
// open when the case acts however late it comes, so a case never passes on a reply already read
// whole, and no pause is waited out. Each half still fills more pages of the read stream than it
// keeps spare (16 of 64 KB), so a reply is read through page changes and fresh pages on both
// sides of the gate; more rows would only cost the client's work per row under the sanitizers.
constexpr Integer kRows = 20000;
// Advisory lock keys of the gates, apart from the keys other suites on the same server take.
constexpr Integer kGate = 731001;
constexpr Integer kSecondGate = 731002;
String LongSql(Integer gate) {
  return "SELECT g AS n, repeat('x', 120) AS t, CASE WHEN g = 10000 THEN pg_advisory_xact_lock_shared(" +
         IntToStr(gate) + ")::text END AS p FROM generate_series(1, 20000) g";
}
// Paused long enough half way that a cancel or a kill always meets the statement running, however
// slowly the test reaches it; both cut the pause short.
const String kPausedSql =
    "SELECT g AS n, repeat('x', 120) AS t, CASE WHEN g = 10000 THEN pg_sleep(60)::text END AS p "
    "FROM generate_series(1, 20000) g";

TOwned<test::TTapConnection> OneSession(TSSLMode sslMode = smDisable) {
  auto connection = test::NewSuperConnection();
  connection->Tap = false;
  connection->SetProp(prMultipleConnections, false);
  connection->SetProp(prSSLMode, Integer{sslMode});
  connection->Connect(String());
  return connection;
}

// An advisory lock another session holds: a statement of LongSql(key) stops half way at it until
// Open, its reply neither ended nor failed. An act that waits for the rest of the reply runs
// through OpenWhile, which opens the gate from another thread once the act has begun and the
// statement is seen waiting at it: a statement that does not stop there hangs the case.
class TGate {
 public:
  explicit TGate(Integer key) : key_(IntToStr(key)), session_(OneSession()) { Close(); }
  ~TGate() { Open(); }
  TGate(const TGate&) = delete;
  TGate& operator=(const TGate&) = delete;
  void Close() {
    if (closed_) return;
    ASSERT_EQ(session_->SelectValue("SELECT pg_advisory_lock(" + key_ + ")::text"), "");
    closed_ = true;
  }
  void Open() {
    if (!closed_) return;
    EXPECT_EQ(session_->SelectValue("SELECT pg_advisory_unlock(" + key_ + ")::text"), "true");
    closed_ = false;
  }
  void OpenWhile(TPgSQLConnection& held, const std::function<void()>& act) {
    ASSERT_TRUE(closed_) << "the reply is held until the act";
    const String waiting =
        "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted AND objid = " + key_ +
        " AND pid = " + IntToStr(held.GetProtocol()->ProcessID());
    std::jthread opener([this, waiting] {
      while (session_->SelectValue(waiting) != "1")
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      Open();
    });
    act();
  }

 private:
  String key_;
  TOwned<test::TTapConnection> session_;
  bool closed_ = false;
};

TOwned<TPgSQLRecordSet> OpenInBlocks(TPgSQLConnection& connection, const String& sql) {
  TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
  recordSet->SetConnection(&connection);
  recordSet->SetProp(prFetchAll, false);
  recordSet->SetProp(prFetchRows, 25);
  recordSet->SetSQL(sql);
  recordSet->Open();
  return recordSet;
}

// Walks the set from its start; how many rows it holds, and whether the first column counted
// 1, 2, 3 ... all the way. eachRow, when given, runs at every row.
struct TWalk {
  Integer rows = 0;
  bool inOrder = true;
};
TWalk Walk(TPgSQLRecordSet& recordSet, const std::function<void()>& eachRow = {}) {
  std::unique_ptr<Byte, decltype(&TData::FreeRecBuf)> buf(recordSet.AllocRecBuf(), &TData::FreeRecBuf);
  TWalk walk;
  for (recordSet.SetToBegin(), recordSet.GetNextRecord(buf.get()); !recordSet.GetEOF();
       recordSet.GetNextRecord(buf.get())) {
    if (eachRow) eachRow();
    ++walk.rows;
    walk.inOrder = walk.inOrder && VarToInteger(recordSet.GetFieldAsVariant(recordSet.Fields().GetItem(0),
                                                                            buf.get())) == walk.rows;
  }
  return walk;
}

void ExpectEveryRow(TPgSQLRecordSet& recordSet) {
  const TWalk walk = Walk(recordSet);
  EXPECT_EQ(walk.rows, kRows);
  EXPECT_TRUE(walk.inOrder);
}

// Opened with its first block read; the reader thread goes on with the rest of the reply.
TOwned<TPgSQLRecordSet> HalfRead(TPgSQLConnection& connection, const String& sql) {
  auto recordSet = OpenInBlocks(connection, sql);
  EXPECT_EQ(recordSet->GetRecordCount(), 25);
  return recordSet;
}

// Until another session sees the connection's server process in the given state ("wait_event =
// 'PgSleep'", "state = 'idle'").
void WaitUntilTheServerIs(TPgSQLConnection& connection, const String& condition) {
  auto watcher = OneSession();
  const String query = "SELECT count(*) FROM pg_stat_activity WHERE " + condition +
                       " AND pid = " + IntToStr(connection.GetProtocol()->ProcessID());
  while (watcher->SelectValue(query) != "1") std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Another statement, a ping, a transaction committed or rolled back on the session while the reply is
// half read: the rest of the reply is read first, the statements get their own answers and the set
// all of its rows.
TEST(PgReadAheadServer, TheSessionServesOthersWhileAReplyIsHalfRead) {
  HALVOY_REQUIRE_PG();
  test::THangGuard guard("a statement mid-read");
  auto connection = OneSession();
  struct Case {
    const char* what;
    std::function<void(TPgSQLConnection&)> meanwhile;
  };
  const auto transaction = [](bool commit) {
    return [commit](TPgSQLConnection& c) {
      c.GetInternalTransaction()->StartTransaction();
      EXPECT_EQ(c.SelectValue("SELECT 'inside'"), "inside");
      if (commit)
        c.GetInternalTransaction()->Commit();
      else
        c.GetInternalTransaction()->Rollback();
    };
  };
  const Case cases[] = {
      {"a query", [](TPgSQLConnection& c) { EXPECT_EQ(c.SelectValue("SELECT 'second'"), "second"); }},
      {"a ping", [](TPgSQLConnection& c) { c.Ping(); }},
      {"a commit", transaction(true)},
      {"a rollback", transaction(false)},
  };
  TGate gate(kGate);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gate.Close();
    auto recordSet = HalfRead(*connection, LongSql(kGate));
    gate.OpenWhile(*connection, [&] { c.meanwhile(*connection); });
    ExpectEveryRow(*recordSet);
    recordSet->Close();
    EXPECT_EQ(connection->SelectValue("SELECT 'after'"), "after");
  }
}

// A ping's bounded wait is for its own answer: the rest of a reply half read by the reader thread,
// silent for longer than the connection's timeout, still comes whole, and the ping then answers.
TEST(PgReadAheadServer, APingWaitsForTheHalfReadReplyAsItsStatementSays) {
  HALVOY_REQUIRE_PG();
  test::THangGuard guard("a ping during a half read reply");
  auto connection = OneSession();
  connection->SetProp(prConnectionTimeout, 1);
  auto recordSet = HalfRead(*connection,
                            "SELECT g AS n, CASE WHEN g = 1000 THEN pg_sleep(2.5)::text END AS p "
                            "FROM generate_series(1, 2000) g");
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { connection->Ping(); }), "<none>");
  TWalk walk;
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { walk = Walk(*recordSet); }), "<none>");
  EXPECT_EQ(walk.rows, 2000);
  EXPECT_TRUE(walk.inOrder);
  EXPECT_TRUE(connection->GetConnected());
  EXPECT_EQ(connection->SelectValue("SELECT 'after'"), "after");
}

// A set whose own timeout runs out while the reader thread waits in the middle of its reply: the walk
// ends with the transport's text, the session is lost (the rest of the reply would otherwise be
// read as the next statement's answer), and a new session serves.
TEST(PgReadAheadServer, ASetsTimeoutRunningOutMidReplyEndsTheSession) {
  HALVOY_REQUIRE_PG();
  test::THangGuard guard("a timeout mid reply");
  auto connection = OneSession();
  TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
  recordSet->SetConnection(connection.get());
  recordSet->SetProp(prFetchAll, false);
  recordSet->SetProp(prFetchRows, 25);
  recordSet->SetProp(prCommandTimeout, 1);
  recordSet->SetSQL(
      "SELECT g AS n, CASE WHEN g = 1000 THEN pg_sleep(2.5)::text END AS p "
      "FROM generate_series(1, 2000) g");
  recordSet->Open();
  const std::string message = test::RaisedMessage<Exception>([&] { Walk(*recordSet); });
  EXPECT_NE(message.find("timed out"), std::string::npos) << message;
  recordSet->Close();
  recordSet.reset();
  EXPECT_THROW(connection->SelectValue("SELECT 'after'"), Exception);
  connection->Disconnect();
  connection->Connect(String());
  EXPECT_EQ(connection->SelectValue("SELECT 'after'"), "after");
}

// Master and detail on one session, each read in blocks: opening the second reads the rest of the
// first, the second is read ahead in turn, and both walks, taken a row of each in turn, see every
// row once and in order.
TEST(PgReadAheadServer, TwoSetsReadInTurnOnOneSession) {
  HALVOY_REQUIRE_PG();
  test::THangGuard guard("two sets read in turn");
  auto connection = OneSession();
  TGate firstGate(kGate), secondGate(kSecondGate);
  auto first = HalfRead(*connection, LongSql(kGate));
  TOwned<TPgSQLRecordSet> second;
  firstGate.OpenWhile(*connection, [&] { second = HalfRead(*connection, LongSql(kSecondGate)); });
  TPgSQLRecordSet* sets[] = {first.get(), second.get()};
  std::unique_ptr<Byte, decltype(&TData::FreeRecBuf)> bufs[] = {{first->AllocRecBuf(), &TData::FreeRecBuf},
                                                                {second->AllocRecBuf(), &TData::FreeRecBuf}};
  Integer rows[] = {0, 0};
  bool inOrder = true;
  for (TPgSQLRecordSet* set : sets) set->SetToBegin();
  secondGate.OpenWhile(*connection, [&] {
    for (bool more = true; more;) {
      more = false;
      for (int i = 0; i < 2; ++i) {
        sets[i]->GetNextRecord(bufs[i].get());
        if (sets[i]->GetEOF()) continue;
        more = true;
        ++rows[i];
        inOrder = inOrder && VarToInteger(sets[i]->GetFieldAsVariant(sets[i]->Fields().GetItem(0),
                                                                     bufs[i].get())) == rows[i];
      }
    }
  });
  EXPECT_EQ(rows[0], kRows);
  EXPECT_EQ(rows[1], kRows);
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(connection->SelectValue("SELECT 'after'"), "after");
}

// A reply that changes the session's DateStyle at its end: the reader thread takes in the
// server's report while the set is walked (the walk's blocks follow no report the thread is
// writing), and the next set's dates read in the new style.
TEST(PgReadAheadServer, ADateStyleReportedMidWalkIsFollowedAfterTheReply) {
  HALVOY_REQUIRE_PG();
  test::THangGuard guard("a DateStyle changed at a reply's end");
  auto connection = OneSession();
  TGate gate(kGate);
  auto recordSet = HalfRead(
      *connection, "SELECT g AS n, CASE WHEN g = 10000 THEN pg_advisory_xact_lock_shared(" + IntToStr(kGate) +
                       ")::text WHEN g = 20000 THEN set_config('datestyle', 'SQL, DMY', "
                       "false) END AS p FROM generate_series(1, 20000) g");
  gate.OpenWhile(*connection, [&] { ExpectEveryRow(*recordSet); });
  recordSet->Close();
  auto dates = OpenInBlocks(*connection, "SELECT date '2024-02-29' AS d");
  std::unique_ptr<Byte, decltype(&TData::FreeRecBuf)> buf(dates->AllocRecBuf(), &TData::FreeRecBuf);
  dates->SetToBegin();
  dates->GetNextRecord(buf.get());
  EXPECT_EQ(VarToStr(dates->GetFieldAsVariant(dates->Fields().GetItem(0), buf.get())), "2024-02-29");
  dates->Close();
  EXPECT_EQ(connection->SelectValue("SHOW datestyle"), "SQL, DMY");
}

// The same for standard_conforming_strings, which quoting a literal reads: literals quoted along
// the walk, while the thread takes in the report at the reply's end (ThreadSanitizer saw the two
// meet in the server's settings), keep the style last taken in, and one quoted after the reply
// escapes its backslashes.
TEST(PgReadAheadServer, StringSettingsReportedMidWalkAreFollowedAfterTheReply) {
  HALVOY_REQUIRE_PG();
  test::THangGuard guard("standard_conforming_strings changed at a reply's end");
  auto connection = OneSession();
  const String plain = "'a\\b'";
  const String escaped = "'a\\\\b'";
  ASSERT_EQ(connection->QuoteLiteral("a\\b"), plain);
  TGate gate(kGate);
  auto recordSet = HalfRead(
      *connection, "SELECT g AS n, CASE WHEN g = 10000 THEN pg_advisory_xact_lock_shared(" + IntToStr(kGate) +
                       ")::text WHEN g = 20000 THEN set_config('standard_conforming_strings', 'off', "
                       "false) END AS p FROM generate_series(1, 20000) g");
  Integer other = 0;
  gate.OpenWhile(*connection, [&] {
    const TWalk walk = Walk(*recordSet, [&] {
      const String quoted = connection->QuoteLiteral("a\\b");
      if (quoted != plain && quoted != escaped) ++other;
    });
    EXPECT_EQ(walk.rows, kRows);
  });
  EXPECT_EQ(other, 0);
  recordSet->Close();
  EXPECT_EQ(connection->QuoteLiteral("a\\b"), escaped);
  EXPECT_EQ(connection->SelectValue("SHOW standard_conforming_strings"), "off");
}

// The set closed, reopened or freed while the reader thread is still reading its reply:
// the next statement reads its own reply, not the rest of the old one.
TEST(PgReadAheadServer, ASetLeftHalfReadLeavesTheSessionClean) {
  HALVOY_REQUIRE_PG();
  test::THangGuard guard("a set left mid-read");
  auto connection = OneSession();
  struct Case {
    const char* what;
    std::function<void(TOwned<TPgSQLRecordSet>&)> leave;
  };
  const Case cases[] = {
      {"closed", [](TOwned<TPgSQLRecordSet>& s) { s->Close(); }},
      {"freed", [](TOwned<TPgSQLRecordSet>& s) { s.reset(); }},
      {"reopened",
       [](TOwned<TPgSQLRecordSet>& s) {
         s->Close();
         s->Open();
         ExpectEveryRow(*s);
       }},
  };
  TGate gate(kGate);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gate.Close();
    auto recordSet = HalfRead(*connection, LongSql(kGate));
    gate.OpenWhile(*connection, [&] { c.leave(recordSet); });
    EXPECT_EQ(connection->SelectValue("SELECT 'next'"), "next");
    EXPECT_EQ(connection->SelectValue("SELECT count(*) FROM generate_series(1, 7)"), "7");
  }
}

// An error in the middle of the reply (after rows the reader thread has read ahead), the
// statement cancelled while it runs, or the session killed from outside: the walk ends with the server's
// text, never a hang, and the connection is usable again (after a reconnect when the session is gone).
TEST(PgReadAheadServer, AnErrorOrAKillMidReplyEndsTheWalkWithItsText) {
  HALVOY_REQUIRE_PG();
  test::THangGuard guard("an error mid-read");
  enum TMeanwhile { mwNothing, mwCancel, mwKill };
  struct Case {
    const char* what;
    String sql;
    TMeanwhile meanwhile;
    const char* text;
    bool held = false;  // at the gate half way
  };
  const Case cases[] = {
      // Held at the gate before the error: the walk starts with the reply still open.
      {"an error row",
       "SELECT CASE WHEN g = 15000 THEN 1 / (g - g) ELSE g END AS n, repeat('x', 120) AS t, "
       "CASE WHEN g = 10000 THEN pg_advisory_xact_lock_shared(" +
           IntToStr(kGate) +
           ")::text END AS p "
           "FROM generate_series(1, 20000) g",
       mwNothing, "division by zero", true},
      // The rows before the error fill the second block exactly: the end of the rows is not the
      // end of the reply.
      {"an error row after whole blocks",
       "SELECT CASE WHEN g = 51 THEN 1 / (g - g) ELSE g END AS n FROM generate_series(1, 100) g", mwNothing,
       "division by zero"},
      {"the statement cancelled", kPausedSql, mwCancel, "canceling statement due to user request"},
      {"the session killed", kPausedSql, mwKill, "terminat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto connection = OneSession();
    TGate gate(kGate);
    auto recordSet = HalfRead(*connection, c.sql);
    if (c.meanwhile == mwCancel) connection->BreakExec();
    if (c.meanwhile == mwKill) {
      auto killer = OneSession();
      EXPECT_EQ(killer->SelectValue("SELECT pg_terminate_backend(" +
                                    IntToStr(connection->GetProtocol()->ProcessID()) + ", 5000)::int"),
                "1");
    }
    std::string message;
    const auto walk = [&] { message = test::RaisedMessage<Exception>([&] { Walk(*recordSet); }); };
    if (c.held)
      gate.OpenWhile(*connection, walk);
    else
      walk();
    // A killed session may say why before it goes, or only close.
    EXPECT_TRUE(message.find(c.text) != std::string::npos ||
                (c.meanwhile == mwKill && message.find("closed") != std::string::npos))
        << message;
    recordSet->Close();
    if (c.meanwhile == mwKill) {
      connection->Disconnect();
      connection->Connect(String());
    }
    EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
  }
}

// The connection closed with a set still half read: nothing hangs, and the set goes after it
// without touching the session.
TEST(PgReadAheadServer, DisconnectingMidReplyDoesNotWait) {
  HALVOY_REQUIRE_PG();
  test::THangGuard guard("a disconnect mid-read");
  auto connection = OneSession();
  // Held at the gate until after the disconnect: the reply is open when it comes.
  TGate gate(kGate);
  auto recordSet = HalfRead(*connection, LongSql(kGate));
  connection->Disconnect();
  EXPECT_FALSE(connection->GetConnected());
  recordSet.reset();
  connection->Connect(String());
  EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
}

// The same while the server is silent half way through the reply: the reader thread's read would wait
// as long as the statement may take (for a statement without a timeout, without end), so the
// disconnect cuts it short instead of waiting for the server to speak again; over TLS too, where
// the read is the TLS session's.
TEST(PgReadAheadServer, DisconnectingDuringASilentReplyDoesNotWaitForTheServer) {
  HALVOY_REQUIRE_PG();
  test::THangGuard guard("a disconnect during a silent reply");
  struct Case {
    TSSLMode mode;
    const char* ssl;  // what the server says of the session
  };
  for (const Case& c : {Case{smDisable, "false"}, Case{smRequire, "true"}}) {
    SCOPED_TRACE(c.ssl);
    auto connection = OneSession(c.mode);
    ASSERT_EQ(connection->SelectValue("SELECT ssl::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()"),
              c.ssl);
    // The pause comes after a few blocks: the reader thread has read all before it soon after the
    // server starts to sleep.
    auto recordSet =
        HalfRead(*connection,
                 "SELECT g AS n, repeat('x', 120) AS t, CASE WHEN g = 1000 THEN pg_sleep(60)::text "
                 "END AS p FROM generate_series(1, 2000) g");
    WaitUntilTheServerIs(*connection, "wait_event = 'PgSleep'");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto started = std::chrono::steady_clock::now();
    connection->Disconnect();
    // Far below the transport's default wait of 30 seconds and the pause of 60.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(connection->GetConnected());
    recordSet.reset();
    connection->Connect(String());
    EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
  }
}

// A read-ahead that failed after the rows anyone asked for, its set closed without meeting the
// failure: the error was that reply's, and the next set read ahead on the session gets its own rows.
TEST(PgReadAheadServer, AFailureOfAClosedSetsReplyDoesNotReachTheNextSet) {
  HALVOY_REQUIRE_PG();
  test::THangGuard guard("a set after one whose read-ahead failed");
  auto connection = OneSession();
  auto failed =
      HalfRead(*connection,
               "SELECT CASE WHEN g = 1000 THEN 1 / (g - g) ELSE g END AS n FROM generate_series(1, 2000) g");
  // The reader thread meets the error soon after the first block; the session is then idle again.
  WaitUntilTheServerIs(*connection, "state = 'idle'");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  failed->Close();
  TGate gate(kGate);
  auto next = HalfRead(*connection, LongSql(kGate));
  gate.OpenWhile(*connection, [&] {
    EXPECT_EQ(test::RaisedMessage<Exception>([&] { ExpectEveryRow(*next); }), "<none>");
  });
}

// The rows of a reply cut short by a disconnect end with an error, also when the set is walked
// after the connection has opened a new session: they must not read as the whole result.
TEST(PgReadAheadServer, ARepliesRowsCutByADisconnectEndWithAnError) {
  HALVOY_REQUIRE_PG();
  test::THangGuard guard("a set walked after its reply was cut");
  // The server silent half way (the reader thread waits in a read), or still streaming (the reader
  // may be between two rows when the session goes).
  for (const bool silent : {true, false})
    for (const bool reconnect : {false, true}) {
      SCOPED_TRACE(std::string(silent ? "silent" : "streaming") +
                   (reconnect ? ", after a new session" : ", while disconnected"));
      auto connection = OneSession();
      // Streaming, the reply is held at the gate until after the disconnect: it is cut, never whole.
      TGate gate(kGate);
      auto recordSet =
          HalfRead(*connection, silent ? "SELECT g AS n, CASE WHEN g = 1000 THEN pg_sleep(60)::text END AS p "
                                         "FROM generate_series(1, 2000) g"
                                       : LongSql(kGate));
      if (silent) WaitUntilTheServerIs(*connection, "wait_event = 'PgSleep'");
      connection->Disconnect();
      if (reconnect) connection->Connect(String());
      EXPECT_NE(test::RaisedMessage<Exception>([&] { Walk(*recordSet); }), "<none>");
      recordSet.reset();
      if (reconnect) {
        EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
      }
    }
}

}  // namespace
}  // namespace halvoy
