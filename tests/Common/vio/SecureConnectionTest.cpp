// Secure connections and their pools against a loopback peer that counts what it accepts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Common/vio/DalSecureConnection.h"
#include "Common/vio/DalVioOptions.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::TLoopbackListener;

// Accepts connections on a thread of its own, keeps them open, and counts them.
class TPeer {
 public:
  TPeer() {
    thread_ = std::thread([this] {
      while (!stop_) {
        const int fd = listener_.Accept(20);
        if (fd != -1) {
          std::lock_guard guard(lock_);
          accepted_.push_back(fd);
        }
      }
    });
  }
  ~TPeer() {
    stop_ = true;
    thread_.join();
    for (int fd : accepted_) ::close(fd);
  }
  int Port() const { return listener_.Port(); }
  int Accepted() {
    std::lock_guard guard(lock_);
    return static_cast<int>(accepted_.size());
  }
  // The count once the accepting thread has caught up with at least `count` connections (a
  // connect returns before the peer's accept), or what it has after two seconds.
  int AcceptedAtLeast(int count) {
    for (int i = 0; i < 200 && Accepted() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Accepted();
  }
  // Closes every accepted connection.
  void Hangup() {
    std::lock_guard guard(lock_);
    for (int fd : accepted_) ::close(fd);
    accepted_.clear();
  }

 private:
  TLoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<int> accepted_;
  std::thread thread_;
};

TOwned<TScSecureConnectionParameters> Parameters(int port, Integer maxPool = 100) {
  auto p = MakeOwned<TScSecureConnectionParameters>();
  p->Hostname = "127.0.0.1";
  p->Port = port;
  p->Timeout = 5;
  p->MaxPoolSize = maxPool;
  return p;
}

TEST(SecureConnection, PoolKeyIgnoresTimeoutAndCase) {
  auto a = Parameters(80);
  auto b = Parameters(80);
  b->Timeout = 99;
  b->Hostname = "127.0.0.1";
  EXPECT_TRUE(a->Equals(*b));
  a->Hostname = "Example.ORG";
  b->Hostname = "example.org";
  EXPECT_TRUE(a->Equals(*b));
  b->SSLOptions()->SetCA("other");  // not part of the key
  EXPECT_TRUE(a->Equals(*b));
  const std::function<void(TScSecureConnectionParameters&)> changes[] = {
      [](auto& p) { p.Port = 81; },
      [](auto& p) { p.IsSecure = true; },
      [](auto& p) { p.MaxPoolSize = 5; },
      [](auto& p) { p.ConnectionGroupName = "g"; },
      [](auto& p) { p.ProxyOptions()->SetUsername("u"); },
      [](auto& p) { p.ProxyOptions()->SetPort(3128); },
  };
  for (const auto& change : changes) {
    auto c = Parameters(80);
    c->Hostname = "example.org";
    change(*c);
    EXPECT_FALSE(a->Equals(*c));
  }
  auto copy = MakeOwned<TScSecureConnectionParameters>();
  copy->Assign(b.get());
  EXPECT_TRUE(copy->Equals(*b));
  EXPECT_EQ(copy->Timeout, 99);
  EXPECT_EQ(copy->SSLOptions()->CA(), "other");
}

TEST(SecureConnection, PooledConnectionIsReusedAndAClosedOneIsNot) {
  TPeer peer;
  auto params = Parameters(peer.Port());
  TScSecureConnection* first = TScConnectionPoolManager::GetConnection(*params);
  ASSERT_NE(first->Pool(), nullptr);
  first->Connect();
  first->ReturnToPool();  // the pool holds it now
  TScSecureConnection* again = TScConnectionPoolManager::GetConnection(*params);
  EXPECT_EQ(again, first);
  EXPECT_TRUE(again->IsValid());
  TScSecureConnection* second = TScConnectionPoolManager::GetConnection(*params);
  EXPECT_NE(second, first);
  second->Connect();
  TScConnectionPool* pool = first->Pool();
  const Cardinal generation = pool->Generation();
  // A close while handed out: back to the pool, which closes it; the others get checked.
  again->Close();
  EXPECT_EQ(pool->Generation(), generation + 1);
  EXPECT_EQ(pool->IdleCount(), 0);
  second->ReturnToPool();
  EXPECT_EQ(pool->IdleCount(), 1);
  TScSecureConnection* third = TScConnectionPoolManager::GetConnection(*params);
  EXPECT_EQ(third, second);
  EXPECT_EQ(peer.AcceptedAtLeast(2), 2);
  third->Close();
  EXPECT_EQ(pool->InUseCount(), 0);
}

// A pooled connection whose last reference goes without Close or ReturnToPool gives its slot
// back and is destroyed once.
TEST(SecureConnection, PooledConnectionReleasedDirectlyFreesItsSlot) {
  TPeer peer;
  auto params = Parameters(peer.Port(), 1);
  params->ConnectionGroupName = "released directly";
  TScSecureConnection* connection = TScConnectionPoolManager::GetConnection(*params);
  TScConnectionPool* pool = connection->Pool();
  ASSERT_NE(pool, nullptr);
  pool->SetSlotWaitMs(100);
  connection->Connect();
  const Cardinal generation = pool->Generation();
  connection->Release();
  EXPECT_EQ(pool->InUseCount(), 0);
  EXPECT_EQ(pool->IdleCount(), 0);
  EXPECT_EQ(pool->Generation(), generation + 1);
  TScSecureConnection* next = TScConnectionPoolManager::GetConnection(*params);
  EXPECT_EQ(next->Pool(), pool);
  next->Connect();
  // Closed while someone else still holds it: the pool closes its transport all the same.
  next->AddRef();
  next->Close();
  EXPECT_EQ(pool->InUseCount(), 0);
  EXPECT_FALSE(next->Vio()->GetConnected());
  next->Release();
}

// After the library's finalisation connections are not pooled and close directly; once it is
// initialised again, pools are made again.
TEST(SecureConnection, PoolsEndWithTheLibraryAndComeBackWithIt) {
  TPeer peer;
  auto params = Parameters(peer.Port());
  FinalizeDalSecureConnection();
  EXPECT_EQ(TScConnectionPoolManager::Instance(), nullptr);
  TScSecureConnection* unpooled = TScConnectionPoolManager::GetConnection(*params);
  EXPECT_EQ(unpooled->Pool(), nullptr);
  unpooled->Connect();
  unpooled->Close();
  EXPECT_FALSE(unpooled->Vio()->GetConnected());
  unpooled->Release();
  InitializeDalSecureConnection();
  TScSecureConnection* pooled = TScConnectionPoolManager::GetConnection(*params);
  EXPECT_NE(pooled->Pool(), nullptr);
  EXPECT_NE(TScConnectionPoolManager::Instance(), nullptr);
  pooled->Close();
}

TEST(SecureConnection, FullPoolWaitsForASlotThenFails) {
  TPeer peer;
  auto params = Parameters(peer.Port(), 1);
  TScConnectionPool pool(nullptr, *params);
  pool.SetSlotWaitMs(300);
  TScSecureConnection* held = pool.GetConnection();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RaisedMessage<Exception>([&] { pool.GetConnection(); }), "Maximum connections reached in pool");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  // A slot given back within the wait lets the waiting caller go on.
  held->Connect();
  std::thread giver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pool.ReturnConnection(held);
  });
  TScSecureConnection* next = pool.GetConnection();
  giver.join();
  EXPECT_EQ(next, held);
  EXPECT_EQ(pool.InUseCount(), 1);
  next->Disconnect();
  pool.ReturnConnection(next);  // not valid any more: closed, the slot freed
  EXPECT_EQ(pool.InUseCount(), 0);
  EXPECT_EQ(pool.IdleCount(), 0);
}

TEST(SecureConnection, ValidationClosesWhatWasNotUsedForEightCyclesAndExpiredOnes) {
  TPeer peer;
  auto params = Parameters(peer.Port());
  TScConnectionPool pool(nullptr, *params);
  TScSecureConnection* idle = pool.GetConnection();
  idle->Connect();
  pool.ReturnConnection(idle);
  for (int cycle = 1; cycle <= 8; ++cycle) {
    pool.Validate();
    EXPECT_EQ(pool.IdleCount(), 1) << cycle;
  }
  pool.Validate();
  EXPECT_EQ(pool.IdleCount(), 0);
  EXPECT_EQ(pool.InUseCount(), 0);

  params->ConnectionLifetime = 1;
  TScConnectionPool shortLived(nullptr, *params);
  TScSecureConnection* expiring = shortLived.GetConnection();
  expiring->Connect();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  shortLived.ReturnConnection(expiring);
  EXPECT_EQ(shortLived.IdleCount(), 0);
  EXPECT_EQ(shortLived.InUseCount(), 0);
}

TEST(SecureConnection, ReadsAndErrors) {
  TPeer peer;
  auto params = Parameters(peer.Port());
  TScSecureConnection* connection = Create<TScSecureConnection>();
  connection->Open(*params);
  EXPECT_EQ(RaisedMessage<Exception>([&] { connection->Open(*params); }),
            "Secure connection is already created");
  connection->Connect();
  EXPECT_TRUE(connection->CheckIsValid());
  while (peer.Accepted() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  peer.Hangup();
  EXPECT_EQ(
      RaisedMessage<SocketException>([&] { connection->ReadLine(); }),
      "Error on data reading from the connection: \r\nAn existing connection was forcibly closed by the "
      "remote host");
  connection->Close();
  EXPECT_FALSE(connection->CheckIsValid());
  EXPECT_FALSE(connection->GetConnected());
  connection->Release();
}

}  // namespace
}  // namespace halvoy
