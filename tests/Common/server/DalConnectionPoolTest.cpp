#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "Common/server/DalConnectionPool.h"
#include "Common/vio/DalVioOptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysTime.h"
#include "tests/support/FakeIOHandler.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::AssertionText;
using test::RaisedMessage;
using test::TFakeConnection;
using test::TFakeConnectionPool;
using test::TFakeIOHandler;
using test::TFakePoolManager;

// ---- The pool key --------------------------------------------------------------------------------

TOwned<TDalConnectionParameters> Key(const char* user = "clerk", const char* server = "db1",
                                     const char* password = "secret") {
  auto key = MakeOwned<TDalConnectionParameters>();
  key->SetUsername(user);
  key->SetServer(server);
  key->SetPassword(password);
  return key;
}

TEST(DalConnectionParameters, EqualityIgnoresTheCaseOfUserAndServerOnly) {
  struct Case {
    const char* what;
    void (*change)(TDalConnectionParameters&);
    bool equal;
  };
  const Case cases[] = {
      {"nothing", [](TDalConnectionParameters&) {}, true},
      {"user case", [](TDalConnectionParameters& k) { k.SetUsername("CLERK"); }, true},
      {"server case", [](TDalConnectionParameters& k) { k.SetServer("DB1"); }, true},
      {"password case", [](TDalConnectionParameters& k) { k.SetPassword("Secret"); }, false},
      {"user", [](TDalConnectionParameters& k) { k.SetUsername("doctor"); }, false},
      {"pool id", [](TDalConnectionParameters& k) { k.SetPoolId(1); }, false},
      {"min size", [](TDalConnectionParameters& k) { k.SetMinPoolSize(1); }, false},
      {"max size", [](TDalConnectionParameters& k) { k.SetMaxPoolSize(5); }, false},
      {"lifetime", [](TDalConnectionParameters& k) { k.SetConnectionLifetime(1000); }, false},
      {"validate", [](TDalConnectionParameters& k) { k.SetValidate(true); }, false},
      {"options on one side", [](TDalConnectionParameters& k) { k.CreateTransportOptions(); }, false},
      {"proxy port", [](TDalConnectionParameters& k) { k.SetProp(prProxyPort, 1080); }, false},
  };
  for (const Case& c : cases) {
    auto a = Key();
    auto b = Key();
    c.change(*b);
    EXPECT_EQ(a->Equals(b.get()), c.equal) << c.what;
    EXPECT_EQ(b->Equals(a.get()), c.equal) << c.what;
  }
  auto a = Key();
  EXPECT_FALSE(a->Equals(nullptr));
  // Options on both sides compare by value.
  auto b = Key();
  a->SetProp(prSSLCA, "ca.pem");
  b->SetProp(prSSLCA, "ca.pem");
  EXPECT_TRUE(a->Equals(b.get()));
  b->SetProp(prSSLCA, "other.pem");
  EXPECT_FALSE(a->Equals(b.get()));
}

TEST(DalConnectionParameters, TextsCopiesAndProperties) {
  auto key = Key();
  key->SetPoolId(2);
  key->SetMinPoolSize(1);
  key->SetConnectionLifetime(500);
  key->SetValidate(true);
  EXPECT_EQ(key->AsString(),
            "Username=clerk\rServer=db1\rPoolId=2\rMinPoolSize=1\rMaxPoolSize=100\rConnectionLifeTime=500\r"
            "Validate=True\r");
  key->SetProp(prUseHttp, true);
  key->SetProp(prHttpUrl, "http://tunnel/");
  key->SetProp(prProxyHostname, "proxy");
  key->SetProp(prProxySocksVersion, 2);
  key->SetProp(prSSLCipher, "HIGH");
  EXPECT_TRUE(key->HttpOptions()->Enabled());
  EXPECT_EQ(key->ProxyOptions()->SocksVersion(), svSocks5);
  EXPECT_EQ(key->SSLOptions()->Cipher(), "HIGH");

  auto copy = MakeOwned<TDalConnectionParameters>();
  copy->CreateTransportOptions();
  copy->Assign(key.get());
  EXPECT_TRUE(copy->Equals(key.get()));
  EXPECT_EQ(copy->HttpOptions()->Url(), "http://tunnel/");
  // A copy made without option objects gets them, so that it equals its source.
  auto bare = MakeOwned<TDalConnectionParameters>();
  bare->Assign(key.get());
  EXPECT_TRUE(bare->Equals(key.get()));
  EXPECT_EQ(bare->ProxyOptions()->Hostname(), "proxy");

  for (Integer id : {1, 49, 61, 66}) {
    EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { key->SetProp(id, 1); })), IntToStr(id));
  }
}

// ---- Pools of the fake provider ------------------------------------------------------------------

class DalConnectionPool : public ::testing::Test {
 protected:
  void TearDown() override {
    if (TDalConnectionPoolManager* manager =
            TDalConnectionPoolManager::FindManager(TFakePoolManager::Class()))
      manager->Free();
    SetPoolWaitTime(30000);
  }
  // The first take makes the manager, with its monitor class.
  TDalConnection* Take(const TDalConnectionParameters* key, TDalPoolMonitorClass monitor = nullptr) {
    return TDalConnectionPoolManager::GetConnection(TFakePoolManager::Class(), key, monitor);
  }
  TDalConnectionPoolManager* Manager() {
    return TDalConnectionPoolManager::FindManager(TFakePoolManager::Class());
  }
  TFakeConnectionPool* PoolOf(TDalConnection* connection) {
    return static_cast<TFakeConnectionPool*>(connection->Pool());
  }
};

TEST_F(DalConnectionPool, AReturnedConnectionIsTakenAgain) {
  auto key = Key();
  key->SetProp(prProxyHostname, "proxy");
  key->SetProp(prProxyPort, 1080);
  TDalConnection* first = Take(key.get());
  TFakeConnectionPool* pool = PoolOf(first);
  ASSERT_NE(pool, nullptr);
  EXPECT_TRUE(first->GetConnected());
  EXPECT_EQ(first->GetUsername(), "clerk");
  EXPECT_EQ(first->GetPassword(), "secret");
  EXPECT_EQ(first->ProxyOptions()->Hostname(), "proxy");
  EXPECT_EQ(first->ProxyOptions()->Port(), 1080);
  EXPECT_EQ(pool->UsedCount(), 1);
  EXPECT_TRUE(pool->ReturnConnection(first));
  EXPECT_EQ(first->Pool(), nullptr);
  EXPECT_EQ(pool->IdleCount(), 1);
  EXPECT_EQ(pool->UsedCount(), 0);
  EXPECT_EQ(Take(key.get()), first);
  // A second taker gets a new one.
  TDalConnection* second = Take(key.get());
  EXPECT_NE(second, first);
  EXPECT_EQ(pool->Created, 2);
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 2);
  first->ReturnToPool();
  second->ReturnToPool();
  EXPECT_EQ(pool->IdleCount(), 2);
}

TEST_F(DalConnectionPool, KeysShareAPoolAsEqualsSays) {
  auto key = Key();
  TDalConnection* a = Take(key.get());
  auto upper = Key("CLERK");
  TDalConnection* b = Take(upper.get());
  EXPECT_EQ(a->Pool(), b->Pool());
  auto otherPassword = Key("clerk", "db1", "other");
  TDalConnection* c = Take(otherPassword.get());
  EXPECT_NE(c->Pool(), a->Pool());
  EXPECT_EQ(Manager()->PoolCount(), 2);
  for (TDalConnection* connection : {a, b, c}) connection->ReturnToPool();
}

struct THandlerOwner {
  void OnError(Exception*, bool&, bool&, bool&, Integer, TConnLostCause&) {}
};

TEST_F(DalConnectionPool, EachTakeLeavesItsErrorHandlerOnThePoolsKey) {
  THandlerOwner first, second;
  auto key = Key();
  key->SetOnError(MakeMethod<&THandlerOwner::OnError>(&first));
  TDalConnection* a = Take(key.get());
  TDalConnectionPool* pool = a->Pool();
  EXPECT_TRUE(pool->Parameters()->OnError() == key->OnError());
  // The handler is no part of the key: the same pool, now with the second taker's handler.
  key->SetOnError(MakeMethod<&THandlerOwner::OnError>(&second));
  TDalConnection* b = Take(key.get());
  EXPECT_EQ(b->Pool(), pool);
  EXPECT_TRUE(pool->Parameters()->OnError() == MakeMethod<&THandlerOwner::OnError>(&second));
  a->ReturnToPool();
  b->ReturnToPool();
}

TEST_F(DalConnectionPool, InvalidateAndRequireValidation) {
  auto key = Key();
  TDalConnection* first = Take(key.get());
  TFakeConnectionPool* pool = PoolOf(first);
  first->ReturnToPool();
  pool->Invalidate();
  TDalConnection* second = Take(key.get());
  EXPECT_EQ(pool->Created, 2);
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 1);
  // Taken before an invalidation, it is not kept when it comes back.
  pool->Invalidate();
  EXPECT_FALSE(pool->ReturnConnection(second));
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 0);

  // A required validation checks an idle connection at its next take: a live one is kept.
  TDalConnection* third = Take(key.get());
  third->ReturnToPool();
  pool->RequireValidation();
  EXPECT_EQ(Take(key.get()), third);
  // One whose server went is replaced.
  third->ReturnToPool();
  third->Disconnect();
  pool->RequireValidation();
  // The replacement's address may be the freed one's: the pool's count of connections made tells.
  TDalConnection* fourth = Take(key.get());
  EXPECT_EQ(pool->Created, 4);
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 1);
  fourth->ReturnToPool();
}

TEST_F(DalConnectionPool, ValidateOnChecksEveryTake) {
  auto key = Key();
  key->SetValidate(true);
  TDalConnection* first = Take(key.get());
  TFakeConnectionPool* pool = PoolOf(first);
  first->ReturnToPool();
  first->Disconnect();
  TDalConnection* second = Take(key.get());
  EXPECT_EQ(pool->Created, 2);
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 1);
  second->ReturnToPool();
}

TEST_F(DalConnectionPool, ExpiredConnectionsAreNotKeptNorHandedOut) {
  auto key = Key();
  key->SetConnectionLifetime(1);
  TDalConnection* first = Take(key.get());
  TFakeConnectionPool* pool = PoolOf(first);
  Sleep(20);
  EXPECT_FALSE(pool->ReturnConnection(first));
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 0);
  // One that expires while idle is dropped at the take.
  TDalConnection* second = Take(key.get());
  EXPECT_TRUE(pool->ReturnConnection(second));
  Sleep(20);
  TDalConnection* third = Take(key.get());
  EXPECT_EQ(pool->Created, 3);
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 1);
  Sleep(20);
  EXPECT_FALSE(pool->ReturnConnection(third));
}

TEST_F(DalConnectionPool, AFailedConnectGivesThePlaceBack) {
  auto key = Key();
  key->SetMaxPoolSize(1);
  TDalConnection* first = Take(key.get());
  TFakeConnectionPool* pool = PoolOf(first);
  first->ReturnToPool();
  pool->Invalidate();
  pool->FailConnects = 1;
  EXPECT_EQ(RaisedMessage<Exception>([&] { Take(key.get()); }), "Server is unreachable");
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 0);
  TDalConnection* second = Take(key.get());
  EXPECT_TRUE(second->GetConnected());
  second->ReturnToPool();
}

TEST_F(DalConnectionPool, ASecondTakerWaitsForTheOnlyPlace) {
  auto key = Key();
  key->SetMaxPoolSize(1);
  SetPoolWaitTime(20);
  TDalConnection* first = Take(key.get());
  EXPECT_EQ(RaisedMessage<Exception>([&] { Take(key.get()); }), "Maximum connections reached in pool");

  SetPoolWaitTime(30000);
  std::atomic<TDalConnection*> taken = nullptr;
  std::thread taker([&] { taken = Take(key.get()); });
  Sleep(20);
  EXPECT_EQ(taken.load(), nullptr);
  first->ReturnToPool();
  taker.join();
  EXPECT_EQ(taken.load(), first);
  first->ReturnToPool();
}

TEST_F(DalConnectionPool, AConnectionIdleForEightPassesIsDropped) {
  auto key = Key();
  TDalConnection* connection = Take(key.get());
  TFakeConnectionPool* pool = PoolOf(connection);
  connection->ReturnToPool();
  // Taken and given back between passes, it stays.
  for (int pass = 1; pass <= 12; ++pass) {
    pool->Validate();
    TDalConnection* again = Take(key.get());
    EXPECT_EQ(again, connection) << pass;
    again->ReturnToPool();
  }
  for (int pass = 1; pass <= 8; ++pass) {
    pool->Validate();
    EXPECT_EQ(pool->IdleCount(), 1) << pass;
  }
  pool->Validate();
  EXPECT_EQ(pool->IdleCount(), 0);
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 0);
}

TEST_F(DalConnectionPool, PassesTrimTheIdleSurplusOverTheMinimumAFewAtATime) {
  struct Case {
    Integer minPoolSize;
    std::vector<Integer> idleAfterPasses;
  };
  const Case cases[] = {{0, {4, 3, 2, 1, 1, 1}}, {2, {4, 3, 3, 3, 3, 3}}, {4, {4, 4, 4, 4, 4, 4}}};
  for (const Case& c : cases) {
    auto key = Key();
    key->SetMinPoolSize(c.minPoolSize);
    std::vector<TDalConnection*> taken;
    for (int i = 0; i < 4; ++i) taken.push_back(Take(key.get()));
    TFakeConnectionPool* pool = PoolOf(taken[0]);
    for (TDalConnection* connection : taken) connection->ReturnToPool();
    std::vector<Integer> idle;
    for (std::size_t pass = 0; pass < c.idleAfterPasses.size(); ++pass) {
      pool->Validate();
      idle.push_back(pool->IdleCount());
    }
    EXPECT_EQ(idle, c.idleAfterPasses) << c.minPoolSize;
    EXPECT_EQ(pool->UsedCount(), 0);
    pool->Clear();
  }
}

TEST_F(DalConnectionPool, AFullRingIsValidatedToo) {
  auto key = Key();
  key->SetMaxPoolSize(2);
  TDalConnection* a = Take(key.get());
  TDalConnection* b = Take(key.get());
  TFakeConnectionPool* pool = PoolOf(a);
  a->ReturnToPool();
  b->ReturnToPool();
  // Every place of the ring is taken: the take and put positions are equal.
  ASSERT_EQ(pool->IdleCount(), 2);
  b->Disconnect();
  pool->RequireValidation();
  pool->Validate();
  EXPECT_EQ(pool->IdleCount(), 1);
  EXPECT_EQ(Take(key.get()), a);
  a->ReturnToPool();
}

// Counts its own validity checks; the first check runs a hook, e.g. a taker coming in meanwhile.
class TProbeConnection : public TFakeConnection {
  HALVOY_CLASS(TProbeConnection, TFakeConnection)
 public:
  static inline std::function<void()> OnFirstCheck;
  Integer Checks = 0;
  bool CheckIsValid() override {
    ++Checks;
    if (std::function<void()> hook = std::exchange(OnFirstCheck, nullptr)) hook();
    return TFakeConnection::CheckIsValid();
  }
};
HALVOY_CLASS_IMPL(TProbeConnection, TFakeConnection)

class TProbePool : public TDalLocalConnectionPool {
  HALVOY_CLASS(TProbePool, TDalLocalConnectionPool)
 public:
  using TDalLocalConnectionPool::TDalLocalConnectionPool;

 protected:
  TClass GetConnectorClass() override { return TProbeConnection::StaticClass(); }
};
HALVOY_CLASS_IMPL(TProbePool, TDalLocalConnectionPool)

TEST(DalLocalConnectionPool, APassExaminesEachConnectionOnceWhileTakersComeAndGo) {
  auto key = Key();
  // No surplus to trim: the pass frees nothing of its own accord.
  key->SetMinPoolSize(2);
  TProbePool pool(nullptr, key.get());
  auto* a = static_cast<TProbeConnection*>(pool.GetConnection());
  auto* b = static_cast<TProbeConnection*>(pool.GetConnection());
  pool.PutConnection(a);
  pool.PutConnection(b);
  // After one pass, both came back before the last sample: the next pass checks each of them.
  pool.Validate();
  // While the pass checks a, a taker takes b: the pass must not come round to a again.
  TDalConnection* taken = nullptr;
  TProbeConnection::OnFirstCheck = [&] { taken = pool.GetConnection(); };
  pool.Validate();
  EXPECT_EQ(taken, b);
  EXPECT_EQ(a->Checks, 1);
  EXPECT_EQ(pool.IdleCount(), 1);
  EXPECT_TRUE(pool.PutConnection(b));
  EXPECT_EQ(pool.GetTotalConnectionsCount(), 2);
}

// A place given back wakes the waiting taker, but a pass may reserve it first: the taker waits on
// for the rest of its time instead of failing.
TEST(DalLocalConnectionPool, TakersWaitOnWhenAPassTakesTheFreedPlaceFirst) {
  auto key = Key();
  key->SetMaxPoolSize(1);
  TProbePool pool(nullptr, key.get());
  std::atomic<bool> done = false;
  std::atomic<Integer> failures = 0;
  std::thread validator([&] {
    while (!done) pool.Validate();
  });
  std::vector<std::thread> takers;
  for (int t = 0; t < 3; ++t) {
    takers.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        TDalConnection* connection = nullptr;
        try {
          TSectionGuard guard(&pool.PoolLock());
          connection = pool.GetConnection();
        } catch (const Exception&) {
          ++failures;
          continue;
        }
        pool.PutConnection(connection);
      }
    });
  }
  for (std::thread& taker : takers) taker.join();
  done = true;
  validator.join();
  EXPECT_EQ(failures, 0);
  pool.Clear();
}

TEST_F(DalConnectionPool, ThePassFreesPoolsWithoutUsersOrConnections) {
  auto key = Key();
  key->SetConnectionLifetime(1);
  TDalConnection* connection = Take(key.get());
  TFakeConnectionPool* pool = PoolOf(connection);
  // Kept, or on a slow machine already past its lifetime and freed: either way the pass finds the
  // pool without connections once the lifetime is over.
  pool->ReturnConnection(connection);
  Sleep(20);
  Manager()->ValidatePools();
  EXPECT_EQ(Manager()->PoolCount(), 0);
}

TEST_F(DalConnectionPool, AConnectionStillTakenOutlivesItsPool) {
  auto key = Key();
  TDalConnection* taken = Take(key.get());
  Take(key.get())->ReturnToPool();
  Manager()->Free();
  // Its holder frees it: there is no pool to give it back to.
  EXPECT_EQ(taken->Pool(), nullptr);
  EXPECT_TRUE(taken->GetConnected());
  taken->Free();
}

// A holder that saw the pool before it ended gives the connection back after: the return frees
// it, once, instead of reaching the pool that is gone.
TEST_F(DalConnectionPool, AConnectionReturnedAfterItsPoolEndedIsFreed) {
  auto key = Key();
  const Integer alive = TFakeConnection::Alive();
  TDalConnection* taken = Take(key.get());
  Take(key.get())->ReturnToPool();
  ASSERT_EQ(TFakeConnection::Alive(), alive + 2);
  Manager()->ClearPools();
  EXPECT_EQ(Manager()->PoolCount(), 0);
  EXPECT_EQ(TFakeConnection::Alive(), alive + 1);
  taken->ReturnToPool();
  EXPECT_EQ(TFakeConnection::Alive(), alive);
}

// At shutdown the holders give their connections back while the manager clears its pools: each
// connection is freed once, by the pool that keeps it or by its return.
TEST_F(DalConnectionPool, ReturnsDuringTheClearingOfThePoolsFreeEachConnectionOnce) {
  auto key = Key();
  key->SetMaxPoolSize(8);
  const Integer alive = TFakeConnection::Alive();
  for (int round = 0; round < 20; ++round) {
    std::vector<TDalConnection*> taken;
    for (int i = 0; i < 8; ++i) taken.push_back(Take(key.get()));
    std::atomic<int> ready = 0;
    std::atomic<bool> go = false;
    std::vector<std::thread> holders;
    for (TDalConnection* connection : taken) {
      holders.emplace_back([&, connection] {
        ++ready;
        while (!go) std::this_thread::yield();
        // As a component gives back its server connection.
        if (connection->Pool() != nullptr)
          connection->ReturnToPool();
        else
          connection->Free();
      });
    }
    while (ready < 8) std::this_thread::yield();
    go = true;
    Manager()->Free();
    for (std::thread& holder : holders) holder.join();
    EXPECT_EQ(TFakeConnection::Alive(), alive) << "round " << round;
  }
}

// A monitor class that runs a hook once at one pool message: there a return can be caught at the
// moment another thread comes in.
class TPoolMessageHook : public TDalPoolMonitorMeta {
 public:
  TPoolMessageHook() : TDalPoolMonitorMeta("TPoolMessageHook", nullptr) {}
  void PoolMessage(TObject*, const String& message, Integer, const String&) const override {
    if (message == On && Hook) std::exchange(Hook, nullptr)();
  }
  mutable String On;
  mutable std::function<void()> Hook;
};

TEST_F(DalConnectionPool, AValidationPassDuringAReturnLeavesThePoolToTheReturner) {
  struct Case {
    const char* message;
    bool kept;
  };
  const Case cases[] = {{"Connection returned to pool", true}, {"Connection destroyed in pool", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TPoolMessageHook monitor;
    auto key = Key();
    TDalConnection* connection = Take(key.get(), &monitor);
    TDalConnectionPool* pool = connection->Pool();
    // A connection taken before an invalidation is not kept.
    if (!c.kept) pool->Invalidate();
    Integer poolsDuringReturn = -1;
    monitor.On = c.message;
    monitor.Hook = [&] {
      // The manager's thread passes once the place is given back, and frees what it finds.
      std::thread validator([&] {
        pool->Invalidate();
        Manager()->ValidatePools();
        poolsDuringReturn = Manager()->PoolCount();
      });
      validator.join();
    };
    EXPECT_EQ(pool->ReturnConnection(connection), c.kept);
    EXPECT_EQ(poolsDuringReturn, 1);
    Manager()->ValidatePools();
    EXPECT_EQ(Manager()->PoolCount(), 0);
    Manager()->Free();
  }
}

TEST_F(DalConnectionPool, AConnectionTakenAgainAsItIsReturnedStaysOffItsHandlersList) {
  TPoolMessageHook monitor;
  TOwned<TFakeIOHandler> handler(Create<TFakeIOHandler>(nullptr));
  auto key = Key();
  key->SetIOHandler(handler.get());
  TDalConnection* connection = Take(key.get(), &monitor);
  TDalConnection* again = nullptr;
  monitor.On = "Connection returned to pool";
  monitor.Hook = [&] {
    // Another thread takes it as soon as it is back; its component takes it off the list.
    std::thread taker([&] {
      again = Take(key.get());
      TDalIOHandlerUtils::UnregisterClient(handler.get(), again);
    });
    taker.join();
  };
  connection->ReturnToPool();
  EXPECT_EQ(again, connection);
  EXPECT_TRUE(handler->Clients().empty());
  again->ReturnToPool();
  EXPECT_EQ(handler->Clients(), std::vector<TObject*>{again});
  Manager()->Free();
}

TEST_F(DalConnectionPool, ManyThreadsTakeAndReturn) {
  auto key = Key();
  key->SetMaxPoolSize(3);
  std::atomic<Integer> inUse = 0;
  std::atomic<Integer> most = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        TDalConnection* connection = Take(key.get());
        const Integer now = ++inUse;
        Integer seen = most;
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        --inUse;
        connection->ReturnToPool();
      }
    });
  }
  std::thread validator([&] {
    for (int i = 0; i < 40; ++i) {
      if (TDalConnectionPoolManager* manager = Manager()) manager->ValidatePools();
      std::this_thread::yield();
    }
  });
  for (std::thread& thread : threads) thread.join();
  validator.join();
  EXPECT_LE(most.load(), 3);
  TDalConnectionPool* pool = Manager()->PoolCount() > 0 ? Manager()->Pool(0) : nullptr;
  if (pool != nullptr) {
    EXPECT_LE(pool->GetTotalConnectionsCount(), 3);
  }
}

TEST_F(DalConnectionPool, TheManagerHasOneIndexPerClassAndStopsItsThreadWhenFreed) {
  auto key = Key();
  Take(key.get())->ReturnToPool();
  TDalConnectionPoolManager* manager = Manager();
  ASSERT_NE(manager, nullptr);
  EXPECT_GE(TFakePoolManager::Class()->GetPoolManagerIndex(), 0);
  const Cardinal start = GetTickCount();
  manager->Free();
  // The thread waits 30 seconds between passes; it is woken, not waited out.
  EXPECT_LT(GetTickCountDiff(start, GetTickCount()), 10000u);
  EXPECT_EQ(TFakePoolManager::Class()->GetPoolManagerIndex(), -1);
  EXPECT_EQ(Manager(), nullptr);
  // The next take makes a manager again.
  Take(key.get())->ReturnToPool();
  EXPECT_NE(Manager(), nullptr);
  const TDalPoolManagerClass base = PoolManagerClassOf(TDalConnectionPoolManager::StaticClass());
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([base] { base->GetPoolManagerIndex(); })),
            "Abstract method");
}

// A manager class derived from another, declaring nothing about its place in the list.
class TDerivedPoolManager : public TFakePoolManager {
  HALVOY_CLASS(TDerivedPoolManager, TFakePoolManager)
 public:
  static TDalPoolManagerClass Class() { return PoolManagerClassOf(StaticClass()); }
};
HALVOY_CLASS_IMPL_META(TDerivedPoolManager, TFakePoolManager, TDalPoolManagerMetaOf<TDerivedPoolManager>)

TEST_F(DalConnectionPool, ADerivedManagerClassKeepsAPlaceOfItsOwn) {
  auto key = Key();
  Take(key.get())->ReturnToPool();
  TDalConnection* derived =
      TDalConnectionPoolManager::GetConnection(TDerivedPoolManager::Class(), key.get(), nullptr);
  derived->ReturnToPool();
  TDalConnectionPoolManager* parent = Manager();
  TDalConnectionPoolManager* child = TDalConnectionPoolManager::FindManager(TDerivedPoolManager::Class());
  ASSERT_NE(parent, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_NE(parent, child);
  EXPECT_EQ(parent->ClassType(), TFakePoolManager::StaticClass());
  EXPECT_EQ(child->ClassType(), TDerivedPoolManager::StaticClass());
  // Freeing one leaves the other in place.
  child->Free();
  EXPECT_EQ(TDalConnectionPoolManager::FindManager(TDerivedPoolManager::Class()), nullptr);
  EXPECT_EQ(Manager(), parent);
}

}  // namespace
}  // namespace halvoy
