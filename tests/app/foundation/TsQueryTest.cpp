// The query class against the demo database: one shared session, the 25-row opens, the error log,
// and the recovery of a session the server ended.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "Common/universal/OmniConnection.h"
#include "app/foundation/LogMan.h"
#include "app/foundation/ServerSettings.h"
#include "app/foundation/SqlDialect.h"
#include "app/foundation/TsQuery.h"
#include "platform/db/Fields.h"
#include "platform/os/Drives.h"
#include "platform/rtl/StringList.h"
#include "tests/app/foundation/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {
namespace {

// The file is read as raw bytes, so the length of one reading marks where later entries begin; a
// caller cuts at that length to get what was added since. A log that can't be opened gives an
// empty text, not an error.
std::string ReadQueryErrorLog() {
  QueryErrorLog()->GetFileName();
  std::ifstream in(DrivePath(QueryErrorLog()->FileName()), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// scope_ is a member, so it stands before SetUp runs and outlives everything the test body
// creates. The table name carries the process id, which keeps two runs at the same time out of
// each other's rows.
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
    // The serial column draws its default from this sequence, so an insert that leaves out id
    // needs rights on it as well as on the table.
    observer_->Execute("grant all on sequence " + table_ + "_id_seq to hlv");
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, and then there is no observer to drop the table
    // with.
    if (observer_ != nullptr) observer_->Execute("drop table if exists " + table_);
  }
  // A query with the statement set, not yet opened.
  static TOwned<TtsQuery> Query(const String& sql) {
    auto query = MakeOwned<TtsQuery>(nullptr);
    query->SQL()->SetText(sql);
    return query;
  }
  // Sixty rows are more than two blocks of 25, so a plain open leaves rows unread. The value of n
  // equals the record number, which lets a test check a query's position by the value it reads.
  static constexpr const char* kSixtyRows = "select n from generate_series(1, 60) n order by n";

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

  // Freeing one query must leave the connection to the other. Only the last one takes the
  // connection, the provider and the server session with it, and a query made after that starts a
  // new set.
  first.reset();
  EXPECT_TRUE(second->GetConnected());
  EXPECT_EQ(std::vector<TtsQuery*>{second.get()}, LiveQueries());
  second.reset();
  EXPECT_EQ(nullptr, SharedConnection());
  EXPECT_EQ(nullptr, SharedProvider());
  EXPECT_EQ(0, observer_->Sessions());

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

  // Close sends nothing that is recorded, so the three entries are the open, the full open and the
  // insert. The recorded text ends in a line break because the SQL is kept as a list of lines.
  ASSERT_EQ(3u, scope_.Sent().size());
  const std::string sixty = String(kSixtyRows) + "\r\n";
  EXPECT_EQ(sixty, scope_.Sent()[0].Text);
  EXPECT_EQ(qmOpen, scope_.Sent()[0].Kind);
  EXPECT_EQ(qmOpenAll, scope_.Sent()[1].Kind);
  EXPECT_EQ(qmExecSQL, scope_.Sent()[2].Kind);
  EXPECT_EQ("1", observer_->Value("select count(*) from " + table_));
}

TEST_F(DbQuery, StatementErrorIsLoggedWithItsSqlAndTheSessionStaysUsable) {
  auto query = Query("select * from no_such_table_here");
  // One query object fails in three ways in turn, so each failure must also leave it fit for the
  // next call. The title in the log tells which call it was.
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
      // typeid compares the exact class; the catch alone would also accept a class derived from
      // EDatabaseError.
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
  // Under this module name the same failing open returns quietly and leaves the query closed. The
  // name is set back below, since later tests in the process would otherwise lose their errors
  // too.
  EXPECT_NO_THROW(query->Open());
  EXPECT_FALSE(query->Active());
  SetRunningModuleNameForTests("");
}

TEST_F(DbQuery, EndedSessionIsReconnectedAndEveryQueryReopenedAtItsRecord) {
  auto partly = Query(kSixtyRows);
  partly->Open();
  partly->SetRecNo(7);
  auto whole = Query(kSixtyRows);
  whole->OpenAll();
  whole->SetRecNo(3);
  auto closed = Query("select 9");
  closed->Open();
  closed->Close();
  auto next = Query("select 5");
  // The sessions end while the program still believes it is connected; the next open is the first
  // to notice. That open fails, is logged, reconnects and then succeeds, bringing the other
  // queries back with it.
  ASSERT_GE(observer_->TerminateProgramSessions(), 1);

  next->Open();
  EXPECT_EQ("5", next->Fields()->Fields(0)->AsString());
  ASSERT_TRUE(partly->Active());
  // Record number and value must agree: 7 with "7" shows that the reopened query was moved to its
  // old record and not left on the first.
  EXPECT_EQ(7, partly->RecNo());
  EXPECT_EQ("7", partly->Fields()->Fields(0)->AsString());
  ASSERT_TRUE(whole->Active());
  EXPECT_EQ(3, whole->RecNo());
  EXPECT_TRUE(closed->Active()) << "a query the program closed itself is reopened too";
  EXPECT_NE(std::string::npos, ReadQueryErrorLog().find(": select 5")) << "the failed open is logged";
}

TEST_F(DbQuery, StatementWhoseSessionEndsMidwayIsStoredOnce) {
  // A second session ends the program's session while the insert runs.
  std::thread killer([this] {
    // The thread has an observer of its own, as the fixture's belongs to the test's thread. It
    // looks every 10 ms while the insert sleeps for 500 ms, and gives up after 1000 tries, so join
    // can't wait for ever.
    TObserver observer;
    for (int i = 0; i < 1000; ++i) {
      if (observer.TerminateProgramSessions("state = 'active' and query like '%pg_sleep%'") > 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  auto statement = Query("insert into " + table_ + " (v) select 'once' from pg_sleep(0.5)");
  // The macro swallows an exception, so join is reached either way; destroying a thread that was
  // not joined would end the process.
  EXPECT_NO_THROW(statement->ExecSQL());
  killer.join();
  // The server rolls back the insert it was cut off in, so sending it again leaves one row, not
  // two.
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
  // partly has read 25 of its 60 rows when other opens; the remaining 35 are held by a session
  // inside a transaction. Ending only that session leaves the shared one alive.
  ASSERT_EQ(1, observer_->SessionsInTransaction()) << "the rest of the rows wait on a session of their own";
  ASSERT_EQ(1, observer_->TerminateProgramSessions("state like 'idle in transaction%'"));

  int rows = 0;
  try {
    for (partly->First(); !partly->Eof(); partly->Next()) ++rows;
  } catch (const Exception& error) {
    ADD_FAILURE() << error.Message();
  }
  // The walk starts again from the first record and crosses from the 25 rows already read into the
  // rest. A count of 60 means that none was lost or read twice at the join.
  EXPECT_EQ(60, rows);
  EXPECT_TRUE(other->Active());
}

// This test stands outside the fixture because its scope must point at a port where no server
// listens.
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
  // The count grows by exactly one: a failed open is not remembered as final, and one open makes
  // one attempt.
  EXPECT_EQ(attempts + 1, provider->Attempts());
}

}  // namespace
}  // namespace halvoy::test
