// The query class against the demo database: one shared session, the 25-row opens, the error log,
// and the recovery of a session the server ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Common/universal/OmniConnection.h"
#include "app/foundation/db/ConnectionTest.h"
#include "app/foundation/db/LogMan.h"
#include "app/foundation/db/ServerSettings.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "platform/db/Fields.h"
#include "platform/os/Drives.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {
namespace {

std::string ReadQueryErrorLog() {
  QueryErrorLog()->GetFileName();
  std::ifstream in(DrivePath(QueryErrorLog()->FileName()), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DbQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    observer_ = std::make_unique<TObserver>();
    table_ = "tsq_scratch_" + std::to_string(getpid());
    observer_->Execute("drop table if exists " + table_);
    observer_->Execute("create table " + table_ + " (id serial primary key, v varchar(100))");
    observer_->Execute("grant all on " + table_ + " to hlv");
    observer_->Execute("grant all on sequence " + table_ + "_id_seq to hlv");
  }
  void TearDown() override {
    if (observer_ != nullptr) observer_->Execute("drop table if exists " + table_);
  }
  // A query with the statement set, not yet opened.
  static TOwned<TtsQuery> Query(const String& sql) {
    auto query = MakeOwned<TtsQuery>(nullptr);
    query->SQL()->SetText(sql);
    return query;
  }
  static constexpr const char* kSixtyRows = "select n from generate_series(1, 60) n order by n";
  // A list read 25 rows at a time on its 7th record, and one read whole on its 3rd.
  struct TListsAtRecords {
    TOwned<TtsQuery> partly;
    TOwned<TtsQuery> whole;
  };
  static TListsAtRecords ListsAtRecords() {
    TListsAtRecords lists{Query(kSixtyRows), Query(kSixtyRows)};
    lists.partly->Open();
    lists.partly->SetRecNo(7);
    lists.whole->OpenAll();
    lists.whole->SetRecNo(3);
    return lists;
  }
  static void ExpectBackOnTheirRecords(const TListsAtRecords& lists) {
    ASSERT_TRUE(lists.partly->Active());
    EXPECT_EQ(7, lists.partly->RecNo());
    EXPECT_EQ("7", lists.partly->Fields()->Fields(0)->AsString());
    ASSERT_TRUE(lists.whole->Active());
    EXPECT_EQ(3, lists.whole->RecNo());
  }

  TQueryScope scope_;
  std::unique_ptr<TObserver> observer_;
  std::string table_;
};

TEST_F(DbQuery, SharesOneConnectionFreedWithTheLastQuery) {
  auto first = Query(kSixtyRows);
  auto second = Query("select 1");
  EXPECT_EQ(SharedConnection(), first->Connection());
  EXPECT_EQ(SharedConnection(), second->Connection());
  EXPECT_EQ(2, LiveQueryCount());
  EXPECT_FALSE(first->GetConnected()) << "no database work before the first open";
  first->OpenAll();
  second->Open();
  EXPECT_EQ(1, observer_->Sessions()) << "both queries read on the one session";

  first.reset();
  EXPECT_TRUE(second->GetConnected());
  EXPECT_EQ(std::vector<TtsQuery*>{second.get()}, LiveQueries());
  second.reset();
  EXPECT_EQ(nullptr, SharedConnection());
  EXPECT_EQ(nullptr, SharedProvider());
  EXPECT_EQ(0, observer_->SessionsSettledAt(0));

  auto third = Query("select 2");
  EXPECT_NE(nullptr, SharedConnection());
  third->Open();
  EXPECT_EQ("2", third->Fields()->Fields(0)->AsString());
}

TEST_F(DbQuery, OpensReadingBlocksAndRecordsEveryStatement) {
  auto query = Query(kSixtyRows);
  query->Open();
  EXPECT_EQ(25, query->FetchRows());
  EXPECT_EQ("False", query->SpecificOptions().GetValue("FetchAll"));
  EXPECT_FALSE(query->Options()->RequiredFields());
  EXPECT_FALSE(query->IsFetchComplete()) << "the first open reads one block of 25";
  query->Close();
  query->OpenAll();
  EXPECT_TRUE(query->IsFetchComplete());
  EXPECT_EQ(60, query->RecordCount());

  auto statement = Query("insert into " + table_ + " (v) values ('a')");
  statement->ExecSQL();
  EXPECT_EQ(qmExecSQL, statement->LastMode());

  ASSERT_EQ(3u, scope_.Sent().size());
  const std::string sixty = String(kSixtyRows) + "\r\n";
  EXPECT_EQ(sixty, scope_.Sent()[0].Text);
  EXPECT_EQ(qmOpen, scope_.Sent()[0].Kind);
  EXPECT_EQ(qmOpenAll, scope_.Sent()[1].Kind);
  EXPECT_EQ(qmExecSQL, scope_.Sent()[2].Kind);
  EXPECT_EQ("1", observer_->Value("select count(*) from " + table_));
}

// A run sets its options only when they differ from the last run's or the list was changed
// since; each open still reads as its kind asks, also the one that finds its session ended and
// is run again on a new one.
TEST_F(DbQuery, EachRunReadsAsItsKindAsksWhateverRanBefore) {
  auto query = Query(kSixtyRows);
  struct Step {
    const char* fetchAll;  // set by hand before the run; "-": the list cleared
    bool all;
    bool lost = false;  // the program's sessions end before the run
  };
  const Step steps[] = {{"", false},       {"", false},     {"", true},       {"", true},
                        {"", false},       {"True", false}, {"-", false},     {"False", true},
                        {"-", true},       {"True", true},  {"", true, true}, {"", false, true},
                        {"", false, true}, {"", true, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.fetchAll) + (step.all ? " OpenAll" : " Open") + (step.lost ? " lost" : ""));
    query->Close();
    if (String(step.fetchAll) == "-") {
      query->SpecificOptions().Clear();
    } else if (*step.fetchAll != '\0') {
      query->SpecificOptions().SetValue("FetchAll", step.fetchAll);
    }
    if (step.lost) {
      ASSERT_GE(observer_->TerminateProgramSessions(), 1);
    }
    if (step.all) {
      query->OpenAll();
    } else {
      query->Open();
    }
    EXPECT_EQ(step.all ? "True" : "False", query->SpecificOptions().GetValue("FetchAll"));
    EXPECT_EQ("False", query->SpecificOptions().GetValue("ExtendedFieldsInfo"));
    EXPECT_EQ(step.all, query->IsFetchComplete());
    if (step.all) {
      EXPECT_EQ(60, query->RecordCount());
    }
  }
}

TEST_F(DbQuery, StatementErrorIsLoggedWithItsSqlAndTheSessionStaysUsable) {
  auto query = Query("select * from no_such_table_here");
  for (const auto& [run, title] :
       {std::pair<int, std::string>{0, "[Open] "}, {1, "[OpenAll] "}, {2, "[ExecSQL] "}}) {
    SCOPED_TRACE(title);
    const std::string before = ReadQueryErrorLog();
    try {
      if (run == 0) query->Open();
      if (run == 1) query->OpenAll();
      if (run == 2) query->ExecSQL();
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& error) {
      EXPECT_EQ(typeid(EDatabaseError), typeid(error)) << "the library's own class is not kept";
      EXPECT_NE(std::string::npos, error.Message().find("no_such_table_here"));
    }
    const std::string added = ReadQueryErrorLog().substr(before.size());
    EXPECT_NE(std::string::npos, added.find(title)) << added;
    EXPECT_NE(std::string::npos, added.find(": select * from no_such_table_here")) << added;
  }
  auto next = Query("select 7");
  next->Open();
  EXPECT_EQ("7", next->Fields()->Fields(0)->AsString());

  // The suite's server-information tool does not stop at a failed statement.
  SetRunningModuleNameForTests("OSTREVIN.EXE");
  EXPECT_NO_THROW(query->Open());
  EXPECT_FALSE(query->Active());
  SetRunningModuleNameForTests("");
}

TEST_F(DbQuery, TableKeyIsAskedOnlyWhenWanted) {
  auto query = Query("select id, v from " + table_);
  query->Open();
  EXPECT_EQ("", query->PriorKeyFields()) << "an open that only reads does not ask the catalogue";
  EXPECT_EQ("id", query->PSGetKeyFields());
  EXPECT_TRUE(query->FieldByName("id")->ProviderFlags().Contains(pfInKey));
  EXPECT_FALSE(query->FieldByName("v")->ProviderFlags().Contains(pfInKey));
  query->Close();
  query->Open();
  EXPECT_EQ("", query->PriorKeyFields()) << "asked again after the next open";
  EXPECT_EQ("id", query->PSGetKeyFields());

  // The key of the last open stays known once the dataset is closed, asked before or not.
  query->Close();
  EXPECT_EQ("id", query->PSGetKeyFields());
  query->Open();
  query->Close();
  EXPECT_EQ("id", query->PSGetKeyFields());
  // Another statement has no key until it is opened.
  query->SQL()->SetText("select 1 as id");
  EXPECT_EQ("", query->PSGetKeyFields());
}

TEST_F(DbQuery, EndedSessionIsReconnectedAndEveryQueryReopenedAtItsRecord) {
  const TListsAtRecords lists = ListsAtRecords();
  auto closed = Query("select 9");
  closed->Open();
  closed->Close();
  auto next = Query("select 5");
  ASSERT_GE(observer_->TerminateProgramSessions(), 1);

  next->Open();
  EXPECT_EQ("5", next->Fields()->Fields(0)->AsString());
  ExpectBackOnTheirRecords(lists);
  EXPECT_TRUE(closed->Active()) << "a query the program closed itself is reopened too";
  EXPECT_NE(std::string::npos, ReadQueryErrorLog().find(": select 5")) << "the failed open is logged";
}

// A session ended again while the queries are reopened on the new one (a pooler may hand the new
// session a server session that is being ended) is made anew once more: the call that met the
// first loss goes on, every query is back on its record, and a statement is stored once. Directly
// and through the test bed's pooler, when it is there.
TEST_F(DbQuery, ASessionEndedAgainWhileTheQueriesAreReopenedIsMadeAnew) {
  const char* pooler = std::getenv("HALVOY_PGBOUNCER_PORT");
  for (const int port : {0, pooler != nullptr ? std::atoi(pooler) : -1}) {
    if (port < 0) continue;
    for (const bool exec : {false, true}) {
      SCOPED_TRACE(std::string(port != 0 ? "through the pooler, " : "directly, ") +
                   (exec ? "ExecSQL" : "Open"));
      const TQueryScope scope(port);
      observer_->Execute("delete from " + table_);
      const TListsAtRecords lists = ListsAtRecords();
      auto next = Query(exec ? "insert into " + table_ + " (v) values ('once')" : std::string("select 5"));
      ASSERT_GE(observer_->TerminateProgramSessions(), 1);
      // The first statement meets the ended session; the first one after it that has a session
      // of the program to end (the pooler links one at its first statement) meets it ended.
      int statements = 0;
      bool endedAgain = false;
      const std::string logBefore = ReadQueryErrorLog();
      SetStatementHook([&](const TSentStatement&) {
        if (++statements > 1 && !endedAgain) endedAgain = observer_->TerminateProgramSessions() > 0;
      });
      if (exec) {
        EXPECT_NO_THROW(next->ExecSQL());
      } else {
        EXPECT_NO_THROW(next->Open());
        ASSERT_TRUE(next->Active());
        EXPECT_EQ("5", next->Fields()->Fields(0)->AsString());
      }
      SetStatementHook(nullptr);
      ASSERT_TRUE(endedAgain) << "no session was ended while the queries were reopened";
      const std::string logged = ReadQueryErrorLog().substr(logBefore.size());
      int losses = 0;
      for (const char* title : {"[Open] ", "[OpenAll] ", "[ExecSQL] "})
        for (std::size_t at = logged.find(title); at != std::string::npos; at = logged.find(title, at + 1))
          ++losses;
      EXPECT_EQ(2, losses) << "the loss and the reopen's loss: " << logged;
      ExpectBackOnTheirRecords(lists);
      EXPECT_EQ(exec ? "1" : "0", observer_->Value("select count(*) from " + table_ + " where v = 'once'"));
    }
  }
}

// A server that ends every session before the queries are back on it: the session is made anew
// three times, then the reopen's loss rises. The statement that met the first loss is not sent
// again, no list is left open on a dead session, and the next call connects anew.
TEST_F(DbQuery, ASessionEndedAtEveryReopenEndsInTheErrorAfterThreeTries) {
  for (const bool exec : {false, true}) {
    SCOPED_TRACE(exec ? "ExecSQL" : "Open");
    observer_->Execute("delete from " + table_);
    const TListsAtRecords lists = ListsAtRecords();
    auto next = Query(exec ? "insert into " + table_ + " (v) values ('once')" : std::string("select 5"));
    ASSERT_GE(observer_->TerminateProgramSessions(), 1);
    int statements = 0;
    int writes = 0;
    const std::string logBefore = ReadQueryErrorLog();
    SetStatementHook([&](const TSentStatement& statement) {
      writes += statement.Kind == qmExecSQL ? 1 : 0;
      if (++statements > 1) observer_->TerminateProgramSessions();
    });
    try {
      if (exec) {
        next->ExecSQL();
      } else {
        next->Open();
      }
      ADD_FAILURE() << "no error rose";
    } catch (const EDatabaseError& error) {
      EXPECT_NE(std::string::npos, error.Message().find("terminating connection")) << error.Message();
    }
    SetStatementHook(nullptr);
    const std::string logged = ReadQueryErrorLog().substr(logBefore.size());
    int losses = 0;
    for (std::size_t at = logged.find("] terminating connection"); at != std::string::npos;
         at = logged.find("] terminating connection", at + 1))
      ++losses;
    EXPECT_EQ(1 + 3, losses) << "the first loss and one per try: " << logged;
    EXPECT_EQ(exec ? 1 : 0, writes) << "the statement that met the loss is not sent again";
    EXPECT_EQ("0", observer_->Value("select count(*) from " + table_ + " where v = 'once'"));
    EXPECT_FALSE(lists.partly->Active());
    EXPECT_FALSE(lists.whole->Active());
    EXPECT_FALSE(next->GetConnected());

    auto after = Query("select 6");
    after->Open();
    EXPECT_EQ("6", after->Fields()->Fields(0)->AsString());
  }
}

// A session lost inside a transaction took the transaction with it: the failed statement is not
// run again alone on a new session (its row would be kept without the first one's), the error
// rises, and the outcome says nothing was kept. The session comes back for what follows.
TEST_F(DbQuery, ATransactionLostWithItsSessionIsNotRunAgainPiecemeal) {
  auto first = Query("insert into " + table_ + " (v) values ('first')");
  auto second = Query("insert into " + table_ + " (v) values ('second')");
  {
    TtsTransaction transaction(*first);
    transaction.Start();
    first->ExecSQL();
    ASSERT_GE(observer_->TerminateProgramSessions(), 1);
    EXPECT_THROW(second->ExecSQL(), Exception);
    // Nor does a later statement of the transaction connect again and run alone (an owner that
    // passed over the error, as a probe does).
    EXPECT_THROW(second->ExecSQL(), Exception);
    EXPECT_TRUE(transaction.SessionLost());
    EXPECT_EQ(TtsTransaction::TOutcome::NotCommitted, transaction.OutcomeAfterLoss());
    EXPECT_TRUE(first->GetConnected());
  }
  EXPECT_EQ("0", observer_->Value("select count(*) from " + table_));

  // Committed, both rows are kept; a transaction ended without its commit keeps nothing.
  {
    TtsTransaction transaction(*first);
    transaction.Start();
    first->ExecSQL();
    second->ExecSQL();
    transaction.Commit();
    EXPECT_FALSE(transaction.SessionLost());
  }
  {
    TtsTransaction transaction(*first);
    transaction.Start();
    first->ExecSQL();
  }
  EXPECT_EQ("first,second", observer_->Value("select string_agg(v, ',' order by id) from " + table_));
}

// A session that ends inside its COMMIT leaves the owner not knowing whether the commit was kept:
// the server is asked about the transaction, and answers once the ended session's backend is
// gone. Here a deferred check ends its own session while the COMMIT runs, so nothing is kept.
TEST_F(DbQuery, ASessionLostInItsCommitIsAskedWhetherTheCommitWasKept) {
  const std::string trigger = table_ + "_ends";
  observer_->Execute(
      "create function " + trigger +
      "() returns trigger language plpgsql as $$ begin "
      "perform pg_terminate_backend(pg_backend_pid()); perform pg_sleep(5); return null; end $$");
  observer_->Execute("create constraint trigger " + trigger + " after insert on " + table_ +
                     " deferrable initially deferred for each row execute function " + trigger + "()");
  auto insert = Query("insert into " + table_ + " (v) values ('lost in its commit')");
  {
    TtsTransaction transaction(*insert);
    transaction.Start();
    insert->ExecSQL();
    EXPECT_THROW(transaction.Commit(), Exception);
    EXPECT_TRUE(transaction.SessionLost());
    EXPECT_EQ(TtsTransaction::TOutcome::NotCommitted, transaction.OutcomeAfterLoss());
    EXPECT_TRUE(insert->GetConnected());
  }
  observer_->Execute("drop function " + trigger + "() cascade");
  EXPECT_EQ("0", observer_->Value("select count(*) from " + table_));
  // The next transaction starts on the new session and keeps its work.
  {
    TtsTransaction transaction(*insert);
    transaction.Start();
    insert->ExecSQL();
    transaction.Commit();
  }
  EXPECT_EQ("1", observer_->Value("select count(*) from " + table_));
}

TEST_F(DbQuery, OpenThatFailedIsNotRunAgainAfterALostSession) {
  // Statements sent through an open whose error the caller had: an insert (it stores its row,
  // then has no rows to show) and a select of a table that is not there.
  auto insert = Query("insert into " + table_ + " (v) values ('once')");
  EXPECT_THROW(insert->Open(), Exception);
  auto missing = Query("select * from no_such_table_here");
  EXPECT_THROW(missing->Open(), EDatabaseError);
  auto list = Query(kSixtyRows);
  list->Open();
  list->SetRecNo(6);
  ASSERT_GE(observer_->TerminateProgramSessions(), 1);

  auto next = Query("select 5");
  ASSERT_NO_THROW(next->Open());
  EXPECT_EQ("5", next->Fields()->Fields(0)->AsString());
  EXPECT_EQ("1", observer_->Value("select count(*) from " + table_ + " where v = 'once'"));
  EXPECT_FALSE(insert->Active());
  EXPECT_FALSE(missing->Active());
  ASSERT_TRUE(list->Active());
  EXPECT_EQ(6, list->RecNo());
}

TEST_F(DbQuery, ServerGoneForGoodLeavesTheQueriesClosedUntilItIsBack) {
  auto list = Query(kSixtyRows);
  list->OpenAll();
  list->SetRecNo(5);
  auto* provider = dynamic_cast<TTestBedProvider*>(SharedProvider());
  ASSERT_NE(nullptr, provider);
  provider->SetPort(UnusedLoopbackPort());
  ASSERT_EQ(1, observer_->TerminateProgramSessions());

  auto next = Query("select 5");
  EXPECT_THROW(next->Open(), EDatabaseError);
  EXPECT_FALSE(list->Active());
  EXPECT_FALSE(next->GetConnected());

  provider->SetPort(0);
  next->Open();
  EXPECT_EQ("5", next->Fields()->Fields(0)->AsString());
  // Its reopen found no server: it reached nothing, so the next loss reopens it as any other.
  ASSERT_EQ(1, observer_->TerminateProgramSessions());
  auto after = Query("select 6");
  after->Open();
  EXPECT_TRUE(list->Active());
  list->Close();
  list->OpenAll();
  EXPECT_EQ(60, list->RecordCount());
}

TEST_F(DbQuery, StatementWhoseSessionEndsMidwayIsStoredOnce) {
  // A second session ends the program's session while the insert runs.
  std::thread killer([] {
    TObserver observer;
    for (int i = 0; i < 1000; ++i) {
      if (observer.TerminateProgramSessions("state = 'active' and query like '%pg_sleep%'") > 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  auto statement = Query("insert into " + table_ + " (v) select 'once' from pg_sleep(0.5)");
  EXPECT_NO_THROW(statement->ExecSQL());
  killer.join();
  EXPECT_EQ("1", observer_->Value("select count(*) from " + table_ + " where v = 'once'"));
  int sent = 0;
  for (const TSentStatement& statement : scope_.Sent()) sent += statement.Kind == qmExecSQL ? 1 : 0;
  EXPECT_EQ(2, sent) << "sent again after the reconnect";
}

TEST_F(DbQuery, PartlyFetchedQueryWhoseReadingSessionEndsReadsOn) {
  auto partly = Query(kSixtyRows);
  partly->Open();
  partly->SetRecNo(4);
  auto other = Query("select 1");
  other->OpenAll();
  // The BEGIN that keeps the rest goes out unanswered: on a busy machine the server may not show
  // it yet.
  ASSERT_EQ(1, observer_->SessionsInTransactionSettledAt(1))
      << "the rest of the rows wait on a session of their own";
  ASSERT_EQ(1, observer_->TerminateProgramSessions("state like 'idle in transaction%'"));

  int rows = 0;
  try {
    for (partly->First(); !partly->Eof(); partly->Next()) ++rows;
  } catch (const Exception& error) {
    ADD_FAILURE() << error.Message();
  }
  EXPECT_EQ(60, rows);
  EXPECT_TRUE(other->Active());
}

// What the shared connection's error handler hears.
struct TErrorsHeard {
  void Handle(TObject*, EDAError* error, bool&) { messages.push_back(error->Message()); }
  std::vector<std::string> messages;
};

// A list read to its end on a spare session sends that session's COMMIT without waiting; the
// server ends the session before it answers (the COMMIT waits in a deferred trigger). The next
// list read on it meets the loss, and the rollback that gives the session back would meet it
// again: one loss, heard once by the connection's handler, one reconnect, each query reopened
// once, one line in the log; the failed read reached nothing and its reopen ran once.
TEST_F(DbQuery, ReadingSessionEndedBeforeItsCommitIsAnsweredIsOneLoss) {
  const std::string slow = table_ + "_slow";
  struct TDrop {
    TObserver& observer;
    std::string slow;
    ~TDrop() {
      observer.Execute("drop function if exists " + slow + "_run(); drop table if exists " + slow +
                       "; drop function if exists " + slow + "_wait(); drop sequence if exists " + slow +
                       "_runs");
    }
  } drop{*observer_, slow};
  // Each run writes its number; the first one's COMMIT waits in a deferred trigger.
  observer_->Execute(
      "create sequence " + slow + "_runs; create table " + slow + " (i bigint); create function " + slow +
      "_wait() returns trigger language plpgsql as $$begin if new.i = 1 then perform "
      "pg_sleep(30); end if; return null; end$$; create constraint trigger " +
      slow + "_at_commit after insert on " + slow +
      " deferrable initially deferred for each row execute function " + slow + "_wait(); create function " +
      slow + "_run() returns bigint language sql security definer as $$insert into " + slow +
      " values (nextval('" + slow + "_runs')); select currval('" + slow +
      "_runs')$$; grant execute on function " + slow + "_run() to hlv");
  const std::string counted = "select " + slow + "_run() as run from generate_series(1, 1)";

  TErrorsHeard heard;
  auto mainPid = Query("select pg_backend_pid() as pid");
  mainPid->OpenAll();
  const std::string pidBefore = mainPid->Fields()->Fields(0)->AsString();
  SharedConnection()->OnError = MakeMethod<&TErrorsHeard::Handle>(&heard);
  auto whole = Query(kSixtyRows);
  whole->OpenAll();
  whole->SetRecNo(3);
  {
    auto first = Query(counted);
    first->Open();
    ASSERT_EQ("1", first->Fields()->Fields(0)->AsString());
  }
  const std::string sleeping = "wait_event = 'PgSleep'";
  for (int i = 0;
       i < 1500 && observer_->Value("select count(*) from pg_stat_activity where application_name = " +
                                    QuotedStr(TestApplicationName()) + " and " + sleeping) != "1";
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(1, observer_->TerminateProgramSessions(sleeping));

  auto* provider = dynamic_cast<TTestBedProvider*>(SharedProvider());
  ASSERT_NE(nullptr, provider);
  const int attempts = provider->Attempts();
  const std::string logBefore = ReadQueryErrorLog();
  scope_.ClearSent();
  auto next = Query(counted);
  EXPECT_NO_THROW(next->Open());
  ASSERT_TRUE(next->Active());
  EXPECT_EQ("2", next->Fields()->Fields(0)->AsString());

  ASSERT_FALSE(heard.messages.empty());
  EXPECT_NE(std::string::npos, heard.messages[0].find("terminating connection")) << heard.messages[0];
  EXPECT_EQ(1u, heard.messages.size()) << heard.messages.back();
  EXPECT_EQ(1, provider->Attempts() - attempts);
  // Each query sent once more, the failed read twice: by the caller and by its reopen.
  std::map<std::string, int> sent;
  for (const TSentStatement& statement : scope_.Sent()) ++sent[Trim(statement.Text)];
  EXPECT_EQ(
      (std::map<std::string, int>{{counted, 2}, {"select pg_backend_pid() as pid", 1}, {kSixtyRows, 1}}),
      sent);
  const std::string logged = ReadQueryErrorLog().substr(logBefore.size());
  const std::size_t line = logged.find("[Open] terminating connection");
  EXPECT_NE(std::string::npos, line) << logged;
  EXPECT_EQ(std::string::npos, logged.find("[Open] ", line + 1)) << logged;
  ASSERT_TRUE(mainPid->Active());
  EXPECT_NE(pidBefore, mainPid->Fields()->Fields(0)->AsString()) << "the program's session is made anew";
  ASSERT_TRUE(whole->Active());
  EXPECT_EQ(3, whole->RecNo());
  // The first run's COMMIT went with its session; the failed read never ran.
  Query("select 1")->OpenAll();
  EXPECT_EQ("2", observer_->Value("select string_agg(i::text, ',' order by i) from " + slow));
  SharedConnection()->OnError = {};
}

TEST_F(DbQuery, QuotedValuesAreStoredAsTyped) {
  const String typed = "O'Brien\\; DROP TABLE x";
  for (const char* setting : {"on", "off"}) {
    SCOPED_TRACE(setting);
    auto set = Query(String("set standard_conforming_strings = ") + setting);
    set->ExecSQL();
    auto insert = Query("insert into " + table_ + " (v) values (" + SqlQuoted(typed) + ")");
    insert->ExecSQL();
    auto read = Query("select v from " + table_ + " where v = " + SqlQuoted(typed));
    read->OpenAll();
    ASSERT_FALSE(read->Eof());
    EXPECT_EQ(typed, FieldAsString(read->Fields()->Fields(0)));
    read->Close();
    observer_->Execute("delete from " + table_);
  }
  EXPECT_EQ("0", observer_->Value("select count(*) from pg_tables where tablename = 'x'"));
}

TEST_F(DbQuery, SchemaProbesAskTheCatalogueOfTheQuerysKind) {
  auto query = Query("");
  EXPECT_TRUE(TableOrColumnExists(query.get(), "JDSJINDAN", ""));
  EXPECT_TRUE(TableOrColumnExists(query.get(), "JDSJINDAN", "DOCTORUID"));
  EXPECT_FALSE(TableOrColumnExists(query.get(), "JDSJINDAN", "NO_SUCH_COLUMN"));
  EXPECT_FALSE(TableOrColumnExists(query.get(), "NO_SUCH_TABLE", ""));
  EXPECT_FALSE(query->Active());
  ASSERT_GE(scope_.Sent().size(), 2u);
  EXPECT_EQ("SELECT to_regclass ('JDSJINDAN')\r\n", scope_.Sent()[0].Text) << "the name as given";
  EXPECT_EQ(
      "SELECT EXISTS (\r\n SELECT * FROM INFORMATION_SCHEMA.COLUMNS \r\n WHERE TABLE_NAME = 'jdsjindan' \r\n "
      "AND "
      "COLUMN_NAME = 'doctoruid')\r\n",
      scope_.Sent()[1].Text);
  EXPECT_TRUE(ProcedureExists(query.get(), "IsInteger"));
  EXPECT_FALSE(ProcedureExists(query.get(), "no_such_procedure"));
  EXPECT_EQ("select count(1) as CNT from sysprocedure \r\nwhere upper(proc_name) = 'ISINTEGER'; \r\n",
            scope_.Sent()[4].Text);

  // A query made while the kind was SQL Anywhere asks that catalogue (here its compatibility views).
  SetDbmsKind(kSqlAnywhere);
  auto anywhere = Query("");
  SetDbmsKind(kPostgreSql);
  scope_.ClearSent();
  EXPECT_TRUE(TableOrColumnExists(anywhere.get(), "jdsjindan", "doctoruid"));
  EXPECT_TRUE(TableOrColumnExists(anywhere.get(), "jdsjindan", ""));
  EXPECT_FALSE(TableOrColumnExists(anywhere.get(), "no_such_table", ""));
  ASSERT_EQ(3u, scope_.Sent().size());
  EXPECT_EQ(
      "SELECT * FROM syscolumns \r\nWHERE upper(tname) = 'JDSJINDAN' \r\nAND upper(cname) = 'DOCTORUID'\r\n",
      scope_.Sent()[0].Text);
  EXPECT_EQ("SELECT * FROM systable \r\nWHERE upper(table_name) = 'JDSJINDAN' \r\nAND 1 = 1\r\n",
            scope_.Sent()[1].Text);
}

TEST_F(DbQuery, FieldsAddedInCodeAndFieldTexts) {
  auto query = Query("select 'T'::varchar(20) as A, 'no'::varchar(5) as B, 7 as C");
  query->SetName("FqryPa");
  TField* chart = AddStringField(query.get(), "A", 0, "Chart", true, false);
  TField* b = AddStringField(query.get(), "B", 5, "", false, false);
  TField* c = AddIntegerField(query.get(), "C", false, "", true);
  TField* calc = AddStringField(query.get(), "GENDER2", 4, "", true, true);
  EXPECT_EQ("qryPaA", chart->Name());
  EXPECT_EQ("Chart", chart->DisplayLabel());
  EXPECT_EQ(20, chart->Size()) << "no size: 20";
  EXPECT_EQ(5, b->Size());
  EXPECT_FALSE(b->Visible());
  EXPECT_TRUE(calc->Calculated());
  query->OpenAll();
  EXPECT_TRUE(FieldAsBoolean(chart));
  EXPECT_FALSE(FieldAsBoolean(b));
  EXPECT_EQ("7", FieldAsString(c));

  auto list = Query("select 1 as CODE");
  list->SetName("qryList");
  AddIntegerField(list.get(), "CODE", false, "", true);
  EXPECT_EQ("qryListCODE", list->Fields()->Fields(0)->Name());
}

TEST_F(DbQuery, ExportMirrorsStatementsIntoTheQueryLogOnce) {
  // The demo database has the export's log table.
  SetDbExportInProgress(true);
  auto select = Query("select 1");
  select->Open();
  const String insert = "insert into " + table_ + " (v) values ('m')";
  auto statement = Query(insert);
  statement->ExecSQL();
  statement->ExecSQL();
  // A statement put in while the list holds its change events back is the one run and mirrored.
  const String other = "insert into " + table_ + " (v) values ('n')";
  statement->SQL()->BeginUpdate();
  statement->SQL()->SetText(other);
  statement->ExecSQL();
  statement->SQL()->EndUpdate();
  SetDbExportInProgress(false);
  EXPECT_EQ("3", observer_->Value("select count(*) from querylog where querytext like '%" + table_ + "%'"));
  observer_->Execute("delete from querylog where querytext like '%" + table_ + "%'");
  EXPECT_EQ("1", observer_->Value("select count(*) from " + table_ + " where v = 'n'"));

  ASSERT_EQ(4u, scope_.Sent().size());
  EXPECT_EQ(other + "\r\n; INSERT INTO QUERYLOG(QUERYTEXT) VALUES('" +
                StringReplace(other, "'", "''", {rfReplaceAll}) + "\r\n');\r\n",
            scope_.Sent()[3].Text);
  EXPECT_EQ("select 1\r\n", scope_.Sent()[0].Text) << "a select is not mirrored";
  const String mirrored = insert + "\r\n; INSERT INTO QUERYLOG(QUERYTEXT) VALUES('" +
                          StringReplace(insert, "'", "''", {rfReplaceAll}) + "\r\n');";
  EXPECT_EQ(mirrored + "\r\n", scope_.Sent()[1].Text);
  EXPECT_EQ(scope_.Sent()[1].Text, scope_.Sent()[2].Text) << "the second run is mirrored once, not twice";

  // With the export over, a statement left mirrored is sent as it was put in.
  statement->ExecSQL();
  ASSERT_EQ(5u, scope_.Sent().size());
  EXPECT_EQ(other + "\r\n", scope_.Sent()[4].Text);
  EXPECT_EQ(other + "\r\n", statement->SQL()->Text());
}

TEST_F(DbQuery, SessionsTheProgramHolds) {
  auto main = Query("select 1");
  main->OpenAll();
  auto small = Query("select n from generate_series(1, 10) n");
  small->Open();
  const int atRest = observer_->Sessions();
  EXPECT_LE(atRest, 3);
  {
    // A dialog: a list partly read, a second one, and a statement.
    auto list = Query(kSixtyRows);
    list->Open();
    auto codes = Query(kSixtyRows);
    codes->Open();
    auto statement = Query("update " + table_ + " set v = v");
    statement->ExecSQL();
    const int dialog = observer_->Sessions();
    EXPECT_LE(dialog, 5);
    EXPECT_EQ(2, observer_->SessionsInTransaction()) << "each partly read list reads on a session of its own";
    for (list->First(); !list->Eof(); list->Next()) {
    }
    EXPECT_EQ(1, observer_->SessionsInTransactionSettledAt(1))
        << "a list read to its end gives its session back";
    RecordProperty("sessions_at_rest", atRest);
    RecordProperty("sessions_with_dialog", dialog);
    std::printf("sessions: at rest %d, with a dialog open %d\n", atRest, dialog);
  }
  EXPECT_EQ(0, observer_->SessionsInTransactionSettledAt(0));
  EXPECT_LE(observer_->Sessions(), 3);
}

TEST_F(DbQuery, ExportProbeRunsNoQueryOnPostgreSql) {
  SetDbExportInProgress(true);
  EXPECT_FALSE(ProbeDbExport());
  EXPECT_FALSE(DbExportInProgress());
  EXPECT_TRUE(scope_.Sent().empty());
}

// The SQL Anywhere road's provider, over the system's PostgreSQL driver: the driver's texts for an
// ended session are recognised too.
TEST(DbQueryOdbc, EndedSessionIsReconnectedAndEveryQueryReopened) {
  HALVOY_REQUIRE_PG();
  ASSERT_TRUE(EnsureDemoLoaded());
  const TQueryScope scope(0, TTestRoad::Odbc);
  TObserver observer;
  auto whole = MakeOwned<TtsQuery>(nullptr);
  whole->SQL()->SetText("select n from generate_series(1, 60) n order by n");
  whole->OpenAll();
  whole->SetRecNo(3);
  ASSERT_EQ(1, observer.Sessions());
  ASSERT_EQ(1, observer.TerminateProgramSessions());

  const std::string before = ReadQueryErrorLog();
  auto next = MakeOwned<TtsQuery>(nullptr);
  next->SQL()->SetText("select 5");
  EXPECT_NO_THROW(next->Open());
  EXPECT_TRUE(next->Active());
  ASSERT_TRUE(whole->Active());
  EXPECT_EQ(3, whole->RecNo());
  const std::string logged = ReadQueryErrorLog().substr(before.size());
  EXPECT_NE(std::string::npos, logged.find("[Open] ")) << logged;
  std::printf("the driver's text: %s\n", logged.c_str());
}

// An ordinary error whose text quotes a lost-session phrase: the session stays, the statement is
// sent once and no list is reopened, on both roads.
TEST(DbQueryRoads, ErrorQuotingALostSessionPhraseIsAnOrdinaryError) {
  HALVOY_REQUIRE_PG();
  ASSERT_TRUE(EnsureDemoLoaded());
  for (const TTestRoad road : {TTestRoad::PostgreSql, TTestRoad::Odbc}) {
    SCOPED_TRACE(road == TTestRoad::Odbc ? "ODBC" : "PostgreSQL");
    const TQueryScope scope(0, road);
    const auto query = [](const String& sql) {
      auto made = MakeOwned<TtsQuery>(nullptr);
      made->SQL()->SetText(sql);
      return made;
    };
    auto pid = query("select pg_backend_pid()");
    pid->Open();
    const String session = pid->Fields()->Fields(0)->AsString();
    pid->Close();
    const String failing =
        "select 'terminating connection due to administrator command; "
        "server closed the connection unexpectedly; Communication link failure'::integer";
    auto bad = query(failing);
    EXPECT_THROW(bad->Open(), EDatabaseError);
    EXPECT_THROW(bad->ExecSQL(), EDatabaseError);
    int sent = 0;
    for (const TSentStatement& statement : scope.Sent())
      sent += statement.Text.find(failing) != String::npos ? 1 : 0;
    EXPECT_EQ(2, sent) << "each run sends it once";
    EXPECT_FALSE(pid->Active()) << "a list the program closed is not reopened";
    pid->Open();
    EXPECT_EQ(session, pid->Fields()->Fields(0)->AsString()) << "the session was kept";
  }
}

TEST(DbQueryServerDown, OpenFailsAndTheNextOpenTriesAgain) {
  HALVOY_REQUIRE_PG();
  const TQueryScope down(UnusedLoopbackPort());
  auto query = MakeOwned<TtsQuery>(nullptr);
  query->SQL()->SetText("select 1");
  EXPECT_THROW(query->Open(), EDatabaseError);
  EXPECT_FALSE(query->GetConnected());
  auto* provider = dynamic_cast<TTestBedProvider*>(SharedProvider());
  ASSERT_NE(nullptr, provider);
  const int attempts = provider->Attempts();
  EXPECT_THROW(query->Open(), EDatabaseError);
  EXPECT_EQ(attempts + 1, provider->Attempts());
}

}  // namespace
}  // namespace halvoy::test
