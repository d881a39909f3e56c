// Server enumeration over a stand-in platform: the cache, the parallel refresh bounded by its
// timeout, keyword matching, and the Linux platform's own answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "Common/server/DalServerEnumerator.h"
#include "platform/os/ServiceEnumeration.h"
#include "platform/rtl/StringList.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::AssertionText;
using test::RaisedMessage;

class TFakeServices : public IServiceEnumeration {
 public:
  std::vector<String> hosts;
  // By machine name ("" is this machine).
  std::map<String, std::vector<TPlatformService>> services;
  bool failNetwork = false;
  std::atomic<int> networkCalls{0};

  std::vector<String> NetworkHosts() override {
    ++networkCalls;
    if (failNetwork) throw ENetServerEnumError("NetServerEnum error 6118");
    return hosts;
  }
  bool Services(const String& machine, std::vector<TPlatformService>& result) override {
    {
      std::lock_guard lock(mutex_);
      asked_.push_back(machine);
    }
    if (machine == heldMachine) {
      // Held until the test lets it answer; a caller that waited for it would still get its answer
      // once the limit is up, and show it too early.
      std::unique_lock lock(mutex_);
      release_.wait_for(lock, std::chrono::seconds(60), [&] { return released_; });
    }
    auto found = services.find(machine);
    if (found == services.end()) return false;
    result = found->second;
    return true;
  }
  std::vector<String> Asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  // The machine whose answer waits for Release.
  String heldMachine = "<none>";
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    release_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable release_;
  bool released_ = false;
  std::vector<String> asked_;
};

std::vector<String> Lines(const TStrings& list) {
  std::vector<String> lines;
  for (Integer i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

class ServerEnumeration : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_->hosts = {"db1", "WS2", "db3"};
    fake_->services[""] = {{"postgresql@15-main", "PostgreSQL Cluster 15-main", 4}};
    fake_->services["db1"] = {{"cron", "Regular jobs", 4}, {"pgsvc", "PostgreSQL Server", 1}};
    fake_->services["WS2"] = {{"spooler", "Print Spooler", 4}};
    fake_->services["db3"] = {{"postgresql", "database", 7}};
  }
  std::vector<String> List(const String& keywords, Integer cacheTime = 120, Integer timeout = 1) {
    manager_->GetServerList(list_.get(), keywords, cacheTime, timeout);
    return Lines(*list_);
  }

  std::shared_ptr<TFakeServices> fake_ = std::make_shared<TFakeServices>();
  TOwned<TDalNetManager> manager_ = MakeOwned<TDalNetManager>(fake_);
  TOwned<TStringList> list_ = MakeOwned<TStringList>();
};

TEST_F(ServerEnumeration, MatchesLowerCasedNamesAndCachesTheHosts) {
  EXPECT_EQ(List("postgresql"), (std::vector<String>{"db1", "db3", "localhost"}));
  // The local machine is asked as itself, every host once.
  auto asked = fake_->Asked();
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<String>{"", "WS2", "db1", "db3"}));
  // Within the cache time nothing is enumerated again.
  list_->Add("stale");
  EXPECT_EQ(List("postgresql"), (std::vector<String>{"db1", "db3", "localhost"}));
  EXPECT_EQ(fake_->networkCalls, 1);
  // Other keyword texts have their own entry; the cache's keys ignore case. A cache time of 0
  // refreshes once a millisecond has passed.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(List("spool\npostgres", 0), (std::vector<String>{"db1", "db3", "localhost", "WS2"}));
  EXPECT_EQ(List("POSTGRESQL"), (std::vector<String>{"db1", "db3", "localhost"}));
  EXPECT_EQ(fake_->networkCalls, 2);
}

TEST_F(ServerEnumeration, AKeywordInCapitalsNeverMatchesAndBeforeAnyMatchTheHostsAreOffered) {
  const std::vector<String> enumerated{"db1", "db3", "localhost", "WS2"};
  EXPECT_EQ(List("PostgreSQL"), enumerated);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(List("oracle\n\nmysql", 0), enumerated);
  EXPECT_EQ(fake_->networkCalls, 2);
  // Once anything matched, a keyword text without matches lists nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(List("postgresql", 0), (std::vector<String>{"db1", "db3", "localhost"}));
  EXPECT_EQ(List("oracle\n\nmysql"), std::vector<String>{});
  manager_->ClearCachedServerList();
  EXPECT_EQ(List("oracle\n\nmysql"), std::vector<String>{});
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(List("oracle\n\nmysql", 0), enumerated);
}

TEST_F(ServerEnumeration, ZeroTimeoutEmptiesTheListAndLeavesTheCache) {
  list_->Add("x");
  EXPECT_EQ(List("postgresql", 120, 0), std::vector<String>{});
  EXPECT_EQ(fake_->networkCalls, 0);
  EXPECT_TRUE(fake_->Asked().empty());
}

TEST_F(ServerEnumeration, LateAnswersEnterTheCacheAfterTheCallReturned) {
  // db3 answers only after the call: the call returns at its time-out without it.
  fake_->heldMachine = "db3";
  EXPECT_EQ(List("postgresql"), (std::vector<String>{"db1", "localhost"}));
  fake_->Release();
  // The late answer enters the cache, which the next call within the cache time shows.
  std::vector<String> listed;
  for (int i = 0; i < 6000; ++i) {
    listed = List("postgresql");
    if (listed.size() == 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(listed, (std::vector<String>{"db1", "db3", "localhost"}));
  EXPECT_EQ(fake_->networkCalls, 1);
}

TEST_F(ServerEnumeration, AManagerFreedDuringARefreshLeavesItsThreadsSafe) {
  auto slow = std::make_shared<TFakeServices>();
  slow->services[""] = {{"pg", "postgresql", 4}};
  slow->heldMachine = "";
  {
    auto doomed = MakeOwned<TDalNetManager>(slow);
    // Returns after its one second, the refresh thread still asking.
    doomed->GetServerList(list_.get(), "postgresql", 120, 1);
    EXPECT_EQ(Lines(*list_), std::vector<String>{"localhost"});
  }
  // The refresh ends after its manager has gone, writing only to what it holds itself, and lets
  // the platform go.
  slow->Release();
  for (int i = 0; i < 6000 && slow.use_count() > 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(slow.use_count(), 1);
}

TEST_F(ServerEnumeration, FailuresOfHostsAreSwallowedAndOfTheNetworkRaised) {
  fake_->services["db1"].push_back({"pgbouncer", "postgresql pooler", 8});
  EXPECT_EQ(RaisedMessage<Exception>([&] { TDalNetManager::GetServiceNames(*fake_, "db1"); }),
            "Unknown service status $8 (8)");
  EXPECT_EQ(List("postgresql"), (std::vector<String>{"db3", "localhost"}));
  // " LocalHost " is this machine; an unknown machine's list cannot be opened.
  EXPECT_EQ(TDalNetManager::GetServiceNames(*fake_, " LocalHost ").size(), 1u);
  EXPECT_EQ(TDalNetManager::GetServiceNames(*fake_, "nowhere").size(), 0u);
  EXPECT_EQ(TDalNetManager::GetServiceNames(*fake_, "db3")[0].Status, 6);

  auto failing = std::make_shared<TFakeServices>();
  failing->failNetwork = true;
  auto manager = MakeOwned<TDalNetManager>(failing);
  EXPECT_EQ(
      RaisedMessage<ENetServerEnumError>([&] { manager->GetServerList(list_.get(), "postgresql", 120, 1); }),
      "NetServerEnum error 6118");
}

TEST(ServerEnumerator, TheBaseKnowsNoPropertyAndListsNothing) {
  TOwned<TDalServerEnumerator> enumerator = MakeOwned<TDalServerEnumerator>();
  Variant value;
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { enumerator->GetProp(7, value); })), "7");
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { enumerator->SetProp(12, value); })), "12");
  TOwned<TStringList> list = MakeOwned<TStringList>();
  list->Add("x");
  enumerator->GetServerList(list.get());
  EXPECT_EQ(list->Count(), 0);
}

TEST(ServerEnumerator, LinuxPlatformHasNoNetworkListAndNoRemoteServices) {
  auto platform = PlatformServiceEnumeration();
  EXPECT_TRUE(platform->NetworkHosts().empty());
  std::vector<TPlatformService> services{{"x", "y", 4}};
  EXPECT_FALSE(platform->Services("otherhost", services));
  EXPECT_TRUE(services.empty());
  ASSERT_NE(NetManager(), nullptr);
}

}  // namespace
}  // namespace halvoy
