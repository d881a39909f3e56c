// What a spare session's COMMIT sent without waiting, and the loss of such a session, leave: who
// hears a failure, and once; which session goes on; what is kept.
#include "tests/PostgreSql/client/PgOpenRoundTrips.h"

namespace halvoy {
namespace {

// The round trips' fixture under a suite of its own: a suite's tests share one fixture class.
class PgSpareSessions : public PgOpenRoundTrips {};

TEST_F(PgSpareSessions, ACommitThatFailsAfterTheCloseIsReportedByTheNextStatement) {
  const std::string once = Table() + "_once";
  Run("CREATE TABLE " + once + " (i int UNIQUE DEFERRABLE INITIALLY DEFERRED); CREATE FUNCTION " + once +
      "_twice() RETURNS int LANGUAGE sql AS 'INSERT INTO " + once + " VALUES (1), (1); SELECT 1'");
  // A SELECT that writes and ends within its first block: reported as failed, it keeps nothing.
  Run("CREATE TABLE " + once + "_notes (i int); CREATE FUNCTION " + once +
      "_note() RETURNS int LANGUAGE sql AS " + "'INSERT INTO " + once + "_notes VALUES (1); SELECT 1'");
  test::TTapConnection* spare = ShowFirstBlock("SELECT id, name FROM " + Table() + " ORDER BY id");
  const auto runError = [this](const std::string& sql) -> std::string {
    try {
      Run(sql);
    } catch (const Exception& error) {
      return error.Message();
    }
    return "";
  };
  struct TCase {
    bool nextOnSpare;
    bool spareReadFirst;
    // Read in part: its COMMIT goes with the close, and the next open on the spare is sent before
    // that COMMIT's answer is read.
    bool partlyRead;
    // The next open writes and ends within its first block.
    bool nextWrites = false;
    // The statement on the connection was prepared before the close: its run does not prepare.
    bool nextPrepared = false;
  };
  for (const TCase& c : {TCase{true, false, false}, TCase{false, false, false}, TCase{true, true, false},
                         TCase{false, true, false}, TCase{true, false, true}, TCase{false, false, true},
                         TCase{true, false, true, true}, TCase{false, false, false, false, true},
                         TCase{false, false, true, false, true}}) {
    SCOPED_TRACE(c.nextOnSpare ? "an open on the spare session" : "a statement on the connection");
    SCOPED_TRACE(c.spareReadFirst ? "the spare session read first" : "");
    SCOPED_TRACE(c.partlyRead ? "read in part" : "read with its first block");
    SCOPED_TRACE(c.nextPrepared ? "prepared before" : "");
    auto prepared = MakeOwned<TOmniQuery>(nullptr);
    prepared->SetConnection(connection_.get());
    prepared->SQL()->SetText("UPDATE " + Table() + " SET name = name WHERE id = 0");
    if (c.nextPrepared) prepared->Prepare();
    query_->SQL()->SetText(
        c.partlyRead ? "SELECT id, (SELECT " + once + "_twice()) AS x FROM " + Table() + " ORDER BY id"
                     : "SELECT " + once + "_twice() AS x FROM " + Table() + " WHERE id = 1");
    // Read to its end with its first block: the spare session goes back as the open ends.
    query_->Open();
    EXPECT_EQ(query_->FieldByName("X")->AsInteger(), 1);
    // The COMMIT's answer read by a statement on the spare session itself, which the connection
    // holds again: its failure is still owed to the connection's next statement.
    if (c.spareReadFirst) {
      EXPECT_EQ(spare->SelectValue("SELECT 2"), "2");
      EXPECT_TRUE(spare->GetProtocol()->CommitUnread());
    }
    query_->Close();
    spare->ClearTap();
    const std::string error =
        c.nextOnSpare
            ? OpenError(*query_, c.nextWrites
                                     ? "SELECT " + once + "_note() AS x FROM " + Table() + " WHERE id = 1"
                                     : "SELECT id FROM " + Table())
        : c.nextPrepared ? test::RaisedMessage<Exception>([&] { prepared->Execute(); })
                         : runError("SELECT 1");
    EXPECT_NE(error.find("duplicate key"), std::string::npos) << error;
    // The failing open went out at once behind the COMMIT; what it read was rolled back.
    if (c.nextOnSpare && c.partlyRead) EXPECT_EQ(spare->TestProtocol()->waits, 2);
    // Heard once: the statement after it runs.
    EXPECT_EQ(runError("SELECT 1"), "");
    EXPECT_EQ(static_cast<TPgSQLConnection*>(connection_->ServerConnection())
                  ->SelectValue("SELECT count(*) FROM " + once),
              "0");
    EXPECT_EQ(static_cast<TPgSQLConnection*>(connection_->ServerConnection())
                  ->SelectValue("SELECT count(*) FROM " + once + "_notes"),
              "0");
    ExpectSpareIdle(spare);
  }
  // A kept spare whose settings changed since it was given back is let go, but only once that
  // COMMIT's answer was read: the next open tells its failure all the same.
  query_->SQL()->SetText("SELECT id, (SELECT " + once + "_twice()) AS x FROM " + Table() + " ORDER BY id");
  query_->Open();
  query_->Close();
  static_cast<TPgSQLConnection*>(connection_->ServerConnection())
      ->SetProp(prApplicationName, String("halvoy other"));
  const std::string error = OpenError(*query_, "SELECT id FROM " + Table());
  EXPECT_NE(error.find("duplicate key"), std::string::npos) << error;
  EXPECT_EQ(runError("SELECT 1"), "");
  EXPECT_EQ(static_cast<TPgSQLConnection*>(connection_->ServerConnection())
                ->SelectValue("SELECT count(*) FROM " + once),
            "0");
  Run("DROP FUNCTION " + once + "_twice(); DROP TABLE " + once + "; DROP FUNCTION " + once +
      "_note(); DROP TABLE " + once + "_notes");
}

// A pooled connection's spare sessions come from its pool and go back to it, their COMMIT waited
// for: a failed one is told all the same, by the connection's next statement or, given back to the
// pool first, by the close that gives it back; never to the next user of the pooled sessions.
TEST_F(PgSpareSessions, ACommitThatFailsOnAPooledConnectionsSpareIsToldToItsUser) {
  const std::string once = Table() + "_pooled";
  Run("CREATE TABLE " + once + " (i int UNIQUE DEFERRABLE INITIALLY DEFERRED); CREATE FUNCTION " + once +
      "_twice() RETURNS int LANGUAGE sql AS 'INSERT INTO " + once + " VALUES (1), (1); SELECT 1'");
  const TPgPoolsGo poolsGo;
  const auto pooled = [this] { return PooledLike(*connection_); };
  // The message of what sql raises on connection; empty when it runs.
  const auto runError = [](TOmniConnection& connection, const std::string& sql) -> std::string {
    auto run = MakeOwned<TOmniQuery>(nullptr);
    run->SetConnection(&connection);
    run->SQL()->SetText(sql);
    try {
      run->Execute();
    } catch (const Exception& error) {
      return error.Message();
    }
    return "";
  };
  const auto readTwice = [&](TOmniConnection& connection) {
    auto query =
        OpenInBlocks(connection, "SELECT " + once + "_twice() AS x FROM " + Table() + " WHERE id = 1");
    EXPECT_EQ(query->FieldByName("X")->AsInteger(), 1);
    query->Close();
  };

  auto first = pooled();
  readTwice(*first);
  std::string error = runError(*first, "SELECT 1");
  EXPECT_NE(error.find("duplicate key"), std::string::npos) << error;
  EXPECT_EQ(runError(*first, "SELECT 1"), "");

  readTwice(*first);
  error.clear();
  try {
    first->Disconnect();
  } catch (const Exception& raised) {
    error = raised.Message();
  }
  EXPECT_NE(error.find("duplicate key"), std::string::npos) << error;
  EXPECT_FALSE(first->Connected());
  // The pool holds the connection's session and its spare: the next users of both run.
  auto next = pooled();
  auto other = pooled();
  EXPECT_EQ(runError(*next, "SELECT 1"), "");
  EXPECT_EQ(runError(*other, "SELECT 1"), "");
  EXPECT_EQ(static_cast<TPgSQLConnection*>(connection_->ServerConnection())
                ->SelectValue("SELECT count(*) FROM " + once),
            "0");
  next->Disconnect();
  other->Disconnect();
  Run("DROP FUNCTION " + once + "_twice(); DROP TABLE " + once);
}

TEST_F(PgSpareSessions, AKeptSpareSessionWhoseServerWentAwayIsNotHandedOnAgain) {
  test::TTapConnection* spare = ShowFirstBlock("SELECT id, name FROM " + Table() + " ORDER BY id");
  const Integer pid = spare->GetProtocol()->ProcessID();
  auto observer = test::ConnectSuper();
  test::Scalar(*observer, "select pg_terminate_backend(" + IntToStr(pid) + ")");

  // The BEGIN that waits for the statement meets the closed session with it: the open fails as
  // a lost session, and the next one reads on a new spare session.
  query_->SQL()->SetText("SELECT id, name FROM " + Table() + " ORDER BY id");
  EXPECT_THROW(query_->Open(), Exception);
  EXPECT_FALSE(query_->Active());
  query_->Open();
  EXPECT_EQ(query_->FieldByName("ID")->AsInteger(), 1);
  auto* now = static_cast<test::TTapConnection*>(
      static_cast<TPgSQLCommand*>(query_->RecordSet()->GetCommand())->UsedConnection());
  EXPECT_NE(now->GetProtocol()->ProcessID(), pid);
  query_->Close();
}

// A kept spare session lost where its next open arms the implicit transaction: in the answer it
// owes to the read before (the server ended it after it took that read's Sync, while the COMMIT
// waited in a deferred trigger), or at that open's own send (the connection reset, no answer
// owed). The open fails as a lost session's, the session is let go, not kept for the next open,
// and that one reads on a new session; no statement runs twice.
TEST_F(PgSpareSessions, ASpareLostWhereTheNextOpenArmsItsTransactionIsNotHandedOnAgain) {
  const std::string slow = Table() + "_slow";
  // Each run writes its number; the first one's COMMIT waits in a deferred trigger.
  Run("CREATE SEQUENCE " + slow + "_runs; CREATE TABLE " + slow + " (i bigint); CREATE FUNCTION " + slow +
      "_wait() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN IF NEW.i = 1 THEN PERFORM pg_sleep(30); END IF; "
      "RETURN NULL; END$$; CREATE CONSTRAINT TRIGGER " +
      slow + "_at_commit AFTER INSERT ON " + slow +
      " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION " + slow + "_wait(); CREATE FUNCTION " +
      slow + "_run() RETURNS bigint LANGUAGE sql AS $$INSERT INTO " + slow + " VALUES (nextval('" + slow +
      "_runs')); SELECT currval('" + slow + "_runs')$$");
  const std::string counted =
      "SELECT " + slow + "_run() AS run, pg_backend_pid() AS pid FROM " + Table() + " WHERE id = 7";
  // The open that meets the loss fails with it; the next one runs once, on a spare session made
  // anew. That one, kept, is the spare session read on next.
  const auto expectLetGo = [&](Integer lostPid, Integer run, const std::string& loss) {
    const std::string error = OpenError(*query_, counted);
    EXPECT_NE(error.find(loss), std::string::npos) << error;
    query_->Open();
    EXPECT_EQ(query_->FieldByName("RUN")->AsInteger(), run);
    const Integer readOn = query_->FieldByName("PID")->AsInteger();
    query_->Close();
    EXPECT_NE(readOn, lostPid);
    EXPECT_NE(readOn,
              static_cast<TPgSQLConnection*>(connection_->ServerConnection())->GetProtocol()->ProcessID());
    test::TTapConnection* spare = ShowFirstBlock("SELECT id, name FROM " + Table() + " ORDER BY id");
    EXPECT_EQ(spare->GetProtocol()->ProcessID(), readOn);
    return spare;
  };

  test::TTapConnection* spare = ShowFirstBlock("SELECT id, name FROM " + Table() + " ORDER BY id");
  const Integer pid = spare->GetProtocol()->ProcessID();
  query_->SQL()->SetText(counted);
  query_->Open();
  EXPECT_EQ(query_->FieldByName("RUN")->AsInteger(), 1);
  EXPECT_EQ(query_->FieldByName("PID")->AsInteger(), pid);
  query_->Close();
  EXPECT_TRUE(spare->GetProtocol()->CommitAnswerUnread());
  auto observer = test::ConnectSuper();
  test::WaitUntilSleeping(*observer, pid);
  EXPECT_EQ(test::Scalar(*observer, "SELECT pg_terminate_backend(" + IntToStr(pid) + ", 10000)"), "t");
  spare = expectLetGo(pid, 2, "terminating connection");

  // Its answers read: the open owes nothing, and its own send fails.
  Run("SELECT 1");
  ASSERT_FALSE(spare->GetProtocol()->CommitUnread());
  spare->TestProtocol()->reset_on_write = true;
  expectLetGo(spare->GetProtocol()->ProcessID(), 3, "reset");

  // The lost run's write went with its session; the last COMMIT is settled by this statement.
  Run("SELECT 1");
  EXPECT_EQ(test::Scalar(*observer, "SELECT string_agg(i::text, ',' ORDER BY i) FROM " + slow), "2,3");
  Run("DROP TABLE " + slow + "; DROP FUNCTION " + slow + "_run(); DROP FUNCTION " + slow +
      "_wait(); DROP SEQUENCE " + slow + "_runs");
}

// What a connection's error handler hears while this lives.
class THeardErrors {
 public:
  explicit THeardErrors(TOmniConnection& connection) : connection_(connection) {
    connection.OnError = MakeMethod<&THeardErrors::Handle>(this);
  }
  ~THeardErrors() { connection_.OnError = {}; }
  THeardErrors(const THeardErrors&) = delete;
  THeardErrors& operator=(const THeardErrors&) = delete;
  std::vector<std::string> messages;

 private:
  void Handle(TObject*, EDAError* error, bool&) { messages.push_back(error->Message()); }
  TOmniConnection& connection_;
};

// A kept spare session lost where its next open reads or writes on it: whatever it owed (the
// answer of the COMMIT it went back with, read or not yet written to, or nothing), the open fails
// with the loss, the connection's error handler hears it once, and it is the connection's loss: its
// own session is made anew. The lost session is let go without a word to it, not connected again
// only to be dropped. Where the COMMIT owed had failed, that failure is what the open tells and the
// connection's session stays; so it does when a statement on the connection settles a lost spare's
// answer (it raises the loss and is the connection's to retry). No open runs twice, a failing one
// never.
TEST_F(PgSpareSessions, ALostSpareSessionIsToldOnceAndHandledOneWay) {
  const std::string lost = Table() + "_lost";
  // Each run writes its number; one asked to sleeps in a deferred trigger at its COMMIT. The
  // second function writes what a deferred check refuses at the COMMIT.
  Run("CREATE SEQUENCE " + lost + "_runs; CREATE TABLE " + lost +
      " (i bigint, sleep boolean); CREATE FUNCTION " + lost +
      "_wait() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN IF NEW.sleep THEN PERFORM pg_sleep(30); END IF; "
      "RETURN NULL; END$$; CREATE CONSTRAINT TRIGGER " +
      lost + "_at_commit AFTER INSERT ON " + lost +
      " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION " + lost + "_wait(); CREATE FUNCTION " +
      lost + "_run(sleep boolean) RETURNS bigint LANGUAGE sql AS $$INSERT INTO " + lost +
      " VALUES (nextval('" + lost + "_runs'), sleep); SELECT currval('" + lost + "_runs')$$; CREATE TABLE " +
      lost + "_once (i int UNIQUE DEFERRABLE INITIALLY DEFERRED); CREATE FUNCTION " + lost +
      "_twice() RETURNS int LANGUAGE sql AS 'INSERT INTO " + lost + "_once VALUES (1), (1); SELECT 1'");
  const auto counted = [&](bool sleep) {
    return "SELECT " + lost + "_run(" + (sleep ? "true" : "false") +
           ") AS run, pg_backend_pid() AS pid FROM " + Table() + " WHERE id = 7";
  };
  THeardErrors heard(*connection_);
  const auto mainSession = [this] { return static_cast<TPgSQLConnection*>(connection_->ServerConnection()); };
  auto observer = test::ConnectSuper();
  // The runs kept, in order: a run whose COMMIT died with its session is not.
  Integer runs = 0;
  std::string kept;
  const auto openCounted = [&](bool sleep) {
    query_->SQL()->SetText(counted(sleep));
    query_->Open();
    EXPECT_EQ(query_->FieldByName("RUN")->AsInteger(), ++runs);
    const Integer pid = query_->FieldByName("PID")->AsInteger();
    query_->Close();
    if (!sleep) kept += (kept.empty() ? "" : ",") + IntToStr(runs);
    return pid;
  };

  enum TLoss {
    lsAnswerOwed,
    lsWriteWithAnswerOwed,
    lsNothingOwed,
    lsAfterFailedCommit,
    lsSettledByConnection
  };
  struct TCase {
    TLoss loss;
    bool prepareFirst;
  };
  for (const TCase& c :
       {TCase{lsAnswerOwed, false}, TCase{lsAnswerOwed, true}, TCase{lsWriteWithAnswerOwed, false},
        TCase{lsWriteWithAnswerOwed, true}, TCase{lsNothingOwed, false}, TCase{lsNothingOwed, true},
        TCase{lsAfterFailedCommit, false}, TCase{lsSettledByConnection, false}}) {
    constexpr const char* names[] = {"lost in the answer owed", "lost at the write, an answer owed",
                                     "lost, nothing owed", "lost after the COMMIT owed failed",
                                     "settled by a statement on the connection"};
    SCOPED_TRACE(names[c.loss]);
    SCOPED_TRACE(c.prepareFirst ? "prepared first" : "described by its execution");
    test::TTapConnection* spare = ShowFirstBlock("SELECT id, name FROM " + Table() + " ORDER BY id");
    const Integer pid = spare->GetProtocol()->ProcessID();
    switch (c.loss) {
      case lsAnswerOwed:
      case lsSettledByConnection:
        EXPECT_EQ(openCounted(true), pid);
        test::WaitUntilSleeping(*observer, pid);
        EXPECT_EQ(test::Scalar(*observer, "SELECT pg_terminate_backend(" + IntToStr(pid) + ", 10000)"), "t");
        break;
      case lsWriteWithAnswerOwed:
        EXPECT_EQ(openCounted(false), pid);
        ASSERT_TRUE(spare->GetProtocol()->CommitAnswerUnread());
        spare->TestProtocol()->reset_on_write = true;
        break;
      case lsNothingOwed:
        EXPECT_EQ(openCounted(false), pid);
        Run("SELECT 1");
        ASSERT_FALSE(spare->GetProtocol()->CommitUnread());
        EXPECT_EQ(test::Scalar(*observer, "SELECT pg_terminate_backend(" + IntToStr(pid) + ", 10000)"), "t");
        break;
      case lsAfterFailedCommit:
        query_->SQL()->SetText("SELECT " + lost + "_twice() AS x FROM " + Table() + " WHERE id = 1");
        query_->Open();
        query_->Close();
        break;
    }
    const Integer mainPid = mainSession()->GetProtocol()->ProcessID();
    heard.messages.clear();
    const int connects = test::TTestProtocol::Connects();
    std::string error;
    if (c.loss == lsSettledByConnection) {
      error = test::RaisedMessage<Exception>([&] { Run("SELECT 1"); });
    } else if (c.loss == lsAfterFailedCommit) {
      // The statement ends its own session after the COMMIT's failure was read.
      error =
          OpenError(*query_, "SELECT id FROM " + Table() + " WHERE pg_terminate_backend(pg_backend_pid())");
    } else {
      error = OpenError(*query_, counted(false), c.prepareFirst);
    }
    const bool failedCommit = c.loss == lsAfterFailedCommit;
    const bool connectionsLoss = c.loss != lsAfterFailedCommit && c.loss != lsSettledByConnection;
    if (failedCommit) {
      EXPECT_NE(error.find("duplicate key"), std::string::npos) << error;
    } else {
      EXPECT_TRUE(error.find("terminating connection") != std::string::npos ||
                  error.find("reset") != std::string::npos || error.find("closed") != std::string::npos ||
                  error.find("Broken pipe") != std::string::npos)
          << error;
    }
    // Told once, by what failed; the lost session not connected again.
    EXPECT_EQ(heard.messages,
              c.loss == lsSettledByConnection ? std::vector<std::string>{} : std::vector<std::string>{error});
    EXPECT_EQ(test::TTestProtocol::Connects() - connects, connectionsLoss ? 1 : 0);
    EXPECT_EQ(mainSession()->GetProtocol()->ProcessID() != mainPid, connectionsLoss);
    EXPECT_TRUE(mainSession()->Valid());
    // Not told again; the next open reads on a new spare session.
    EXPECT_EQ(test::RaisedMessage<Exception>([&] { Run("SELECT 1"); }), "<none>");
    EXPECT_EQ(heard.messages.size(), c.loss == lsSettledByConnection ? 0u : 1u);
    const Integer readOn = openCounted(false);
    EXPECT_NE(readOn, pid);
    EXPECT_NE(readOn, mainSession()->GetProtocol()->ProcessID());
    // The session kept for the next read answers to the connection's handler again, as before
    // its give-back took it off.
    EXPECT_TRUE(ShowFirstBlock("SELECT id, name FROM " + Table() + " ORDER BY id")->OnError() ==
                mainSession()->OnError());
  }
  Run("SELECT 1");
  EXPECT_EQ(test::Scalar(*observer, "SELECT string_agg(i::text, ',' ORDER BY i) FROM " + lost), kept);
  EXPECT_EQ(test::Scalar(*observer, "SELECT count(*) FROM " + lost + "_once"), "0");
  Run("DROP TABLE " + lost + "; DROP FUNCTION " + lost + "_run(boolean); DROP FUNCTION " + lost +
      "_wait(); DROP SEQUENCE " + lost + "_runs; DROP FUNCTION " + lost + "_twice(); DROP TABLE " + lost +
      "_once");
}

// A spare given back while another is kept idle commits and waits there; its COMMIT's failure is
// told by the connection's next statement, and heard once: not also by the handler the spare copied
// from the connection, at the close that gave it back.
TEST_F(PgSpareSessions, ACommitThatFailsWhereTheSpareIsGivenBackIsHeardOnce) {
  const std::string once = Table() + "_waited";
  Run("CREATE TABLE " + once + " (i int UNIQUE DEFERRABLE INITIALLY DEFERRED); CREATE FUNCTION " + once +
      "_twice() RETURNS int LANGUAGE sql AS 'INSERT INTO " + once + " VALUES (1), (1); SELECT 1'");
  THeardErrors heard(*connection_);
  // Both read in part, each on a spare of its own; the first one back is kept idle.
  auto first = OpenInBlocks(*connection_, "SELECT id FROM " + Table() + " ORDER BY id");
  auto second = OpenInBlocks(
      *connection_, "SELECT id, (SELECT " + once + "_twice()) AS x FROM " + Table() + " ORDER BY id");
  first->Close();
  second->Close();
  EXPECT_EQ(heard.messages, std::vector<std::string>{});
  const std::string error = test::RaisedMessage<Exception>([&] { Run("SELECT 1"); });
  EXPECT_NE(error.find("duplicate key"), std::string::npos) << error;
  EXPECT_EQ(heard.messages, std::vector<std::string>{error});
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { Run("SELECT 1"); }), "<none>");
  EXPECT_EQ(static_cast<TPgSQLConnection*>(connection_->ServerConnection())
                ->SelectValue("SELECT count(*) FROM " + once),
            "0");
  Run("DROP FUNCTION " + once + "_twice(); DROP TABLE " + once);
}

// The kept spare is handed to the next open only while it has the connection's settings: after
// the search path changed (a statement on the connection, which settles the spare's COMMIT) or
// the application name did (nothing sent, the COMMIT still unread), the opens run with the new
// setting, and go on reusing the spare that first one gave back.
TEST_F(PgSpareSessions, AnOpenAfterASettingChangedRunsWithTheNewSetting) {
  const std::string schema = Table() + "_other";
  Run("CREATE SCHEMA " + schema + "; CREATE TABLE " + schema + "." + Table() +
      " AS SELECT 1 AS id, 'other 1'::text AS name");
  auto* pg = static_cast<TPgSQLConnection*>(connection_->ServerConnection());
  const auto openRow = [this] {
    query_->Close();
    query_->SQL()->SetText("SELECT name, current_schema(), current_setting('application_name') FROM " +
                           Table() + " WHERE id = 1");
    query_->Open();
    return query_->Fields()->Fields(0)->AsString() + " in " + query_->Fields()->Fields(1)->AsString() +
           " by " + query_->Fields()->Fields(2)->AsString();
  };
  const std::string app = Table() + "_app";
  pg->SetProp(prApplicationName, String(app));
  struct TCase {
    Integer prop;
    std::string setting;
    std::string row;
  };
  for (const TCase& c : {TCase{prSchema, "", "row 1 in public by " + app},
                         TCase{prSchema, schema, "other 1 in " + schema + " by " + app},
                         TCase{prApplicationName, app + "_b", "other 1 in " + schema + " by " + app + "_b"},
                         TCase{prSchema, "", "row 1 in public by " + app + "_b"},
                         TCase{prApplicationName, app, "row 1 in public by " + app}}) {
    SCOPED_TRACE(c.setting);
    pg->SetProp(c.prop, String(c.setting));
    // The first open after the change, then one handed the spare the first gave back.
    EXPECT_EQ(openRow(), c.row);
    EXPECT_EQ(openRow(), c.row);
  }
  query_->Close();
  Run("DROP SCHEMA " + schema + " CASCADE");
}

}  // namespace
}  // namespace halvoy
