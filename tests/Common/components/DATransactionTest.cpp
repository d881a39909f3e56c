// The transaction component over the fake provider: explicit and implicit transactions, closing,
// connections in disconnected mode, keeping a transaction across a lost connection, and the
// access utilities.
#include <gtest/gtest.h>

#include "Common/CommonConsts.h"
#include "Common/components/DAOptions.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::TFakeDAConnection;
using test::TFakeDATransaction;
using Calls = std::vector<std::string>;

// A server transaction that says it can be started again after a reconnect.
class TRestartableTransaction : public test::TFakeTransaction {
  HALVOY_CLASS(TRestartableTransaction, test::TFakeTransaction)
 public:
  // Suspending and resuming a connection restarts only transactions that answer true here.
  bool CanRestartAfterReconnect() override { return true; }
  // A fixed value for the tests to recognise. It is returned in any state, so a 0 seen from
  // outside comes from the component and not from here.
  Int64 GetTransactionId() override { return 42; }
};
HALVOY_CLASS_IMPL(TRestartableTransaction, test::TFakeTransaction)

class TRestartableDATransaction : public TDATransaction {
  HALVOY_CLASS(TRestartableDATransaction, TDATransaction)
 public:
  using TDATransaction::TDATransaction;
  // An unchecked cast, valid as long as GetITransactionClass names a class derived from
  // TFakeTransaction.
  test::TFakeTransaction* Fake() const { return static_cast<test::TFakeTransaction*>(ServerTransaction()); }

 protected:
  TClass GetITransactionClass() const override { return TRestartableTransaction::StaticClass(); }
};
HALVOY_CLASS_IMPL(TRestartableDATransaction, TDATransaction)

class Transaction : public ::testing::Test {
 protected:
  // Connects first, since outside disconnected mode a transaction refuses to start on a closed
  // connection. Tests that need a closed one disconnect again.
  void SetUp() override {
    connection_->Connect();
    transaction_->SetDefaultConnection(connection_.get());
  }

  // Declared before the transaction and so destroyed after it, leaving the transaction a live
  // connection to withdraw from.
  TOwned<TFakeDAConnection> connection_ = MakeOwned<TFakeDAConnection>(nullptr);
  TOwned<TRestartableDATransaction> transaction_{Create<TRestartableDATransaction>(nullptr)};
};

TEST_F(Transaction, ExplicitStartCommitAndRollbackWithEvents) {
  struct TEvents {
    Calls heard;
    void Start(TObject*) { heard.push_back("OnStart"); }
    void Commit(TObject*) { heard.push_back("OnCommit"); }
    void Rollback(TObject*) { heard.push_back("OnRollback"); }
  } events;
  transaction_->OnStart = MakeMethod<&TEvents::Start>(&events);
  transaction_->OnCommit = MakeMethod<&TEvents::Commit>(&events);
  transaction_->OnRollback = MakeMethod<&TEvents::Rollback>(&events);
  // Set while nothing is running and handed to the server transaction at the start.
  transaction_->SetIsolationLevel(ilRepeatableRead);

  transaction_->StartTransaction();
  EXPECT_TRUE(transaction_->Active());
  EXPECT_EQ(transaction_->ServerTransaction()->IsolationLevel(), ilRepeatableRead);
  EXPECT_EQ(transaction_->ServerTransaction()->Connections().GetItem(0), connection_->ServerConnection());
  // While a transaction runs, neither a second explicit start nor a change of its properties is
  // accepted. Both are refused before the server is asked, so the call log further down shows no
  // trace of them.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { transaction_->StartTransaction(); }), STransactionInProgress);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { transaction_->SetReadOnly(true); }), STransactionInProgress);
  EXPECT_EQ(TDBAccessUtils::GetTransactionId(transaction_.get()), 42);
  transaction_->Commit();
  // The fake would still answer 42; the component reports 0 because no transaction is active.
  EXPECT_EQ(TDBAccessUtils::GetTransactionId(transaction_.get()), 0);
  transaction_->StartTransaction();
  transaction_->Rollback();
  EXPECT_EQ(events.heard, (Calls{"OnStart", "OnCommit", "OnStart", "OnRollback"}));
  // The same server transaction object serves both rounds, so its log runs on from the first to
  // the second.
  EXPECT_EQ(transaction_->Fake()->Calls, (Calls{"Start", "Commit", "Start", "Rollback"}));
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { transaction_->CommitRetaining(); }),
            STransactionNotInProgress);
}

TEST_F(Transaction, ImplicitStartsNestAndTheLastLevelCommits) {
  transaction_->AutoStart();
  transaction_->AutoStart();
  EXPECT_EQ(transaction_->StartCount(), 2);
  EXPECT_FALSE(transaction_->ExplicitlyStarted());
  // Two levels are open, so this may only commit retaining: a plain commit would end the
  // transaction under the other level.
  transaction_->AutoCommit(true);
  EXPECT_EQ(transaction_->Fake()->Calls, (Calls{"Start", "CommitRetaining"}));
  transaction_->Release();
  // Commits nothing and only counts the work as uncommitted. The next AutoCommit(true) is on the
  // last level, so it really commits and sets the start count back to 0.
  transaction_->AutoCommit(false);
  EXPECT_EQ(transaction_->UncommittedCount(), 1);
  transaction_->AutoCommit(true);
  EXPECT_EQ(transaction_->Fake()->Calls, (Calls{"Start", "CommitRetaining", "Commit"}));
  EXPECT_FALSE(transaction_->Active());
  EXPECT_EQ(transaction_->StartCount(), 0);
}

TEST_F(Transaction, AFailedImplicitStartDoesNotCountAsALevel) {
  // Disconnected mode is off here, so the start does not connect by itself but fails.
  connection_->Disconnect();
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { transaction_->AutoStart(); }),
            SConnectionInTransactionNotActive);
  EXPECT_EQ(transaction_->StartCount(), 0);
  // The next statement starts the transaction and its commit ends it.
  connection_->Connect();
  transaction_->AutoStart();
  EXPECT_TRUE(transaction_->Active());
  // Had the failed start been counted, this would be the first of two levels: the commit would be
  // retaining and the transaction would stay open.
  transaction_->AutoCommit(true);
  EXPECT_FALSE(transaction_->Active());
  EXPECT_EQ(transaction_->Fake()->Calls, (Calls{"Start", "Commit"}));
}

TEST_F(Transaction, ClosingByTheDefaultActionAndForcedClosing) {
  struct Case {
    const char* name;
    TDalTransactionAction action;
    // Makes the closing call itself fail on the server.
    bool failing;
    bool force;
    const char* raised;
    const char* call;
    bool activeAfter;
  };
  const Case cases[] = {
      {"rollback", taRollback, false, false, "<none>", "Rollback", false},
      {"commit", taCommit, false, false, "<none>", "Commit", false},
      {"failing, not forced", taRollback, true, false, "Transaction failed", "Rollback", true},
      {"failing, forced", taRollback, true, true, "<none>", "Rollback", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transaction_->SetDefaultCloseAction(c.action);
    transaction_->StartTransaction();
    // Dropped after the start so that only the closing call is compared. The failure is set after
    // it too, or it would hit the start instead.
    transaction_->Fake()->Calls.clear();
    transaction_->Fake()->FailNext = c.failing;
    // Forcing does not skip the server: the rollback is still tried, but its error is swallowed
    // and the transaction counts as ended. Unforced, the error is raised and the transaction stays
    // active.
    EXPECT_EQ(RaisedMessage<Exception>([&] { transaction_->CloseTransaction(c.force); }), c.raised);
    EXPECT_EQ(transaction_->Fake()->Calls, (Calls{c.call}));
    EXPECT_EQ(transaction_->Active(), c.activeAfter);
    // Ends what the unforced failure left open; otherwise the next case's StartTransaction would
    // be refused as already in progress.
    if (transaction_->Active()) transaction_->Rollback();
  }
}

TEST_F(Transaction, ConnectionsJoinAndLeave) {
  EXPECT_EQ(transaction_->GetConnection(), connection_.get());
  // SetDefaultConnection also made the connection a member of this transaction, so the count falls
  // to 1 once it is removed below.
  EXPECT_EQ(connection_->TransactionCount(), 2);
  auto other = MakeOwned<TFakeDAConnection>(nullptr);
  EXPECT_EQ(transaction_->AddConnection(other.get()), 1);
  // Adding a connection twice does not list it twice: the index it already has comes back, here 1
  // behind the default connection at 0.
  EXPECT_EQ(transaction_->AddConnection(other.get()), 1);
  EXPECT_EQ(TDBAccessUtils::GetTransactionConnection(transaction_.get(), 1), other.get());
  // An index past the end gives null instead of raising.
  EXPECT_EQ(TDBAccessUtils::GetTransactionConnection(transaction_.get(), 2), nullptr);

  // Not connected and not in disconnected mode: no transaction.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { transaction_->StartTransaction(); }),
            SConnectionInTransactionNotActive);

  // Removing the default connection also clears DefaultConnection, and GetConnection falls back to
  // the one that remains.
  transaction_->RemoveConnection(connection_.get());
  EXPECT_EQ(transaction_->DefaultConnection(), nullptr);
  EXPECT_EQ(transaction_->GetConnection(), other.get());
  EXPECT_EQ(connection_->TransactionCount(), 1);
  // A freed connection leaves the transaction.
  other.reset();
  EXPECT_EQ(transaction_->ConnectionsCount(), 0);
}

TEST_F(Transaction, InDisconnectedModeAStartConnectsAndAFailedStartReleases) {
  connection_->Disconnect();
  connection_->Options()->SetDisconnectedMode(true);
  // The start takes one use of the connection, which opens it. The commit gives that use back, and
  // at 0 the connection closes again.
  transaction_->StartTransaction();
  EXPECT_TRUE(connection_->Connected());
  EXPECT_EQ(connection_->UseCount(), 1);
  transaction_->Commit();
  EXPECT_FALSE(connection_->Connected());

  // The server refuses the start: the use goes back and the connection with it.
  transaction_->AutoStart();
  transaction_->Commit();
  // Must hold for the rest to mean anything: the failing start has to be the one that opens the
  // connection.
  ASSERT_FALSE(connection_->Connected());
  // Connecting succeeds and only the start that follows is refused, so the use has already been
  // taken when the error comes.
  transaction_->Fake()->FailNext = true;
  EXPECT_EQ(RaisedMessage<Exception>([&] { transaction_->StartTransaction(); }), "Transaction failed");
  EXPECT_FALSE(transaction_->Active());
  EXPECT_FALSE(connection_->Connected());
  EXPECT_EQ(connection_->UseCount(), 0);
}

TEST_F(Transaction, AConnectionTheStartDidNotAcquireKeepsItsUseCount) {
  // Only a connection in DisconnectedMode is acquired for a transaction, so only such a one is
  // released at its end.
  const Integer idle = connection_->UseCount();
  // The connection was opened explicitly in SetUp and is in use from then on, so a release without
  // a matching acquire would show as one less than idle.
  ASSERT_GT(idle, 0);
  for (const bool commit : {true, false}) {
    transaction_->StartTransaction();
    EXPECT_EQ(connection_->UseCount(), idle);
    commit ? transaction_->Commit() : transaction_->Rollback();
    EXPECT_EQ(connection_->UseCount(), idle);
  }
  // The same for an implicit start, which ends by another way than the explicit ones above.
  transaction_->AutoStart();
  transaction_->AutoCommit(true);
  EXPECT_FALSE(transaction_->Active());
  EXPECT_EQ(connection_->UseCount(), idle);
}

TEST_F(Transaction, ARestartableTransactionIsKeptAcrossALostConnection) {
  transaction_->AutoStart();
  transaction_->AutoStart();
  // Rolls back on the server and clears both levels, but remembers them for the resume.
  connection_->SuspendTransactions();
  EXPECT_FALSE(transaction_->Active());
  EXPECT_EQ(transaction_->StartCount(), 0);
  connection_->ResumeTransactions();
  EXPECT_TRUE(transaction_->Active());
  // Both levels return with a single start on the server, so the two statements that opened them
  // can each still end their own.
  EXPECT_EQ(transaction_->StartCount(), 2);
  EXPECT_EQ(transaction_->Fake()->Calls, (Calls{"Start", "Rollback", "Start"}));
  // The connection's internal transaction cannot be restarted: it is not started again.
  transaction_->Rollback();
  // Runs on the connection's internal transaction, whose server class does not claim to be
  // restartable.
  connection_->StartTransaction();
  connection_->SuspendTransactions();
  connection_->ResumeTransactions();
  EXPECT_FALSE(connection_->InternalTransaction()->Active());
}

TEST_F(Transaction, WhatALossRemembersIsNotRestartedAfterALaterLoss) {
  // The first loss is repaired without repeating anything, so the transaction stays closed and
  // its error reached the application.
  transaction_->StartTransaction();
  connection_->SuspendTransactions();
  EXPECT_FALSE(transaction_->Active());
  // A later loss repeats an operation: only what was running then may start again.
  connection_->SuspendTransactions();
  connection_->ResumeTransactions();
  EXPECT_FALSE(transaction_->Active());
  EXPECT_EQ(transaction_->Fake()->Calls, (Calls{"Start", "Rollback"}));
}

TEST(TransactionTypes, TheBaseAsksForTheProvidersClass) {
  auto connection = MakeOwned<TFakeDAConnection>(nullptr);
  // In disconnected mode the start has to open the connection first, so the failure comes while a
  // use is held.
  connection->Options()->SetDisconnectedMode(true);
  TOwned<TDATransaction> transaction(Create<TDATransaction>(nullptr));
  transaction->SetDefaultConnection(connection.get());
  // TDATransaction itself names no server transaction class; asking it for one is an assertion
  // failure that a derived class avoids by overriding.
  EXPECT_EQ(test::AssertionText(RaisedMessage<EAssertionFailed>([&] { transaction->StartTransaction(); })),
            SMustBeOverrided);
  // The use taken for the start went back, and the connection with it.
  EXPECT_EQ(connection->UseCount(), 0);
  EXPECT_FALSE(connection->Connected());
  // The failed start leaves no half-made server transaction behind.
  EXPECT_EQ(TDBAccessUtils::GetServerTransaction(transaction.get()), nullptr);
}

TEST(AccessUtils, ReachTheClientsOfAConnection) {
  auto connection = MakeOwned<TFakeDAConnection>(nullptr);
  // Shared by the three clients. Declared after the connection but before them, so both outlive
  // every client that refers to them.
  test::TClientLog log;
  TOwned<test::TFakeQuery> query(Create<test::TFakeQuery>(connection.get(), &log, "query"));
  TOwned<test::TFakeSQLClient> sql(Create<test::TFakeSQLClient>(connection.get(), &log, "sql"));
  TOwned<test::TFakeQuery> meta(
      Create<test::TFakeQuery>(connection.get(), &log, "meta", IDAConnectionClient::ckMetaData));
  query->Transaction = connection->InternalTransaction();
  EXPECT_EQ(TDBAccessUtils::UsedTransaction(query.get()), connection->InternalTransaction());
  // Reaches a dataset and an SQL component through the same call, although their classes differ.
  TDBAccessUtils::SetAutoCommit(query.get(), false);
  TDBAccessUtils::SetAutoCommit(sql.get(), false);
  EXPECT_FALSE(query->AutoCommit);
  EXPECT_FALSE(sql->AutoCommit);
  // The metadata dataset has no auto-commit, and a connection is no client.
  struct Case {
    TComponent* component;
    const char* raised;
  };
  for (const Case& c :
       {Case{meta.get(), "Obj is TFakeQuery"}, Case{connection.get(), "Obj is TFakeDAConnection"}}) {
    // The assertion names the actual class of the object passed in, which tells the caller what
    // was wrong with the argument.
    EXPECT_EQ(test::AssertionText(
                  RaisedMessage<EAssertionFailed>([&] { TDBAccessUtils::SetAutoCommit(c.component, true); })),
              c.raised);
  }
  EXPECT_EQ(test::AssertionText(
                RaisedMessage<EAssertionFailed>([&] { TDBAccessUtils::UsedTransaction(connection.get()); })),
            "Obj is TFakeDAConnection");
}

}  // namespace
}  // namespace halvoy
