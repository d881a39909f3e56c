// The connection component's transactions, operation stack and error handler, driven through the
// fake provider's reconnect loop, and the connection-wide apply of cached updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "Common/CommonConsts.h"
#include "Common/components/DAOptions.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::EFakeDAError;
using test::RaisedMessage;
using test::TClientLog;
using test::TFakeDAConnection;
using test::TFakeQuery;
using test::TFakeSQLClient;
using Calls = std::vector<std::string>;

// Matches whole strings only, so a logged call that merely starts with the same text is not
// counted. The cast turns the signed difference type of std::count into the component's Integer.
Integer CountOf(const Calls& calls, const std::string& call) {
  return static_cast<Integer>(std::count(calls.begin(), calls.end(), call));
}

// ---- The operation stack -----------------------------------------------------------------------

TEST(OperationStack, KeptOnlyWithLocalFailoverAndGrowsBySteps) {
  auto connection = MakeOwned<TFakeDAConnection>(nullptr);
  // Local failover is still off here, so the push leaves no entry; popping the empty stack then
  // answers clUnknown instead of failing.
  connection->PushOperation(clOpen, true);
  EXPECT_EQ(connection->OperationCount(), 0);
  EXPECT_EQ(connection->PopOperation(), clUnknown);
  EXPECT_EQ(connection->DetectConnLostCause(connection.get()), clUnknown);

  connection->Options()->SetLocalFailover(true);
  // Exactly 50 pushes fill the first block, so the capacity must still read 50. The 51st push is
  // the one that grows it to 100.
  for (int i = 0; i < 50; ++i) connection->PushOperation(clExecute, true);
  EXPECT_EQ(connection->OperationsCapacity(), 50);
  connection->PushOperation(clRefresh, false);
  EXPECT_EQ(connection->OperationsCapacity(), 100);
  EXPECT_EQ(connection->OperationCount(), 51);
  // Last in, first out: the refresh pushed after the 50 executes leaves first.
  EXPECT_EQ(connection->PopOperation(), clRefresh);
  EXPECT_EQ(connection->PopOperation(), clExecute);
}

TEST(OperationStack, TheHighestCauseWinsAndItsFailoverFlagCounts) {
  auto connection = MakeOwned<TFakeDAConnection>(nullptr);
  connection->Options()->SetLocalFailover(true);
  connection->PushOperation(clApply, true);
  connection->PushOperation(clOpen, true);
  // clOpen lies on top of the stack, yet the answer is clApply: the value of the cause decides,
  // not how recently it was pushed.
  EXPECT_EQ(connection->DetectConnLostCause(nullptr), clApply);
  // clTransStart is now the highest cause, but it was pushed without failover. The answer becomes
  // clUnknown rather than falling back to clApply, which would still allow it.
  connection->PushOperation(clTransStart, false);
  EXPECT_EQ(connection->DetectConnLostCause(nullptr), clUnknown);
}

// ---- The error handler -------------------------------------------------------------------------

// What the application's handlers heard, and the retry mode the lost-connection handler answers.
struct THandlers {
  // Lost dereferences this without a check, so it must hold a value before the handler is bound;
  // Bind sees to that.
  std::optional<TRetryMode> answer;  // none: no OnConnectionLost
  std::vector<std::string> heard;
  bool clearFail = false;
  bool raiseOnError = false;
  void Lost(TObject*, TComponent*, TConnLostCause cause, TRetryMode& mode) {
    // On entry mode carries the component's default, so it is recorded before the answer
    // overwrites it.
    heard.push_back("lost " + std::to_string(cause) + " default " + std::to_string(mode));
    mode = *answer;
  }
  void Error(TObject*, EDAError* error, bool& fail) {
    // Recorded before anything else, so the message is in the list even when this handler then
    // throws.
    heard.push_back("error " + error->Message());
    if (clearFail) fail = false;
    if (raiseOnError) throw Exception("handler failed");
  }
};

class ErrorHandler : public ::testing::Test {
 protected:
  // DecisionTable and the use-count test also call this themselves after replacing connection_,
  // because the bindings belong to the old connection object.
  void SetUp() override {
    connection_->OnError = MakeMethod<&THandlers::Error>(&handlers_);
    connection_->Connect();
  }
  void Bind() {
    // Without an answer the event stays unbound, which is how the "no handler" cases let the
    // component decide alone. Call it after setting the answer.
    if (handlers_.answer) connection_->OnConnectionLost = MakeMethod<&THandlers::Lost>(&handlers_);
  }
  // The server reports error for component, as a provider does; "failover N" when the operation
  // is to run again, else whether the error is raised ("raise") or dropped ("quiet").
  std::string Report(bool fatal, TComponent* component) {
    EFakeDAError error("server gone", fatal);
    error.SetComponent(component);
    // Starts as true, so "quiet" can only come from something that cleared it, such as
    // THandlers::Error with clearFail.
    bool fail = true;
    try {
      // Only EFailOver is caught below. Another exception, such as the one from THandlers::Error,
      // passes through Report to the test.
      connection_->ServerConnection()->ProcessConnectionLoss(&error, fail);
    } catch (const EFailOver& failOver) {
      // The number is the enum value of the cause, so "failover 6" in the table stands for
      // clTransStart and "failover 2" for clOpen.
      return "failover " + std::to_string(failOver.ConnLostCause());
    }
    return fail ? "raise" : "quiet";
  }
  // Includes the connect made by SetUp: 1 means no reconnect was tried, 2 means one was.
  Integer Connects() const { return CountOf(connection_->Fake()->Calls, "Connect"); }

  TOwned<TFakeDAConnection> connection_ = MakeOwned<TFakeDAConnection>(nullptr);
  THandlers handlers_;
  TClientLog log_;
};

// The loss handling must stay out of this entirely: the connection remains open and no second
// connect is logged. The handler's cleared flag is what turns the outcome into "quiet".
TEST_F(ErrorHandler, ANonFatalErrorOnlyReachesOnError) {
  handlers_.clearFail = true;
  EXPECT_EQ(Report(false, nullptr), "quiet");
  EXPECT_EQ(handlers_.heard, (Calls{"error server gone"}));
  EXPECT_EQ(Connects(), 1);
  EXPECT_TRUE(connection_->Connected());
}

// Each row sets up a state of the connection and its clients, reports one fatal error and checks
// the outcome. The three open rows with rows to fetch show how the sender matters: {clOpen}
// reported on the connection gives "failover 2", while the same stack reported on the query that
// holds the rows gives "raise" without a reconnect.
TEST_F(ErrorHandler, DecisionTable) {
  enum Blocker { kNone, kPreparedQuery, kRowsToFetch, kPreparedSQL };
  struct Case {
    const char* name;
    bool localFailover;
    // Pushed in this order, so the last element ends on top of the stack. Empty stands for an
    // error outside a tracked operation.
    std::vector<TConnLostCause> running;  // oldest first
    // Empty leaves OnConnectionLost unbound.
    std::optional<TRetryMode> answer;
    Blocker blocker;
    bool errorOnQuery;  // else on the connection
    const char* outcome;
    bool reconnects;
    bool connectedAfter;
  };
  const Case cases[] = {
      {"plain: reconnect once, raise", false, {}, {}, kNone, false, "raise", true, true},
      {"plain, prepared query blocks", false, {}, {}, kPreparedQuery, false, "raise", false, false},
      {"plain, prepared SQL blocks", false, {}, {}, kPreparedSQL, false, "raise", false, false},
      {"transaction start, no handler", true, {clTransStart}, {}, kNone, false, "failover 6", true, true},
      {"execute, no handler", true, {clExecute}, {}, kNone, false, "raise", false, false},
      {"open, handler reconnects", true, {clOpen}, rmReconnect, kNone, false, "raise", true, true},
      {"apply, handler raises", true, {clApply}, rmRaise, kNone, false, "raise", false, false},
      {"rows to fetch block an apply",
       true,
       {clOpen, clApply},
       {},
       kRowsToFetch,
       false,
       "raise",
       false,
       false},
      {"rows to fetch excuse a transaction start",
       true,
       {clTransStart},
       {},
       kRowsToFetch,
       false,
       "failover 6",
       true,
       true},
      {"rows to fetch excuse opening another",
       true,
       {clOpen},
       {},
       kRowsToFetch,
       false,
       "failover 2",
       true,
       true},
      {"rows to fetch of the opened one block",
       true,
       {clOpen},
       {},
       kRowsToFetch,
       true,
       "raise",
       false,
       false},
      {"refreshing the one with rows", true, {clRefresh}, {}, kRowsToFetch, true, "failover 3", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The query and SQL client of the previous row are locals of the loop body, so they are
    // destroyed before their connection is replaced here.
    connection_ = MakeOwned<TFakeDAConnection>(nullptr);
    // Assigned in place: the address that SetUp and Bind hand to the events stays that of the
    // fixture's member.
    handlers_ = THandlers{};
    handlers_.answer = c.answer;
    SetUp();
    Bind();
    connection_->Options()->SetLocalFailover(c.localFailover);
    TOwned<TFakeQuery> query(Create<TFakeQuery>(connection_.get(), &log_, "query"));
    TOwned<TFakeSQLClient> sql(Create<TFakeSQLClient>(connection_.get(), &log_, "sql"));
    // At most one of these three flags is set per row; kNone leaves them all false, so the clients
    // exist but block nothing.
    query->Prepared = c.blocker == kPreparedQuery;
    query->RowsToFetch = c.blocker == kRowsToFetch;
    sql->Prepared = c.blocker == kPreparedSQL;
    for (TConnLostCause cause : c.running) connection_->PushOperation(cause, true);

    // The cast gives both branches of the conditional the common type TComponent*.
    EXPECT_EQ(Report(true, c.errorOnQuery ? static_cast<TComponent*>(query.get()) : connection_.get()),
              c.outcome);
    EXPECT_EQ(Connects(), c.reconnects ? 2 : 1);
    EXPECT_EQ(connection_->Connected(), c.connectedAfter);
    // OnError must be the last handler heard when the error rises, also in the rows where the
    // lost-connection handler was asked first.
    if (std::string(c.outcome) == "raise") {
      EXPECT_EQ(handlers_.heard.back(), "error server gone");
    }
    while (connection_->OperationCount() > 0) connection_->PopOperation();
  }
}

TEST_F(ErrorHandler, AHandlerThatReconnectsAnImplicitConnectRepeatsIt) {
  handlers_.answer = rmReconnect;
  Bind();
  connection_->Options()->SetLocalFailover(true);
  connection_->Disconnect();
  // This pair is what separates the two halves of the test: the second goes straight from
  // Disconnect to Connect and gets cause 0 instead of 8.
  connection_->AcquireConnection();
  connection_->ReleaseConnection();  // the next connect is an implicit one
  connection_->PushOperation(clConnect, true);
  // The answer rmReconnect repeats the operation here, although the same answer for a clOpen in
  // DecisionTable only reconnects and raises.
  EXPECT_EQ(Report(true, connection_.get()), "failover 8");
  EXPECT_EQ(handlers_.heard, (Calls{"lost 8 default 2"}));
  // After an explicit disconnect the prompt may show again: the cause is unknown, the handler's
  // reconnect does not repeat the connect, and the error rises.
  connection_->Disconnect();
  connection_->Connect();
  connection_->PushOperation(clConnect, true);
  // Cleared so that the comparison below covers the second report alone.
  handlers_.heard.clear();
  EXPECT_EQ(Report(true, connection_.get()), "raise");
  EXPECT_EQ(handlers_.heard, (Calls{"lost 0 default 0", "error server gone"}));
  EXPECT_TRUE(connection_->Connected());
}

TEST_F(ErrorHandler, AServerThatStaysAwayIsGivenUpOnAndTheErrorRises) {
  // Local failover without a handler: a transaction start would be repeated for ever.
  connection_->Options()->SetLocalFailover(true);
  connection_->PushOperation(clTransStart, true);
  // Set after SetUp has connected, so only the reconnect attempts fail. The negative value keeps
  // them failing for the whole loop.
  connection_->Fake()->UnreachableConnects = -1;
  EXPECT_EQ(Report(true, connection_.get()), "raise");
  // Failed attempts are logged too: one connect from SetUp plus the full number of retries. The
  // loop has to end by itself, as no handler is there to stop it.
  EXPECT_EQ(Connects(), 1 + kMaxReconnectAttempts);
  EXPECT_FALSE(connection_->Connected());
  // The failed attempts must not leave a use behind, or a later release would not bring the count
  // to zero.
  EXPECT_EQ(connection_->UseCount(), 0);
}

TEST_F(ErrorHandler, TheUsesAStatementKeepsThroughTheLossAreGivenBack) {
  // Also when the application's error handler raises out of the loss handling.
  for (const bool raiseOnError : {false, true}) {
    SCOPED_TRACE(raiseOnError ? "OnError raises" : "OnError returns");
    connection_ = MakeOwned<TFakeDAConnection>(nullptr);
    handlers_ = THandlers{};
    handlers_.answer = rmReconnect;
    handlers_.raiseOnError = raiseOnError;
    SetUp();
    Bind();
    // The explicit connection from SetUp is closed before disconnected mode goes on, so that the
    // use taken below is the only thing holding the connection open.
    connection_->Disconnect();
    connection_->Options()->SetDisconnectedMode(true);
    connection_->Options()->SetLocalFailover(true);
    TOwned<TFakeSQLClient> sql(Create<TFakeSQLClient>(connection_.get(), &log_, "sql"));
    // A statement holds one use and runs inside a dataset's open: two entries on the stack.
    connection_->AcquireConnection();
    // The stack is made deeper than the use count on purpose: giving back one use per stack entry
    // would be wrong, since two entries stand against one use.
    connection_->PushOperation(clOpen, true);
    connection_->PushOperation(clExecute, true);
    if (raiseOnError) {
      // The exception leaves the loss handling from inside OnError, so the uses have to be
      // restored on that path as well as on the normal return.
      EXPECT_EQ(RaisedMessage<Exception>([&] { Report(true, sql.get()); }), "handler failed");
    } else {
      EXPECT_EQ(Report(true, sql.get()), "raise");
    }
    EXPECT_TRUE(connection_->Connected());
    // Exactly the statement's own use is left: 2 would keep the connection open after the release
    // below, and 0 would make that release one too many.
    EXPECT_EQ(connection_->UseCount(), 1);
    connection_->PopOperation();
    connection_->PopOperation();
    // Its release is the last one: the connection in disconnected mode goes.
    connection_->ReleaseConnection();
    EXPECT_FALSE(connection_->Connected());
  }
}

// ---- Transactions of the connection ------------------------------------------------------------

TEST(ConnectionTransactions, ForwardToTheDefaultOrInternalTransaction) {
  auto connection = MakeOwned<TFakeDAConnection>(nullptr);
  connection->Connect();
  // Borrowed from the fake connection; its call log keeps growing and is compared again at the end
  // of the test.
  test::TFakeTransaction* internal = connection->Fake()->InternalTransaction();
  EXPECT_EQ(connection->UsedTransaction(), connection->InternalTransaction());

  connection->StartTransaction();
  EXPECT_FALSE(connection->InTransaction());  // the internal one counts only on request
  // Passing true asks for the internal transaction to be counted, so the same state answers false
  // above and true here.
  EXPECT_TRUE(connection->DetectInTransaction(true));
  EXPECT_FALSE(connection->Fake()->AutoCommit());  // switched off while the transaction runs
  connection->Savepoint("S1");
  connection->RollbackToSavepoint("S1");
  connection->ReleaseSavepoint("S1");
  connection->Commit();
  EXPECT_TRUE(connection->Fake()->AutoCommit());
  connection->StartTransaction();
  connection->Rollback();
  EXPECT_EQ(internal->Calls, (Calls{"Start", "Savepoint S1", "RollbackToSavepoint S1", "ReleaseSavepoint S1",
                                    "Commit", "Start", "Rollback"}));

  // A default transaction takes over; the internal one stays idle.
  TOwned<test::TFakeDATransaction> own(Create<test::TFakeDATransaction>(nullptr));
  connection->SetDefaultTransaction(own.get());
  // The internal transaction stays in the list beside the new default one.
  EXPECT_EQ(connection->TransactionCount(), 2);
  connection->StartTransaction();
  // Unlike the internal transaction, a default one counts without being asked for.
  EXPECT_TRUE(connection->InTransaction());
  EXPECT_EQ(connection->UsedTransaction(), own.get());
  // One transaction at a time on this connection.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { connection->InternalTransaction()->StartTransaction(); }),
            SMultipleTransactionsNotSupported);
  connection->Commit();
  EXPECT_EQ(own->Fake()->Calls, (Calls{"Start", "Commit"}));
  // Still the seven calls compared above, so neither the refused start nor the work of own reached
  // the internal transaction.
  EXPECT_EQ(internal->Calls.size(), 7u);

  // Setting the internal transaction as default means none.
  connection->SetDefaultTransaction(connection->InternalTransaction());
  EXPECT_EQ(connection->DefaultTransaction(), nullptr);
  EXPECT_EQ(connection->TransactionCount(), 1);
}

TEST(ConnectionTransactions, ADisconnectClosesAnOpenTransactionByItsDefaultAction) {
  auto connection = MakeOwned<TFakeDAConnection>(nullptr);
  connection->Connect();
  connection->StartTransaction();
  // Set after the start, so the failure hits the rollback that the disconnect makes.
  connection->Fake()->InternalTransaction()->FailNext = true;
  connection->Disconnect();  // a forced close drops the failure
  EXPECT_FALSE(connection->Connected());
  EXPECT_FALSE(connection->InternalTransaction()->Active());
  // The failed rollback is still logged, and the transaction counts as closed despite it.
  EXPECT_EQ(connection->Fake()->InternalTransaction()->Calls, (Calls{"Start", "Rollback"}));
}

// ---- Applying cached updates -------------------------------------------------------------------

struct TApplyHandler {
  bool fail = false;
  // The query's own auto-commit while each record was applied.
  std::vector<bool> autoCommitDuring;
  void UpdateRecord(TDataSet* dataSet, TUpdateKind, TUpdateAction& action) {
    // Recorded before the possible throw. The reference cast throws std::bad_cast if the event
    // comes from something other than a TFakeQuery.
    autoCommitDuring.push_back(dynamic_cast<TFakeQuery&>(*dataSet).AutoCommit);
    if (fail) throw EDatabaseError("apply failed");
    // Reached only on success, so a failing record leaves the action as it came in.
    action = uaApplied;
  }
};

class ConnectionApply : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_->Connect();
    query_->SetName("Query1");
    // The connection's apply needs a transaction on each dataset; without this line it raises
    // STransactionNotAssigned, as the last test shows.
    query_->Transaction = connection_->InternalTransaction();
    query_->SetData(MakeStore());
    query_->SetCachedUpdates(true);
    query_->Open();
    // Settles anything pending from the initial fill before the handler is bound, so the edit
    // below is the only update and the handler's record starts empty.
    query_->ApplyUpdates();
    query_->CommitUpdates();
    query_->OnUpdateRecord = MakeMethod<&TApplyHandler::UpdateRecord>(&handler_);
    query_->Edit();
    // Changes the single stored row from ID 1 to 2 and leaves it as one pending update for each
    // test.
    query_->Fields()->Fields(0)->SetAsInteger(2);
    query_->Post();
  }
  static test::TTestRecordSet* MakeStore() {
    auto* store = Create<test::TTestRecordSet>();
    store->specs = {{"ID", dtInt32}};
    store->fill = test::FillRows({{1}});
    return store;
  }
  test::TFakeTransaction& Internal() { return *connection_->Fake()->InternalTransaction(); }

  TOwned<TFakeDAConnection> connection_ = MakeOwned<TFakeDAConnection>(nullptr);
  TClientLog log_;
  // Its initializer uses connection_ and log_, so both must be declared above it; they are also
  // destroyed after it.
  TOwned<TFakeQuery> query_{Create<TFakeQuery>(connection_.get(), &log_, "query")};
  TApplyHandler handler_;
};

TEST_F(ConnectionApply, StartsAndCommitsTheUpdateTransaction) {
  ASSERT_TRUE(query_->UpdatesPending());
  // Without a list the connection finds its own datasets, here just query_.
  connection_->ApplyUpdates();
  EXPECT_EQ(Internal().Calls, (Calls{"Start", "Commit"}));
  EXPECT_FALSE(query_->UpdatesPending());
  // The query does not commit by itself inside the connection's apply; its setting comes back.
  EXPECT_EQ(handler_.autoCommitDuring, std::vector<bool>{false});
  EXPECT_TRUE(query_->AutoCommit);
}

TEST_F(ConnectionApply, AFailureRollsBackAndKeepsTheUpdates) {
  handler_.fail = true;
  // The handler's own message must reach the caller after the rollback, not be replaced by it.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { connection_->ApplyUpdates(); }), "apply failed");
  EXPECT_EQ(Internal().Calls, (Calls{"Start", "Rollback"}));
  EXPECT_TRUE(query_->UpdatesPending());
  EXPECT_TRUE(query_->AutoCommit);
}

TEST_F(ConnectionApply, AnOuterTransactionIsCommittedUnlessTheConnectionKeepsIt) {
  for (bool keeps : {false, true}) {
    SCOPED_TRACE(keeps);
    connection_->MultipleTransactions = keeps;
    // The fake's log is shared by both passes, so each pass starts with an empty one.
    Internal().Calls.clear();
    connection_->StartTransaction();
    // The apply joins the running transaction: the log shows a single "Start", which is the outer
    // one.
    connection_->ApplyUpdates(std::vector<TMemDataSet*>{query_.get()});
    // A kept outer transaction is committed retaining and stays open.
    EXPECT_EQ(Internal().Calls, keeps ? (Calls{"Start", "CommitRetaining"}) : (Calls{"Start", "Commit"}));
    EXPECT_EQ(connection_->InternalTransaction()->Active(), keeps);
    // Only the kept transaction is still open here; in the other pass the apply has already ended
    // it.
    if (keeps) connection_->Commit();
    // The apply has used up the pending update, so the next pass needs a new one.
    query_->Edit();
    query_->Fields()->Fields(0)->SetAsInteger(3);
    query_->Post();
  }
}

TEST_F(ConnectionApply, RefusesForeignDataSetsAndMissingTransactions) {
  auto other = MakeOwned<TFakeDAConnection>(nullptr);
  other->SetName("Other");
  TOwned<TFakeQuery> foreign(Create<TFakeQuery>(other.get(), &log_, "foreign"));
  foreign->SetName("Foreign");
  // query_ is valid and comes first, yet the whole call is refused before a transaction starts.
  // The message ends after "by " because connection_ has no name; the name "Other" given to the
  // foreign owner would show if the wrong connection were reported.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] {
              connection_->ApplyUpdates(std::vector<TMemDataSet*>{query_.get(), foreign.get()});
            }),
            "Cannot update, Foreign is not owned by ");
  query_->Transaction = nullptr;
  EXPECT_EQ(RaisedMessage<Exception>([&] { connection_->ApplyUpdates(); }), STransactionNotAssigned);
  // Covers both refusals: the checks run before any transaction is touched, so there is nothing to
  // roll back.
  EXPECT_TRUE(Internal().Calls.empty());
}

}  // namespace
}  // namespace halvoy
