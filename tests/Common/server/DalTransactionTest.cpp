/*
 * Checks transactions at two levels: the abstract one with its connection list, properties and
 * state checks, and the distributed one that enlists several connections with a coordinator. The
 * fakes log the calls they receive, so a test compares the order of the steps as well as the
 * resulting state. For the distributed part a small C coordinator is built at run time and loaded
 * as a shared library; its counters show what was begun, committed, aborted and released. Its
 * references have to be back at zero once the transaction object is gone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/base/MTSCall.h"
#include "Common/server/DalAccess.h"
#include "platform/os/Modules.h"
#include "platform/rtl/StrUtils.h"
#include "tests/support/AssertionOf.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/SharedObjects.h"

namespace halvoy {
namespace {

using test::AssertionOf;
using test::BuildSharedObject;
using test::CurrentFolderScope;
using test::RaisedMessage;
using test::TempFolder;
using test::TFakeCalls;
using test::TFakeConnection;
using test::TFakeTransaction;

// ---- The abstract transaction --------------------------------------------------------------------

TEST(DalTransaction, ConnectionsAreListedOnce) {
  // Connections are told apart by their address. Adding or removing returns whether the list
  // changed, so a repeated call answers false and changes nothing.
  TOwned<TFakeConnection> a = MakeOwned<TFakeConnection>();
  TOwned<TFakeConnection> b = MakeOwned<TFakeConnection>();
  TOwned<TDalTransaction> transaction = MakeOwned<TDalTransaction>();
  EXPECT_TRUE(transaction->AddConnection(a.get()));
  EXPECT_FALSE(transaction->AddConnection(a.get()));
  EXPECT_TRUE(transaction->AddConnection(b.get()));
  EXPECT_EQ(transaction->Connections().Count(), 2);
  EXPECT_TRUE(transaction->RemoveConnection(a.get()));
  EXPECT_FALSE(transaction->RemoveConnection(a.get()));
  ASSERT_EQ(transaction->Connections().Count(), 1);
  EXPECT_EQ(transaction->Connections().GetItem(0), b.get());
}

TEST(DalTransaction, Properties) {
  TOwned<TDalTransaction> transaction = MakeOwned<TDalTransaction>();
  EXPECT_TRUE(transaction->SetProp(prIsolationLevel, Integer{ilIsolated}));
  EXPECT_TRUE(transaction->SetProp(prReadOnly, true));
  Variant level;
  Variant readOnly;
  EXPECT_TRUE(transaction->GetProp(prIsolationLevel, level));
  EXPECT_TRUE(transaction->GetProp(prReadOnly, readOnly));
  EXPECT_EQ(VarType(level), varInteger);
  EXPECT_EQ(VarToInteger(level), ilIsolated);
  EXPECT_TRUE(VarToBoolean(readOnly));
  EXPECT_EQ(transaction->IsolationLevel(), ilIsolated);
  Variant value;
  // A property the transaction does not know is a programming error: it ends in an assertion that
  // carries the property's number, for setting and getting alike.
  for (Integer prop : {prDatabase, prAutoCommit, 0}) {
    EXPECT_EQ(AssertionOf([&] { transaction->SetProp(prop, 1); }), IntToStr(prop));
    EXPECT_EQ(AssertionOf([&] { transaction->GetProp(prop, value); }), IntToStr(prop));
  }
}

TEST(DalTransaction, WhatTheBaseLeavesToProviders) {
  TOwned<TDalTransaction> transaction = MakeOwned<TDalTransaction>();
  // Two kinds of refusal: the basic operations assert, because a provider has to supply them,
  // while the optional ones below raise an ordinary exception that a caller can handle.
  const std::vector<std::function<void()>> abstract = {
      [&] { transaction->StartTransaction(); },
      [&] { transaction->Commit(); },
      [&] { transaction->Rollback(); },
  };
  for (const auto& call : abstract) EXPECT_EQ(AssertionOf(call), "Must be overrided");
  const std::vector<std::function<void()>> unsupported = {
      [&] { transaction->CommitRetaining(); },        [&] { transaction->RollbackRetaining(); },
      [&] { transaction->Savepoint("S"); },           [&] { transaction->ReleaseSavepoint("S"); },
      [&] { transaction->RollbackToSavepoint("S"); },
  };
  for (const auto& call : unsupported) {
    EXPECT_EQ(RaisedMessage<Exception>(call), "Operation is not supported by the database");
  }
  EXPECT_EQ(transaction->GetTransactionId(), 0);
  EXPECT_FALSE(transaction->CanRestartAfterReconnect());
}

TEST(DalTransaction, StateChecksAndStateWithoutTheServer) {
  TOwned<TFakeTransaction> transaction = MakeOwned<TFakeTransaction>();
  EXPECT_EQ(RaisedMessage<Exception>([&] { transaction->CheckActive(); }),
            "Can't perform operation on inactive transaction");
  EXPECT_EQ(RaisedMessage<Exception>([&] { transaction->CheckInactive(); }), "<none>");
  transaction->StartTransaction();
  EXPECT_TRUE(transaction->GetInTransaction());
  EXPECT_TRUE(transaction->GetInTransactionOnServer());
  EXPECT_EQ(RaisedMessage<Exception>([&] { transaction->CheckInactive(); }),
            "Can't perform operation on active transaction");
  EXPECT_EQ(RaisedMessage<Exception>([&] { transaction->StartTransaction(); }),
            "Can't perform operation on active transaction");
  // Clears the state on this side alone. The call list still holds a single "Start": no rollback
  // was sent, and the refused second start did not get through either.
  transaction->ResetInTransaction();
  EXPECT_FALSE(transaction->GetInTransaction());
  EXPECT_EQ(transaction->Calls, TFakeCalls{"Start"});
}

TEST(DalTransaction, AssignConnectTakesTheStateOver) {
  TOwned<TFakeTransaction> active = MakeOwned<TFakeTransaction>();
  active->StartTransaction();
  TOwned<TFakeTransaction> idle = MakeOwned<TFakeTransaction>();

  TOwned<TDalTransaction> taker = MakeOwned<TDalTransaction>();
  // Taking over an idle transaction leaves the taker as its own starter. Taking over an active one
  // marks it as in a transaction but not started here, so the two answers have to be read
  // together.
  taker->AssignConnect(idle.get());
  EXPECT_FALSE(taker->GetInTransaction());
  EXPECT_TRUE(taker->StartedHere());
  taker->AssignConnect(active.get());
  EXPECT_TRUE(taker->GetInTransaction());
  EXPECT_FALSE(taker->StartedHere());
}

TEST(DalTransaction, LockIsReentrant) {
  TOwned<TDalTransaction> transaction = MakeOwned<TDalTransaction>();
  // Both calls come from the same thread. A lock that is not reentrant would hang at the second
  // one rather than fail.
  transaction->Lock();
  transaction->Lock();
  transaction->Unlock();
  transaction->Unlock();
}

// ---- The distributed transaction -----------------------------------------------------------------

TEST(MTSTransaction, IsolationLevels) {
  struct Row {
    TDalIsolationLevel level;
    Integer mts;  // 0: not supported
  };
  const std::vector<Row> rows = {
      {ilReadCommitted, 0x1000},
      {ilReadUnCommitted, 0x100},
      {ilRepeatableRead, 0x10000},
      {ilIsolated, 0x100000},
      {ilSnapshot, 0},
      {ilCustom, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    // A zero in the table means that the level has to be refused with an exception, not mapped to
    // some neighbouring level.
    if (row.mts != 0) {
      EXPECT_EQ(TMTSTransaction::MTSIsolationLevel(row.level), row.mts);
    } else {
      EXPECT_EQ(RaisedMessage<Exception>([&] { TMTSTransaction::MTSIsolationLevel(row.level); }),
                "Transaction isolation level is not supported with MTS");
    }
  }
}

// A stand-in coordinator with the system's binary interface. Counter(n) reports: 0 transactions
// begun, 1 commits, 2 aborts, 3 the last isolation level asked for, 4 references still held,
// 5 dispensers handed out. BEGIN_RESULT is what a begin answers (defined before this text).
constexpr const char* kCoordinatorSource = R"(
typedef struct Obj { void* const* vtbl; } Obj;
static int begun, commits, aborts, lastLevel = -1, refs, dispensers;
static int QueryInterface(Obj* self, const void* iid, void** out) { ++refs; *out = self; return 0; }
static unsigned AddRef(Obj* self) { return ++refs; }
static unsigned Release(Obj* self) { return --refs; }
static int GetOptionsObject(Obj* self, void** options) { return (int)0x80004001; }
static int Commit(Obj* self, int retaining, unsigned tc, unsigned rm) { ++commits; return 0; }
static int Abort(Obj* self, void* reason, int retaining, int async) { ++aborts; return 0; }
static int GetTransactionInfo(Obj* self, void* info) { return (int)0x80004001; }
static void* const transactionTable[] = {(void*)QueryInterface, (void*)AddRef, (void*)Release,
                                         (void*)Commit, (void*)Abort, (void*)GetTransactionInfo};
static Obj transaction = {transactionTable};
static int BeginTransaction(Obj* self, void* outer, int level, unsigned flags, void* options, void** out) {
  if (BEGIN_RESULT != 0) return BEGIN_RESULT;
  ++begun; lastLevel = level; ++refs; *out = &transaction; return 0;
}
static void* const dispenserTable[] = {(void*)QueryInterface, (void*)AddRef, (void*)Release,
                                       (void*)GetOptionsObject, (void*)BeginTransaction};
static Obj dispenser = {dispenserTable};
int DtcGetTransactionManagerEx(char* host, char* tm, const void* iid, unsigned options, void* config, void** out) {
  ++refs; ++dispensers; *out = &dispenser; return 0;
}
int Counter(int which) {
  switch (which) {
    case 0: return begun; case 1: return commits; case 2: return aborts;
    case 3: return lastLevel; case 4: return refs; case 5: return dispensers;
  }
  return -1;
}
)";

// Gives each test two connected fake connections and a folder of its own as the current folder. A
// test that needs the coordinator calls InstallCoordinator before it starts a transaction; without
// that call the library cannot be found, which some tests rely on.
class MTSTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& connection : connections_) {
      connection = MakeOwned<TFakeConnection>();
      connection->Connect("");
      // Drops whatever connecting has logged, so that the expected lists begin with the
      // enlistment.
      connection->Calls.clear();
    }
  }
  void TearDown() override {
    // The handle is null in tests that installed no coordinator. Locals of the test body are
    // already destroyed when this runs, so a transaction has given back its references before the
    // library is unloaded.
    if (counters_ != nullptr) FreeLibrary(counters_);
    FreeDtcLibrary();
  }
  // Puts the stand-in coordinator where the library looks for it.
  void InstallCoordinator(const std::string& beginResult = "0") {
    // The result is placed ahead of the source as a macro, because BeginTransaction uses it. The
    // cast is needed for codes such as 0x8004D00E, which do not fit into an int as they stand.
    ASSERT_TRUE(BuildSharedObject(folder_.Path() / "xolehlp.so",
                                  "#define BEGIN_RESULT ((int)" + beginResult + ")\n" + kCoordinatorSource));
    // Built as .so but asked for as .dll, the name the transaction uses as well. Both sides have
    // to reach the same loaded library, or the counters read here would not be the ones the
    // transaction moves.
    counters_ = LoadLibrary((folder_.Path() / "xolehlp.dll").string());
    ASSERT_NE(counters_, nullptr);
    counter_ = reinterpret_cast<int (*)(int)>(GetProcAddress(counters_, "Counter"));
    ASSERT_NE(counter_, nullptr);
  }
  int Counter(int which) const { return counter_(which); }
  // The order of adding is the order of enlisting: connection 0 comes first, which the test of a
  // failing enlistment depends on.
  TOwned<TMTSTransaction> WithBoth() {
    TOwned<TMTSTransaction> transaction = MakeOwned<TMTSTransaction>();
    for (auto& connection : connections_) transaction->AddConnection(connection.get());
    return transaction;
  }
  TFakeCalls CallsOf(int i) const { return connections_[i]->Calls; }

  TempFolder folder_;
  // Has to follow folder_, whose path it takes. It is also destroyed first, so the scope ends
  // while the folder object still exists.
  CurrentFolderScope here_{folder_.Path()};
  TOwned<TFakeConnection> connections_[2];
  HMODULE counters_ = nullptr;
  int (*counter_)(int) = nullptr;
};

TEST_F(MTSTransactionTest, EveryConnectionMustBeConnected) {
  // No coordinator is installed either, yet the message is about the connection, so the
  // connections are checked before the library is looked for.
  connections_[1]->Disconnect();
  TOwned<TMTSTransaction> transaction = WithBoth();
  EXPECT_EQ(RaisedMessage<Exception>([&] { transaction->StartTransaction(); }),
            "One of the connections in the transaction is not active");
  EXPECT_FALSE(transaction->GetInTransaction());
}

TEST_F(MTSTransactionTest, WithoutTheCoordinatorNothingStarts) {
  TOwned<TMTSTransaction> transaction = WithBoth();
  EXPECT_EQ(RaisedMessage<Exception>([&] { transaction->StartTransaction(); }), "Can not find xolehlp.dll");
  EXPECT_FALSE(transaction->GetInTransaction());
  EXPECT_TRUE(CallsOf(0).empty());
}

TEST_F(MTSTransactionTest, StartEnlistsInOrderAndCommitEndsAndUnEnlists) {
  InstallCoordinator();
  {
    TOwned<TMTSTransaction> transaction = WithBoth();
    transaction->SetProp(prIsolationLevel, Integer{ilRepeatableRead});
    transaction->StartTransaction();
    EXPECT_TRUE(transaction->GetInTransaction());
    EXPECT_EQ(Counter(0), 1);
    EXPECT_EQ(Counter(3), 0x10000);
    EXPECT_EQ(CallsOf(0), TFakeCalls{"Enlist 1"});
    EXPECT_EQ(CallsOf(1), TFakeCalls{"Enlist 1"});

    transaction->Commit();
    EXPECT_FALSE(transaction->GetInTransaction());
    EXPECT_EQ(Counter(1), 1);
    EXPECT_EQ(Counter(2), 0);
    // One "UnEnlist 1" follows the commit, so a connection is free again as soon as the
    // transaction ends, not when the object is destroyed.
    EXPECT_EQ(CallsOf(0), (TFakeCalls{"Enlist 1", "UnEnlist 1"}));
    EXPECT_EQ(RaisedMessage<Exception>([&] { transaction->Commit(); }),
              "Can't perform operation on inactive transaction");

    // The dispenser is asked for once per transaction object.
    transaction->StartTransaction();
    transaction->Rollback();
    EXPECT_EQ(Counter(2), 1);
    // Two starts, but still a single dispenser: it is kept from the first start and used again for
    // the second.
    EXPECT_EQ(Counter(5), 1);
  }
  // Every reference handed out was given back.
  EXPECT_EQ(Counter(4), 0);
}

TEST_F(MTSTransactionTest, AFailingEnlistmentRollsBack) {
  InstallCoordinator();
  // Connection 0 is enlisted by the time connection 1 fails. The start then has to undo both
  // parts: abort the transaction already begun and take connection 0 out again.
  connections_[1]->FailEnlist = true;
  TOwned<TMTSTransaction> transaction = WithBoth();
  EXPECT_EQ(RaisedMessage<Exception>([&] { transaction->StartTransaction(); }), "Enlist failed");
  EXPECT_FALSE(transaction->GetInTransaction());
  EXPECT_EQ(Counter(2), 1);
  EXPECT_EQ(Counter(1), 0);
  EXPECT_EQ(CallsOf(0), (TFakeCalls{"Enlist 1", "UnEnlist 1"}));
  // Destroying the object gives back the dispenser, the reference that outlives the rollback.
  transaction.reset();
  EXPECT_EQ(Counter(4), 0);
}

TEST_F(MTSTransactionTest, ACoordinatorRefusingToBeginRaisesItsCode) {
  // The coordinator answers with this code before it counts or hands out anything, so the
  // dispenser is all there is to give back at the end.
  InstallCoordinator("0x8004D00E");
  TOwned<TMTSTransaction> transaction = WithBoth();
  const std::string raised = RaisedMessage<EOSError>([&] { transaction->StartTransaction(); });
  EXPECT_EQ(raised, "OLE error 8004D00E");
  EXPECT_FALSE(transaction->GetInTransaction());
  EXPECT_TRUE(CallsOf(0).empty());
  transaction.reset();
  EXPECT_EQ(Counter(4), 0);
}

TEST_F(MTSTransactionTest, AnUnsupportedLevelFailsBeforeAnythingIsBegunOrEnlisted) {
  InstallCoordinator();
  TOwned<TMTSTransaction> transaction = WithBoth();
  transaction->SetProp(prIsolationLevel, Integer{ilSnapshot});
  EXPECT_EQ(RaisedMessage<Exception>([&] { transaction->StartTransaction(); }),
            "Transaction isolation level is not supported with MTS");
  EXPECT_FALSE(transaction->GetInTransaction());
  // The coordinator is present and would agree to begin, so a count of zero shows that the level
  // is checked first and nothing needs to be rolled back.
  EXPECT_EQ(Counter(0), 0);
  EXPECT_TRUE(CallsOf(0).empty());
}

TEST_F(MTSTransactionTest, AConnectionAddedOrRemovedWhileActiveJoinsOrLeaves) {
  InstallCoordinator();
  TOwned<TMTSTransaction> transaction = MakeOwned<TMTSTransaction>();
  transaction->AddConnection(connections_[0].get());
  transaction->StartTransaction();
  // Adding to a running transaction enlists at once. The repeated add answers false, and the list
  // with a single "Enlist 1" shows that it did not enlist a second time.
  EXPECT_TRUE(transaction->AddConnection(connections_[1].get()));
  EXPECT_FALSE(transaction->AddConnection(connections_[1].get()));
  EXPECT_EQ(CallsOf(1), TFakeCalls{"Enlist 1"});
  EXPECT_TRUE(transaction->RemoveConnection(connections_[1].get()));
  EXPECT_EQ(CallsOf(1), (TFakeCalls{"Enlist 1", "UnEnlist 1"}));
  transaction->Rollback();
}

TEST_F(MTSTransactionTest, SavepointsRunOnEveryConnectionsOwnTransaction) {
  TOwned<TMTSTransaction> transaction = WithBoth();
  // The distributed transaction is never started and no coordinator is installed: savepoints are
  // passed on to each connection's internal transaction, which therefore has to be active by
  // itself.
  for (auto& connection : connections_) connection->InternalTransaction()->StartTransaction();
  transaction->Savepoint("A");
  transaction->ReleaseSavepoint("A");
  transaction->RollbackToSavepoint("B");
  for (auto& connection : connections_) {
    EXPECT_EQ(connection->InternalTransaction()->Calls,
              (TFakeCalls{"Start", "Savepoint A", "ReleaseSavepoint A", "RollbackToSavepoint B"}));
  }
}

}  // namespace
}  // namespace halvoy
