/*
 * Runs a connection against fake provider classes that log their calls and count their living
 * instances, so no database is needed. Tests of settings, refusals and copying use a bare
 * TDalConnection, while those that connect or need commands and record sets use the fake one. The
 * cache tests share a pattern: read a baseline count, take an internal object, give it back, then
 * compare the count with the baseline. Giving an object back clears the caller's pointer and
 * leaves at most one object of its kind in the connection, which the next request takes out again.
 * Failures are captured as text, with assertions and raised exceptions read by separate helpers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Common/base/MemUtils.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalConnectionPool.h"
#include "Common/types/DalDataTypeMap.h"
#include "Common/vio/DalVioHandler.h"
#include "Common/vio/DalVioOptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysTime.h"
#include "tests/support/AssertionOf.h"
#include "tests/support/FakeIOHandler.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::AssertionOf;
using test::RaisedMessage;
using test::TFakeCalls;
using test::TFakeCommand;
using test::TFakeConnection;
using test::TFakeIOHandler;
using test::TFakeRecordSet;
using test::TFakeTransaction;

// ---- Construction, class getters and the base's refusals -----------------------------------------

TEST(DalConnection, ConstructionMakesTheProvidersTransactionListingTheConnection) {
  TOwned<TFakeConnection> connection = MakeOwned<TFakeConnection>();
  // No Connect comes first: the transaction and the map rules must exist from construction on,
  // while GetConnected still answers false.
  TDalTransaction* transaction = connection->GetInternalTransaction();
  ASSERT_NE(transaction, nullptr);
  EXPECT_TRUE(Is<TFakeTransaction>(transaction));
  // Fatal on purpose, because the next check reads item 0 and needs the list to hold it.
  ASSERT_EQ(transaction->Connections().Count(), 1);
  EXPECT_EQ(transaction->Connections().GetItem(0), connection.get());
  ASSERT_NE(connection->MapRules(), nullptr);
  EXPECT_EQ(connection->MapRules()->ClassType(), TDalMapRules::StaticClass());
  EXPECT_TRUE(connection->Valid());
  EXPECT_TRUE(connection->UuidWithBraces());
  EXPECT_FALSE(connection->GetConnected());
}

TEST(DalConnection, FreeingDisconnectsThroughTheProvider) {
  TFakeCalls calls;
  {
    TOwned<TFakeConnection> connection = MakeOwned<TFakeConnection>();
    connection->Connect("");
    // Connect writes its own entry to the log, so the log is emptied to leave just what the
    // teardown adds.
    connection->Calls.clear();
    // Free() step by step, to read the provider's log before it goes.
    TFakeConnection* raw = connection.release();
    // Calls is a member and dies with the object, so it is copied between this step and the
    // delete. The release above took the pointer out of its owner, which would otherwise free the
    // connection a second time at the end of the block.
    raw->BeforeDestruction();
    calls = raw->Calls;
    delete raw;
  }
  // The whole log is compared, so a second disconnect during BeforeDestruction would fail as well
  // as a missing one. The test sets no time-out itself; 15 is what a new connection passes on.
  EXPECT_EQ(calls, TFakeCalls{"Disconnect (timeout 15)"});
}

TEST(DalConnection, ALinkBelongsToItsConnectionUntilOneIsBorrowed) {
  TOwned<TFakeConnection> connection = MakeOwned<TFakeConnection>();
  EXPECT_TRUE(connection->GetOwnsLink());
  connection->SetOwnsLink(false);
  EXPECT_FALSE(connection->GetOwnsLink());
}

TEST(DalConnection, BaseRefusals) {
  // The base class itself is built here, since the fake provider names classes of its own and
  // would not reach these refusals.
  TOwned<TDalConnection> connection = MakeOwned<TDalConnection>();
  EXPECT_EQ(AssertionOf([&] { connection->GetCommandClass(); }), "Must be overrided");
  EXPECT_EQ(AssertionOf([&] { connection->GetRecordSetClass(); }), "Must be overrided");
  EXPECT_EQ(AssertionOf([&] { connection->GetLoaderClass(); }), "Must be overrided");
  EXPECT_EQ(AssertionOf([&] { connection->GetMetaDataClass(); }), "Must be overrided");
  // Enlist, UnEnlist and CreateObject refuse by raising an ordinary exception, unlike the class
  // getters above and ReturnToPool below, which fail an assertion. Moving a refusal from one kind
  // to the other breaks this test even if the text stays the same.
  EXPECT_EQ(RaisedMessage<Exception>([&] { connection->Enlist(nullptr); }),
            "MS DTC transactions not supported");
  EXPECT_EQ(RaisedMessage<Exception>([&] { connection->UnEnlist(nullptr); }),
            "MS DTC transactions not supported");
  EXPECT_EQ(RaisedMessage<Exception>([&] { connection->CreateObject(35, nullptr); }),
            "Operation is not supported by the database");
  EXPECT_EQ(AssertionOf([&] { connection->ReturnToPool(); }), "Connection has no pool");
}

TEST(DalConnection, ConnectStampsTheTimeAndRestoresValidity) {
  TOwned<TFakeConnection> connection = MakeOwned<TFakeConnection>();
  // A new connection is already valid, so the flag is cleared first; otherwise the check after
  // Connect would pass without Connect doing anything.
  connection->SetValid(false);
  const Cardinal before = GetTickCount();
  connection->Connect("");
  EXPECT_TRUE(connection->Valid());
  EXPECT_TRUE(connection->GetConnected());
  // The tick was read before Connect, so the stamp must lie no more than 1000 ticks after it. A
  // stamp left at some older value would normally fall outside that span.
  EXPECT_LE(GetTickCountDiff(before, connection->ConnectTime()), 1000u);
}

// ---- Numbered properties -------------------------------------------------------------------------

struct RoundTrip {
  Integer prop;
  Variant value;
};

TEST(DalConnectionProps, SetThenGetAnswersTheValue) {
  // Enumerations are wrapped in Integer so that the variant holds a number, which is the form
  // compared after the read. A property that can be both set and read belongs in this list; those
  // that work in one direction have their own test below.
  const std::vector<RoundTrip> rows = {
      {prUsername, "scott"},
      {prPassword, "tiger"},
      {prServer, "db.local"},
      {prAutoCommit, true},
      {prIsolationLevel, Integer{ilRepeatableRead}},
      {prUuidWithBraces, false},
      {prUseHttp, true},
      {prHttpUrl, "http://tunnel/x.php"},
      {prHttpUsername, "hu"},
      {prHttpPassword, "hp"},
      {prHttpTrustServerCertificate, true},
      {prProxyHostname, "proxy"},
      {prProxyPort, 3128},
      {prProxyUsername, "pu"},
      {prProxyPassword, "pp"},
      {prProxySocksVersion, Integer{svSocks5}},
      {prProxyResolveDNS, false},
      {prUseSSL, true},
      {prSSLCA, "ca.pem"},
      {prSSLCert, "cert.pem"},
      {prSSLKey, "key.pem"},
      {prSSLCipher, "HIGH"},
      {prSSLIgnoreServerCertificateValidity, true},
      {prSSLIgnoreServerCertificateConstraints, true},
      {prSSLTrustServerCertificate, true},
      {prSSLIgnoreServerCertificateInsecurity, true},
  };
  for (const RoundTrip& row : rows) {
    // A new connection for each row means the value read can come only from that row's SetProp,
    // not from an earlier row that touched the same option object.
    TOwned<TDalConnection> connection = MakeOwned<TDalConnection>();
    SCOPED_TRACE(row.prop);
    EXPECT_TRUE(connection->SetProp(row.prop, row.value));
    Variant read;
    EXPECT_TRUE(connection->GetProp(row.prop, read));
    // VarEqual compares the values, and the text of what was read is printed on a mismatch. The
    // trace above adds the property id, since the rows share this one line.
    EXPECT_TRUE(VarEqual(read, row.value)) << VarToStr(read);
  }
}

TEST(DalConnectionProps, TransportSettingsLandInTheOptionObjects) {
  TOwned<TDalConnection> connection = MakeOwned<TDalConnection>();
  // Set by number and read through the typed option objects: the round trip above would also pass
  // if the connection kept the values in a place the transport never looks at.
  connection->SetProp(prProxyPort, 1080);
  connection->SetProp(prProxySocksVersion, Integer{svSocks4});
  connection->SetProp(prHttpUrl, "http://h/t.php");
  connection->SetProp(prSSLKey, "k");
  connection->SetProp(prServer, "srv");
  EXPECT_EQ(connection->ProxyOptions()->Port(), 1080);
  EXPECT_EQ(connection->ProxyOptions()->SocksVersion(), svSocks4);
  EXPECT_EQ(connection->HttpOptions()->Url(), "http://h/t.php");
  EXPECT_EQ(connection->SSLOptions()->Key(), "k");
  EXPECT_EQ(connection->GetServer(), "srv");
}

// Ids the connection takes but does not answer, ids it answers but does not take, and the
// accepted ones whose answer is fixed.
TEST(DalConnectionProps, OneWayIdsAndUnknownIds) {
  // One connection serves the whole test on purpose: the values stored by the first loop are read
  // back through the accessors at the end.
  TOwned<TDalConnection> connection = MakeOwned<TDalConnection>();
  for (Integer prop : {prConvertEOL, prDisconnectedMode, prDatabase, prPort, prEnableBCD, prEnableFMTBCD,
                       prDefaultSortType}) {
    SCOPED_TRACE(prop);
    // The value 1 fits both the switches and the sort type. Taking the id is reported by true,
    // while the read fails an assertion whose whole message is the id in decimal.
    EXPECT_TRUE(connection->SetProp(prop, 1));
    Variant read;
    EXPECT_EQ(AssertionOf([&] { connection->GetProp(prop, read); }), IntToStr(prop));
  }
  // The opposite direction: the read succeeds with 0, and the write is the one that fails with the
  // id as its message.
  for (Integer prop : {prDefaultParamSize, prReserved35}) {
    SCOPED_TRACE(prop);
    Variant read;
    EXPECT_TRUE(connection->GetProp(prop, read));
    EXPECT_EQ(VarToInteger(read), 0);
    EXPECT_EQ(AssertionOf([&] { connection->SetProp(prop, 1); }), IntToStr(prop));
  }
  // The base takes the time-out for the providers and keeps nothing.
  EXPECT_TRUE(connection->SetProp(prConnectionTimeout, 30));
  Variant timeout;
  EXPECT_TRUE(connection->GetProp(prConnectionTimeout, timeout));
  EXPECT_EQ(VarToInteger(timeout), 0);
  // Neither direction knows these ids. Both calls must fail rather than return false, so a
  // mistyped id cannot pass unnoticed.
  for (Integer prop : {0, 6, 48, 70, 999, 1001}) {
    SCOPED_TRACE(prop);
    Variant read;
    EXPECT_EQ(AssertionOf([&] { connection->SetProp(prop, 1); }), IntToStr(prop));
    EXPECT_EQ(AssertionOf([&] { connection->GetProp(prop, read); }), IntToStr(prop));
  }
  // Shows that the ids that could not be read through GetProp were stored all the same: each of
  // these accessors answers the 1 written in the first loop.
  EXPECT_TRUE(connection->DisconnectedMode());
  EXPECT_TRUE(connection->ConvertEOL());
  EXPECT_TRUE(connection->EnableBCD());
  EXPECT_TRUE(connection->EnableFMTBCD());
  EXPECT_EQ(connection->DefaultSortType(), 1);
}

// ---- Assign --------------------------------------------------------------------------------------

struct Handlers : TObject {
  // Has the signature of the error event and an empty body, because no test here raises the event.
  // It only gives SetOnError something to hold that can be compared or found cleared.
  void Error(Exception*, bool&, bool&, bool&, Integer, TConnLostCause&) {}
};

TEST(DalConnection, AssignCopiesTheLoginTheNumberSwitchesTheHandlersAndTheTransport) {
  TOwned<TDalConnection> source = MakeOwned<TDalConnection>();
  TOwned<TDalConnection> target = MakeOwned<TDalConnection>();
  Handlers handlers;
  TOwned<TComponent> owner(Create<TComponent>(nullptr));
  source->SetServer("s");
  source->SetUsername("u");
  source->SetPassword("p");
  source->SetProp(prEnableBCD, true);
  source->SetProp(prEnableFMTBCD, true);
  source->SetOnError(MakeMethod<&Handlers::Error>(&handlers));
  source->SetProp(prProxyHostname, "proxy");
  source->SetProp(prHttpUrl, "url");
  source->SetProp(prSSLCA, "ca");
  // Not copied.
  source->SetProp(prAutoCommit, true);
  source->SetProp(prDisconnectedMode, true);
  // Each value in this group differs from what an untouched connection answers, so an unwanted
  // copy would show. UuidWithBraces starts as true, for instance, so the source gets false and the
  // target must still say true.
  source->SetProp(prUuidWithBraces, false);
  source->SetProp(prConvertEOL, true);
  source->SetComponent(owner.get());

  target->Assign(source.get());
  EXPECT_EQ(target->GetServer(), "s");
  EXPECT_EQ(target->GetUsername(), "u");
  EXPECT_EQ(target->GetPassword(), "p");
  EXPECT_TRUE(target->EnableBCD());
  EXPECT_TRUE(target->EnableFMTBCD());
  EXPECT_TRUE(target->OnError() == source->OnError());
  EXPECT_EQ(target->ProxyOptions()->Hostname(), "proxy");
  EXPECT_EQ(target->HttpOptions()->Url(), "url");
  EXPECT_EQ(target->SSLOptions()->CA(), "ca");
  // The settings are copied into the target's own option object. Handing over the source's pointer
  // would satisfy the host name check above, yet tie the two connections together.
  EXPECT_NE(target->ProxyOptions(), source->ProxyOptions());
  EXPECT_FALSE(target->AutoCommit());
  EXPECT_FALSE(target->DisconnectedMode());
  EXPECT_TRUE(target->UuidWithBraces());
  EXPECT_FALSE(target->ConvertEOL());
  EXPECT_EQ(target->Component(), nullptr);
}

// ---- Pool hand-back ------------------------------------------------------------------------------

class TKeepingPool : public TDalConnectionPool {
 public:
  explicit TKeepingPool(bool keep) : TDalConnectionPool(nullptr, nullptr), keep_(keep) {}
  TDalConnection* GetConnection() override { return nullptr; }
  // The result tells the caller whether the connection still exists: true means the pool holds it,
  // false means it has already been freed here and must not be touched again. The pointer is noted
  // before the free so that the test can see which connection arrived.
  bool PutConnection(TDalConnection* connection) override {
    returned.push_back(connection);
    if (!keep_) connection->Free();
    return keep_;
  }
  std::vector<TDalConnection*> returned;

 private:
  bool keep_;
};

TEST(DalConnection, ReturnToPoolDropsTheOwnersAndRegistersAKeptConnectionWithItsHandler) {
  Handlers handlers;
  TOwned<TComponent> owner(Create<TComponent>(nullptr));
  TOwned<TFakeIOHandler> handler(Create<TFakeIOHandler>(nullptr));
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    // Declared before the connection, so it is destroyed after it; the connection holds a plain
    // pointer to this pool.
    TKeepingPool pool(keep);
    TOwned<TFakeConnection> connection = MakeOwned<TFakeConnection>();
    // Keeps the address for the call and the comparisons, since in the second pass the owner gives
    // the pointer up before ReturnToPool runs.
    TDalConnection* raw = connection.get();
    connection->SetPool(&pool);
    connection->SetComponent(owner.get());
    connection->SetIOHandler(handler.get());
    connection->SetOnError(MakeMethod<&Handlers::Error>(&handlers));
    if (!keep) connection.release();  // the pool frees it
    raw->ReturnToPool();
    ASSERT_EQ(pool.returned, std::vector<TDalConnection*>{raw});
    if (keep) {
      EXPECT_EQ(connection->Component(), nullptr);
      EXPECT_FALSE(connection->OnError());
      EXPECT_EQ(handler->Clients(), std::vector<TObject*>{raw});
      // The handler outlives both passes. Without this the kept connection would stay in the
      // client list after its end, and the second pass, which expects an empty list, would fail.
      TDalIOHandlerUtils::UnregisterClient(handler.get(), raw);
    } else {
      EXPECT_TRUE(handler->Clients().empty());
    }
  }
}

// ---- The internal command and record set ---------------------------------------------------------

// A provider connection whose commands call it as they go, as a command giving back a borrowed
// spare connection does.
class TCallBackConnection : public TFakeConnection {
 public:
  // This body runs before the base destructors, so a command freed by one of them would find
  // alive_ already false. The cached command therefore has to be freed before destruction proper
  // begins.
  ~TCallBackConnection() override { alive_ = false; }
  // Only declared here, because the command class below needs this class complete; the body
  // follows once both are known.
  TClass GetCommandClass() override;
  void CommandGone() { SeenAlive.push_back(alive_); }
  // Static, because it is read after the connection is gone. It also outlasts a test, so whoever
  // uses it must clear it first.
  static inline std::vector<bool> SeenAlive;

 private:
  bool alive_ = true;
};

class TCallBackCommand : public TFakeCommand {
  HALVOY_CLASS(TCallBackCommand, TFakeCommand)
 public:
  ~TCallBackCommand() override {
    // The cast is unchecked and holds because TCallBackConnection is the one connection here that
    // names this command class. A command with no connection reports nothing.
    if (auto* connection = static_cast<TCallBackConnection*>(GetConnection())) connection->CommandGone();
  }
};
HALVOY_CLASS_IMPL_META(TCallBackCommand, TFakeCommand, TDalCommandMetaOf<TCallBackCommand>)

TClass TCallBackConnection::GetCommandClass() { return TCallBackCommand::StaticClass(); }

TEST(DalConnectionCache, TheCachedCommandGoesWhileTheProvidersPartLives) {
  TCallBackConnection::SeenAlive.clear();
  {
    TOwned<TCallBackConnection> connection = MakeOwned<TCallBackConnection>();
    TDalCommand* command = connection->GetInternalCommand();
    // Taking a command and giving it back is what fills the cache; without the release the
    // connection would have nothing to free at the end of the block.
    connection->ReleaseInternalCommand(command);
  }
  // Exactly one entry, and it is true: the command was freed once, while the derived part of the
  // connection was still alive.
  EXPECT_EQ(TCallBackConnection::SeenAlive, std::vector<bool>{true});
}

TEST(DalConnectionCache, NewCommandIsBoundToTheConnectionAndItsComponent) {
  TOwned<TComponent> owner(Create<TComponent>(nullptr));
  TOwned<TFakeConnection> connection = MakeOwned<TFakeConnection>();
  connection->SetComponent(owner.get());
  // The command is never given back, so it does not enter the cache and the test has to own it.
  TOwned<TDalCommand> command(connection->GetInternalCommand());
  EXPECT_TRUE(Is<TFakeCommand>(command.get()));
  EXPECT_EQ(command->GetConnection(), connection.get());
  EXPECT_EQ(command->Component(), owner.get());
}

TEST(DalConnectionCache, NewRecordSetFetchesAllIntoPlainBuffers) {
  TOwned<TFakeConnection> connection = MakeOwned<TFakeConnection>();
  TOwned<TDalRecordSet> recordSet(connection->GetInternalRecordSet());
  EXPECT_TRUE(Is<TFakeRecordSet>(recordSet.get()));
  EXPECT_EQ(recordSet->GetConnection(), connection.get());
  EXPECT_TRUE(recordSet->GetFetchAll());
  EXPECT_TRUE(recordSet->LongStrings());
  EXPECT_FALSE(recordSet->FlatBuffers());
}

TEST(DalConnectionCache, OneCommandIsKeptAndASecondReleaseFreesItsCommand) {
  TOwned<TFakeConnection> connection = MakeOwned<TFakeConnection>();
  // The count covers all living fake commands, so the checks are relative to this baseline and not
  // to zero.
  const Integer alive = TFakeCommand::Alive();
  TDalCommand* first = connection->GetInternalCommand();
  TDalCommand* second = connection->GetInternalCommand();
  EXPECT_NE(first, second);
  EXPECT_EQ(TFakeCommand::Alive(), alive + 2);

  // Release clears the variable it is given, so the address is saved first to recognise the
  // command when it comes back.
  TDalCommand* kept = first;
  connection->ReleaseInternalCommand(first);
  connection->ReleaseInternalCommand(second);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  // Two were alive. The first release filled the single place, and the second found it taken and
  // freed its command, which leaves one.
  EXPECT_EQ(TFakeCommand::Alive(), alive + 1);

  TDalCommand* again = connection->GetInternalCommand();
  EXPECT_EQ(again, kept);
  // Taken out of the cache: the next one is new.
  TDalCommand* other = connection->GetInternalCommand();
  EXPECT_NE(other, kept);
  // The order matters: the first one released takes the empty place and the other is freed. That
  // is why the request after the null release must answer kept.
  connection->ReleaseInternalCommand(again);
  connection->ReleaseInternalCommand(other);

  TDalCommand* none = nullptr;
  // Releasing null must leave the cached command where it is, neither replacing nor freeing it.
  connection->ReleaseInternalCommand(none);
  EXPECT_EQ(connection->GetInternalCommand(), kept);
  connection->ReleaseInternalCommand(kept);
}

TEST(DalConnectionCache, ACommandThatMayNotBeReusedIsFreedAndReplaced) {
  TOwned<TFakeConnection> connection = MakeOwned<TFakeConnection>();
  const Integer alive = TFakeCommand::Alive();
  TDalCommand* command = connection->GetInternalCommand();
  // Serial numbers are compared instead of addresses, because the new command may be given the
  // memory of the one just freed.
  const Integer cached = static_cast<TFakeCommand*>(command)->Serial();
  connection->ReleaseInternalCommand(command);
  // Switched off after the command was cached, so the decision has to fall at the next request:
  // the cached command is freed and a new one made, and the count stays at one above the baseline.
  connection->ReuseCommands = false;
  TDalCommand* fresh = connection->GetInternalCommand();
  EXPECT_NE(static_cast<TFakeCommand*>(fresh)->Serial(), cached);
  EXPECT_EQ(TFakeCommand::Alive(), alive + 1);
  EXPECT_EQ(fresh->GetConnection(), connection.get());
  connection->ReleaseInternalCommand(fresh);
  // Release does not ask about reuse. The command is cached again even with the switch off, and
  // would be replaced at the following request.
  EXPECT_EQ(TFakeCommand::Alive(), alive + 1);
}

TEST(DalConnectionCache, RecordSetsFollowTheSameRules) {
  TOwned<TFakeConnection> connection = MakeOwned<TFakeConnection>();
  const Integer alive = TFakeRecordSet::Alive();
  TDalRecordSet* first = connection->GetInternalRecordSet();
  TDalRecordSet* second = connection->GetInternalRecordSet();
  TDalRecordSet* kept = first;
  const Integer keptSerial = static_cast<TFakeRecordSet*>(kept)->Serial();
  connection->ReleaseInternalRecordSet(first);
  connection->ReleaseInternalRecordSet(second);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(TFakeRecordSet::Alive(), alive + 1);
  TDalRecordSet* again = connection->GetInternalRecordSet();
  EXPECT_EQ(again, kept);
  connection->ReleaseInternalRecordSet(again);

  connection->ReuseRecordSets = false;
  TDalRecordSet* fresh = connection->GetInternalRecordSet();
  EXPECT_NE(static_cast<TFakeRecordSet*>(fresh)->Serial(), keptSerial);
  EXPECT_EQ(TFakeRecordSet::Alive(), alive + 1);
  connection->ReleaseInternalRecordSet(fresh);
  EXPECT_EQ(TFakeRecordSet::Alive(), alive + 1);
}

TEST(DalConnectionCache, ARecordSetThatFailsToCloseIsFreedAndTheErrorPassesOn) {
  TOwned<TFakeConnection> connection = MakeOwned<TFakeConnection>();
  const Integer alive = TFakeRecordSet::Alive();
  TDalRecordSet* recordSet = connection->GetInternalRecordSet();
  // Giving a record set back closes it, so this makes the release itself fail.
  static_cast<TFakeRecordSet*>(recordSet)->FailNextClose = true;
  EXPECT_EQ(RaisedMessage<Exception>([&] { connection->ReleaseInternalRecordSet(recordSet); }),
            "Close failed");
  EXPECT_EQ(recordSet, nullptr);
  // Back at the baseline: the record set was freed although closing it raised. Keeping it would
  // hand a half-closed one to the next caller.
  EXPECT_EQ(TFakeRecordSet::Alive(), alive);
  // Nothing was cached: the next one is new and usable.
  TDalRecordSet* next = connection->GetInternalRecordSet();
  EXPECT_EQ(TFakeRecordSet::Alive(), alive + 1);
  connection->ReleaseInternalRecordSet(next);
}

TEST(DalConnectionCache, ExecuteSQLGivesTheCommandBackAlsoWhenItFails) {
  TOwned<TFakeConnection> connection = MakeOwned<TFakeConnection>();
  connection->Connect("");
  const Integer alive = TFakeCommand::Alive();
  connection->ExecuteSQL("set a = 1");
  EXPECT_EQ(TFakeCommand::Alive(), alive + 1);
  connection->FailExecute = true;
  EXPECT_EQ(RaisedMessage<Exception>([&] { connection->ExecuteSQL("set b = 2"); }), "Statement failed");
  // The failed statement's command went back to the cache. Had it been lost, the third statement
  // would have made another and the count would reach two above the baseline.
  EXPECT_EQ(TFakeCommand::Alive(), alive + 1);
  connection->FailExecute = false;
  connection->ExecuteSQL("set c = 3");
  EXPECT_EQ(TFakeCommand::Alive(), alive + 1);
  EXPECT_EQ(connection->Calls,
            (TFakeCalls{"Connect", "Execute set a = 1", "Execute set b = 2", "Execute set c = 3"}));
}

TEST(DalConnectionCache, ThreadsSharingTheConnectionNeverShareACommand) {
  TOwned<TFakeConnection> connection = MakeOwned<TFakeConnection>();
  const Integer alive = TFakeCommand::Alive();
  std::vector<std::thread> threads;
  std::atomic<int> shared{0};
  TOwned<TComponent> owners[4];
  for (int t = 0; t < 4; ++t) {
    owners[t].reset(Create<TComponent>(nullptr));
    // The owner's pointer is captured by value, evaluated before the thread starts, because t
    // changes as the loop goes on. The rest is captured by reference and stays valid, since the
    // threads are joined before the test ends.
    threads.emplace_back([&, mine = owners[t].get()] {
      for (int i = 0; i < 10000; ++i) {
        TDalCommand* command = connection->GetInternalCommand();
        // A command handed to two threads at once would show the other thread's mark.
        command->SetComponent(mine);
        // Widens the gap between setting the mark and checking it, giving another thread the
        // chance to interfere if it held the same command.
        std::this_thread::yield();
        if (command->Component() != mine) ++shared;
        command->SetComponent(nullptr);
        connection->ReleaseInternalCommand(command);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shared, 0);
  // Up to four commands may be in use at once, but each release beyond the first into the empty
  // place frees its command, so one remains when all threads are done.
  EXPECT_EQ(TFakeCommand::Alive(), alive + 1);
}

}  // namespace
}  // namespace halvoy
