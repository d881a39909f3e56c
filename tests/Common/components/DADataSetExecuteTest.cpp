#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Common/components/DADataSet.h"
#include "Common/components/DAOptions.h"
#include "Common/server/DalRecordSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Dispatcher.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/Common/components/QueryDataSetFixture.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::QueryDataSet;
using test::RaisedMessage;
using test::TFakeRecordSet;

// ---- Executing -----------------------------------------------------------------------------------

struct TExecuteLog {
  std::vector<std::string> entries;
  void Before(TObject*) { entries.push_back("before"); }
  void After(TObject*, bool result) { entries.push_back(result ? "after true" : "after false"); }
};

TEST_F(QueryDataSet, ExecSQLOfAStatementWithoutRows) {
  Script(0, "INSERT INTO t VALUES (1)");
  TExecuteLog log;
  Query->BeforeExecute = MakeMethod<&TExecuteLog::Before>(&log);
  Query->AfterExecute = MakeMethod<&TExecuteLog::After>(&log);
  Command()->RowsAffected = 1;
  const Integer base = Conn->UseCount();
  Query->ExecSQL();
  EXPECT_FALSE(Query->Active());
  EXPECT_EQ(Query->AffectedRowCount(), 1);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"before", "after true"}));
  EXPECT_EQ(Conn->UseCount(), base);

  // A failing statement: reported once with false, the use given back, the error raised.
  log.entries.clear();
  Conn->Fake()->FailExecute = true;
  EXPECT_NE(RaisedMessage<Exception>([&] { Query->ExecSQL(); }), "<none>");
  EXPECT_EQ(log.entries, (std::vector<std::string>{"before", "after false"}));
  EXPECT_EQ(Conn->UseCount(), base);
}

// Waits begun and not yet ended.
Integer g_open_waits = 0;
void BeginWaitCount() { ++g_open_waits; }
void EndWaitCount() { --g_open_waits; }

TEST_F(QueryDataSet, AFailedStatementEndsTheWaitItBegan) {
  Script(0, "INSERT INTO t VALUES (1)");
  g_open_waits = 0;
  SetWaitHooks(&BeginWaitCount, &EndWaitCount);
  Query->ExecSQL();
  EXPECT_EQ(g_open_waits, 0);
  Conn->Fake()->FailExecute = true;
  EXPECT_NE(RaisedMessage<Exception>([&] { Query->ExecSQL(); }), "<none>");
  EXPECT_EQ(g_open_waits, 0);
  Query->SQL()->SetText("SELECT * FROM t");
  EXPECT_NE(RaisedMessage<Exception>([&] { Query->ExecSQL(); }), "<none>");
  EXPECT_EQ(g_open_waits, 0);
  EXPECT_NE(RaisedMessage<Exception>([&] { Query->Open(); }), "<none>");
  EXPECT_EQ(g_open_waits, 0);
  SetWaitHooks(nullptr, nullptr);
}

TEST_F(QueryDataSet, ExecSQLOfAQueryOpensOnItsRowsRunningItOnce) {
  TFakeRecordSet* rs = Script(3);
  TExecuteLog log;
  Query->BeforeExecute = MakeMethod<&TExecuteLog::Before>(&log);
  Query->AfterExecute = MakeMethod<&TExecuteLog::After>(&log);
  Query->ExecSQL();
  EXPECT_TRUE(Query->Active());
  EXPECT_EQ(Query->RecordCount(), 3);
  EXPECT_EQ(rs->Statements.size(), 1u);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"before", "after true"}));
}

// A provider may report the run of a statement (a CALL) before it learns that rows came back: the
// dataset opens on them and tells the end of the statement once.
TEST_F(QueryDataSet, ExecSQLOfAStatementFoundToReturnRowsReportsOnce) {
  TFakeRecordSet* rs = Script(3, "CALL p");
  rs->RowsFoundByRunning = true;
  TExecuteLog log;
  Query->BeforeExecute = MakeMethod<&TExecuteLog::Before>(&log);
  Query->AfterExecute = MakeMethod<&TExecuteLog::After>(&log);
  const Integer base = Conn->UseCount();
  Query->ExecSQL();
  EXPECT_TRUE(Query->Active());
  EXPECT_EQ(Query->RecordCount(), 3);
  EXPECT_EQ(rs->Statements.size(), 1u);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"before", "after true"}));
  Query->Close();
  EXPECT_EQ(Conn->UseCount(), base);

  // Without rows after all, the end is told as for any statement without rows.
  rs->RowsFoundByRunning = false;
  Query->SQL()->SetText("CALL q");
  log.entries.clear();
  Query->ExecSQL();
  EXPECT_FALSE(Query->Active());
  EXPECT_EQ(log.entries, (std::vector<std::string>{"before", "after true"}));
  EXPECT_EQ(Conn->UseCount(), base);
}

TEST_F(QueryDataSet, ExecuteIterationsSetsTheBatchSize) {
  Script(0, "INSERT INTO t VALUES (:a)");
  const Integer base = Conn->UseCount();
  // No parameter values reach the server command yet, so the batch refuses; the sizes were set.
  EXPECT_EQ(RaisedMessage<Exception>([&] { Query->ExecuteIterations(5, 2); }),
            "Invalid batch parameters count");
  EXPECT_EQ(Query->ServerCommand()->BatchIters(), 5);
  EXPECT_EQ(Query->ServerCommand()->BatchOffset(), 2);
  EXPECT_EQ(Conn->UseCount(), base);
}

// ---- Background fetch callbacks ------------------------------------------------------------------

TEST_F(QueryDataSet, RecordSetCallbacksFromAnotherThreadRunOnTheMainThread) {
  TPumpDispatcher dispatcher;
  TDispatcher* previous = SetDispatcher(&dispatcher);
  Script(3);
  Query->SetBackgroundFetch(true);
  Query->Open();
  TExecuteLog log;
  Query->AfterExecute = MakeMethod<&TExecuteLog::After>(&log);
  std::thread fetcher([&] { RecordSet()->OnAfterExecute(true); });
  fetcher.join();
  EXPECT_TRUE(log.entries.empty());  // nothing touched the dataset from the fetch thread
  dispatcher.ProcessMessages();
  EXPECT_EQ(log.entries, (std::vector<std::string>{"after true"}));
  Query->Close();
  // A message still pending when the dataset goes is dropped with it.
  std::thread late([&] { RecordSet()->OnAfterExecute(true); });
  late.join();
  Query.reset();
  dispatcher.ProcessMessages();
  SetDispatcher(previous);
}

// Which threads the end-wait hook ran on, for the background fetch reports.
std::vector<std::thread::id> g_end_wait_threads;
void RecordEndWait() { g_end_wait_threads.push_back(std::this_thread::get_id()); }

struct TFetchLog {
  Integer after = 0;
  void After(TCustomDADataSet*) { ++after; }
};

TEST_F(QueryDataSet, FetchReportsFromAnotherThreadRunOnTheMainThread) {
  TPumpDispatcher dispatcher;
  TDispatcher* previous = SetDispatcher(&dispatcher);
  Script(60);
  Query->SetBackgroundFetch(true);
  const Integer base = Conn->UseCount();
  Query->Open();
  EXPECT_EQ(Conn->UseCount(), base + 1);  // rows are left on the server
  TFetchLog log;
  Query->AfterFetch = MakeMethod<&TFetchLog::After>(&log);
  g_end_wait_threads.clear();
  SetWaitHooks(nullptr, &RecordEndWait);

  // The fetch thread read the last block: the event and the use's release wait for the main thread.
  Command()->SetCursorState(csFetched);
  std::thread fetcher([&] { RecordSet()->OnAfterFetch(); });
  fetcher.join();
  EXPECT_EQ(log.after, 0);
  EXPECT_EQ(Conn->UseCount(), base + 1);
  dispatcher.ProcessMessages();
  EXPECT_EQ(log.after, 1);
  EXPECT_EQ(Conn->UseCount(), base);

  // The end of the background fetch is bound and also reported on the main thread.
  ASSERT_TRUE(RecordSet()->OnAfterFetchFromThread);
  Query->SetIndexFieldNames("NAME");
  std::thread ender([&] { RecordSet()->OnAfterFetchFromThread(); });
  ender.join();
  EXPECT_TRUE(g_end_wait_threads.empty());
  dispatcher.ProcessMessages();
  EXPECT_EQ(g_end_wait_threads, (std::vector<std::thread::id>{std::this_thread::get_id()}));
  SetWaitHooks(nullptr, nullptr);
  Query->Close();
  SetDispatcher(previous);
}

TEST_F(QueryDataSet, BeforeFetchCancelsABackgroundFetchFromItsThread) {
  TPumpDispatcher dispatcher;
  TDispatcher* previous = SetDispatcher(&dispatcher);
  Script(60);
  Query->SetBackgroundFetch(true);
  Query->Open();
  struct TCanceler {
    Integer calls = 0;
    void Before(TCustomDADataSet*, bool& cancel) {
      ++calls;
      cancel = true;
    }
  } canceler;
  Query->BeforeFetch = MakeMethod<&TCanceler::Before>(&canceler);
  bool fetched = true;
  std::thread fetcher([&] { fetched = RecordSet()->Fetch(false); });
  fetcher.join();
  EXPECT_FALSE(fetched);
  EXPECT_EQ(canceler.calls, 1);
  // The main thread sees the flag the fetch thread set; its next scroll resynchronises and clears it.
  EXPECT_TRUE(Query->FetchCanceled());
  EXPECT_EQ(Command()->GetCursorState(), csFetched);
  Query->Next();
  EXPECT_FALSE(Query->FetchCanceled());
  EXPECT_EQ(Query->RecordCount(), 25);
  EXPECT_EQ(CurrentId(), 2);
  dispatcher.ProcessMessages();
  Query->Close();
  SetDispatcher(previous);
}

// A search waits for the rows a background fetch is still reading, instead of answering from the
// rows already there; without BackgroundFetch nothing is waited for.
TEST_F(QueryDataSet, LocateAndLookupWaitForTheBackgroundFetch) {
  TPumpDispatcher dispatcher;
  TDispatcher* previous = SetDispatcher(&dispatcher);
  TFakeRecordSet* rs = Script(60);
  Query->SetFetchRows(10);
  Query->SetBackgroundFetch(true);
  Query->Open();
  EXPECT_EQ(rs->GetRecordCount(), 10);

  rs->StartBackgroundFetch();
  EXPECT_TRUE(Query->Locate("ID", 55, {}));
  EXPECT_FALSE(rs->BackgroundFetchPending());
  EXPECT_EQ(CurrentId(), 55);
  EXPECT_EQ(Query->RecNo(), 55);
  EXPECT_EQ(Query->RecordCount(), 60);

  Query->Close();
  Query->Open();
  rs->StartBackgroundFetch();
  EXPECT_EQ(VarToStr(Query->Lookup("ID", 42, "NAME")), "row 42");
  EXPECT_FALSE(rs->BackgroundFetchPending());
  EXPECT_EQ(CurrentId(), 1);  // Lookup leaves the current record where it was

  // Without BackgroundFetch the dataset knows of no fetch to wait for: it searches the rows it can
  // reach, and the set's own fetch is left alone.
  Query->Close();
  Query->SetBackgroundFetch(false);
  Query->Open();
  rs->StartBackgroundFetch();
  EXPECT_FALSE(Query->Locate("ID", 55, {}));
  EXPECT_TRUE(rs->BackgroundFetchPending());
  rs->WaitForFetch();
  Query->Close();
  dispatcher.ProcessMessages();
  SetDispatcher(previous);
}

}  // namespace
}  // namespace halvoy
