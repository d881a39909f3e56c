#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Exceptions.h"
#include "SyncObjs.h"
#include "SysTime.h"

namespace halvoy {
namespace {

// Polls without asserting anything about time; the bound only keeps a broken build from hanging.
template <class Pred>
bool Eventually(Pred pred) {
  for (int i = 0; i < 20000; ++i) {
    if (pred()) return true;
    Sleep(1);
  }
  return pred();
}

bool TryEnterElsewhere(TCriticalSection& cs) {
  bool entered = false;
  std::thread t([&] {
    entered = cs.TryEnter();
    if (entered) cs.Leave();
  });
  t.join();
  return entered;
}

TEST(Sync, CriticalSectionIsReentrant) {
  TCriticalSection cs;
  cs.Enter();
  cs.Acquire();  // the owner enters again without blocking
  EXPECT_TRUE(cs.TryEnter());
  EXPECT_FALSE(TryEnterElsewhere(cs));
  cs.Leave();
  cs.Release();
  EXPECT_FALSE(TryEnterElsewhere(cs));  // still held once
  cs.Leave();
  EXPECT_TRUE(TryEnterElsewhere(cs));
}

TEST(Sync, CriticalSectionRefusesReleaseByAnotherThread) {
  TCriticalSection cs;
  cs.Enter();
  bool raised = false;
  std::thread t([&] {
    try {
      cs.Leave();
    } catch (const EAssertionFailed&) {
      raised = true;
    }
  });
  t.join();
  EXPECT_TRUE(raised);
  cs.Leave();
}

TEST(Sync, CriticalSectionSerialisesThreads) {
  TCriticalSection cs;
  long counter = 0;  // plain: the lock alone keeps it right
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 5000; ++j) {
        cs.Enter();
        cs.Enter();
        ++counter;
        cs.Leave();
        cs.Leave();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 20000);
}

TEST(Sync, EventStatesWithoutWaiting) {
  struct Case {
    bool manual, initial;
    TWaitResult first, second;
  };
  const Case cases[] = {
      {true, false, wrTimeout, wrTimeout},
      {true, true, wrSignaled, wrSignaled},    // manual: stays signalled
      {false, true, wrSignaled, wrTimeout},    // auto: the first wait consumes it
      {false, false, wrTimeout, wrTimeout},
  };
  for (const Case& c : cases) {
    TEvent e(c.manual, c.initial);
    EXPECT_EQ(e.ManualReset(), c.manual);
    EXPECT_EQ(e.WaitFor(0), c.first) << c.manual << c.initial;
    EXPECT_EQ(e.WaitFor(0), c.second) << c.manual << c.initial;
    e.SetEvent();
    EXPECT_EQ(e.WaitFor(0), wrSignaled);
    e.ResetEvent();
    EXPECT_EQ(e.WaitFor(0), wrTimeout);
  }
  TEvent def;
  EXPECT_TRUE(def.ManualReset());
  EXPECT_EQ(def.WaitFor(0), wrTimeout);
  TSimpleEvent simple;
  EXPECT_TRUE(simple.ManualReset());
  EXPECT_EQ(simple.WaitFor(0), wrTimeout);
}

TEST(Sync, EventTimesOutWhenNobodySignals) {
  TEvent manual(true, false);
  TEvent automatic(false, false);
  EXPECT_EQ(manual.WaitFor(20), wrTimeout);
  EXPECT_EQ(automatic.WaitFor(20), wrTimeout);
}

TEST(Sync, EventWakesAWaiterOnAnotherThread) {
  for (bool manual : {true, false}) {
    TEvent go(manual, false);
    std::mutex m;
    std::string log;
    auto note = [&](const char* s) {
      std::lock_guard lock(m);
      log += s;
    };
    TWaitResult result = wrError;
    std::thread waiter([&] {
      result = go.WaitFor(INFINITE);
      note("woke;");
    });
    note("set;");
    go.SetEvent();
    waiter.join();
    EXPECT_EQ(result, wrSignaled);
    EXPECT_EQ(log, "set;woke;");
    // The auto-reset event was consumed by the waiter, the manual one is still set.
    EXPECT_EQ(go.WaitFor(0), manual ? wrSignaled : wrTimeout);
  }
}

TEST(Sync, ManualEventReleasesEveryWaiterAutoEventOneEach) {
  for (bool manual : {true, false}) {
    TEvent go(manual, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
      waiters.emplace_back([&] {
        if (go.WaitFor(INFINITE) == wrSignaled) ++woken;
      });
    }
    go.SetEvent();
    if (manual) {
      ASSERT_TRUE(Eventually([&] { return woken == 3; }));
      EXPECT_EQ(go.WaitFor(0), wrSignaled);
    } else {
      for (int expected = 1; expected <= 3; ++expected) {
        ASSERT_TRUE(Eventually([&] { return woken == expected; }));
        // Exactly one waiter took the signal: none is left for us.
        EXPECT_EQ(go.WaitFor(0), wrTimeout);
        EXPECT_EQ(woken, expected);
        if (expected < 3) go.SetEvent();
      }
    }
    for (auto& t : waiters) t.join();
  }
}

TEST(Sync, EventAcquireWaits) {
  TEvent e(true, false);
  std::thread setter([&] { e.SetEvent(); });
  e.Acquire();
  e.Release();
  setter.join();
  EXPECT_EQ(e.WaitFor(0), wrSignaled);
}

}  // namespace
}  // namespace halvoy
