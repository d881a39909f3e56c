#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/SysTime.h"

#if defined(__SANITIZE_THREAD__)
#define HALVOY_THREAD_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HALVOY_THREAD_CHECKER 1
#endif
#endif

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

// Whether another thread can lock the list (a list left locked hangs the test).
bool LockableElsewhere(TThreadList& list) {
  bool done = false;
  std::thread t([&] {
    list.LockList();
    list.UnlockList();
    done = true;
  });
  t.join();
  return done;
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

// A release by a thread that does not hold the section raises and leaves the holder's entries as
// they were.
TEST(Sync, CriticalSectionRefusesReleaseByAThreadThatDoesNotHoldIt) {
  struct Case {
    const char* name;
    int held;           // entries the main thread keeps
    int enteredBefore;  // entries the releasing thread made and left before
    bool elsewhere;     // the release comes from another thread, else from the main thread
  };
  const Case cases[] = {
      {"held once, released elsewhere", 1, 0, true},
      {"held twice, released elsewhere", 2, 0, true},
      {"never held, released elsewhere", 0, 0, true},
      {"held, released by a thread that left it", 1, 1, true},
      {"left by its holder, released again", 0, 1, false},
  };
  const std::string expected =
      "Critical section released by a thread that does not hold it (SyncObjs.cpp, line ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCriticalSection cs;
    TEvent mayHold, holding;
    std::string raised;
    const auto release = [&] {
      for (int i = 0; i < c.enteredBefore; ++i) cs.Enter();
      for (int i = 0; i < c.enteredBefore; ++i) cs.Leave();
      mayHold.SetEvent();
      holding.WaitFor(INFINITE);
      try {
        cs.Leave();
      } catch (const EAssertionFailed& e) {
        raised = e.Message();
      }
    };
    const auto hold = [&] {
      mayHold.WaitFor(INFINITE);
      for (int i = 0; i < c.held; ++i) cs.Enter();
      holding.SetEvent();
    };
    if (c.elsewhere) {
      std::thread t(release);
      hold();
      t.join();
    } else {
      mayHold.SetEvent();
      hold();
      release();
    }
    EXPECT_EQ(raised.rfind(expected, 0), 0u) << raised;
    for (int i = 0; i < c.held; ++i) {
      EXPECT_FALSE(TryEnterElsewhere(cs)) << "entries left " << c.held - i;
      cs.Leave();
    }
    EXPECT_TRUE(TryEnterElsewhere(cs));
  }
}

// Threads that find the section held wait until its holder has left it as often as it entered,
// then go in one at a time; a try while it is held fails at once.
TEST(Sync, CriticalSectionBlocksOtherThreadsUntilFullyLeft) {
  for (int depth : {1, 3}) {
    SCOPED_TRACE(depth);
    TCriticalSection cs;
    for (int i = 0; i < depth; ++i) cs.Enter();
    std::atomic<int> inside{0}, most{0}, done{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
      waiters.emplace_back([&] {
        cs.Enter();
        most = std::max(most.load(), ++inside);
        Sleep(2);
        --inside;
        cs.Leave();
        ++done;
      });
    }
    Sleep(30);  // the waiters are asleep on it by now, or about to be
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(TryEnterElsewhere(cs));
    for (int i = 0; i < depth; ++i) {
      EXPECT_EQ(done, 0);
      cs.Leave();
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(done, 3);
    EXPECT_EQ(most, 1);
    EXPECT_TRUE(TryEnterElsewhere(cs));
  }
}

TEST(Sync, CriticalSectionSerialisesThreads) {
  // Entering waits; trying goes round again, so both find it held often.
  for (bool trying : {false, true}) {
    SCOPED_TRACE(trying);
    TCriticalSection cs;
    long counter = 0;  // plain: the lock alone keeps it right
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] {
        for (int j = 0; j < 5000; ++j) {
          if (trying) {
            while (!cs.TryEnter()) std::this_thread::yield();
          } else {
            cs.Enter();
          }
          cs.Enter();
          ++counter;
          cs.Leave();
          cs.Leave();
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 20000);
    EXPECT_TRUE(TryEnterElsewhere(cs));
  }
}

#ifdef HALVOY_THREAD_CHECKER
void OnThread(void (*work)()) { std::thread(work).join(); }

int raced = 0;  // written by two threads in no order

void EnterInOrder(TCriticalSection& outer, TCriticalSection& inner) {
  outer.Enter();
  inner.Enter();
  inner.Leave();
  outer.Leave();
}
#endif

// Under the thread checker a section is a re-entrant mutex to it: two sections taken in opposite
// orders and one destroyed while held are reported; re-entering, a try (failing or not, in any
// order) and a consistent order are not, and no road through a section leaves the checker blind to
// a later race. Each case runs in a child of its own, as a report ends it.
TEST(SyncDeathTest, ThreadCheckerSeesCriticalSections) {
#ifndef HALVOY_THREAD_CHECKER
  GTEST_SKIP() << "only the thread checker's build reports";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*body)();
    const char* report;  // null: none
  };
  static TCriticalSection a, b;
  const Case cases[] = {
      {"opposite orders on two threads",
       [] {
         OnThread([] { EnterInOrder(a, b); });
         OnThread([] { EnterInOrder(b, a); });
       },
       "ThreadSanitizer: lock-order-inversion"},
      {"one order on two threads",
       [] {
         OnThread([] { EnterInOrder(a, b); });
         OnThread([] { EnterInOrder(a, b); });
       },
       nullptr},
      {"entered three times and left three times, then re-entered under another",
       [] {
         OnThread([] {
           for (int i = 0; i < 3; ++i) a.Enter();
           b.Enter();
           a.Enter();  // held already: it cannot wait, so it puts no b before a
           a.Leave();
           b.Leave();
           for (int i = 0; i < 3; ++i) a.Leave();
         });
         OnThread([] { EnterInOrder(a, b); });
       },
       nullptr},
      {"tries in the opposite order, failing and succeeding",
       [] {
         a.Enter();
         OnThread([] {
           b.Enter();
           if (a.TryEnter()) std::abort();  // held by the main thread
           b.Leave();
         });
         b.Enter();
         b.Leave();
         a.Leave();
         OnThread([] {
           b.Enter();
           if (!a.TryEnter()) std::abort();
           a.Leave();
           b.Leave();
         });
         OnThread([] { EnterInOrder(a, b); });
       },
       nullptr},
      {"destroyed while held",
       [] {
         auto* held = new TCriticalSection;
         held->Enter();
         delete held;
       },
       "ThreadSanitizer: destroy of a locked mutex"},
      {"a race after every road through a section",
       [] {
         a.Enter();
         std::thread roads([] {
           for (int i = 0; i < 3; ++i) b.Enter();
           if (!b.TryEnter() || a.TryEnter()) std::abort();  // a is the main thread's
           try {
             a.Leave();
             std::abort();
           } catch (const EAssertionFailed&) {
           }
           for (int i = 0; i < 4; ++i) b.Leave();
           raced = 1;  // a road that left the checker looking away would hide this race
         });
         std::thread racer([] { raced = 2; });
         roads.join();
         racer.join();
         a.Leave();
       },
       "ThreadSanitizer: data race"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exiting 0 ends the child with the checker's own status if it reported anything.
    if (c.report != nullptr) {
      EXPECT_EXIT((c.body(), _exit(0)), [](int status) { return !testing::ExitedWithCode(0)(status); },
                  c.report);
    } else {
      EXPECT_EXIT((c.body(), _exit(0)), testing::ExitedWithCode(0), "");
    }
  }
#endif
}

TEST(Sync, EventStatesWithoutWaiting) {
  struct Case {
    bool manual, initial;
    TWaitResult first, second;
  };
  const Case cases[] = {
      {true, false, wrTimeout, wrTimeout},
      {true, true, wrSignaled, wrSignaled},  // manual: stays signalled
      {false, true, wrSignaled, wrTimeout},  // auto: the first wait consumes it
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

TEST(Sync, ThreadListDuplicatesModes) {
  int a = 0, b = 0;
  TThreadList list;
  EXPECT_EQ(list.Duplicates(), dupIgnore);
  list.Add(&a);
  list.Add(&b);
  list.Add(&a);  // ignored
  TList* items = list.LockList();
  ASSERT_EQ(items->Count(), 2);
  EXPECT_EQ(items->Items(0), &a);
  EXPECT_EQ(items->Items(1), &b);
  list.UnlockList();

  list.SetDuplicates(dupAccept);
  list.Add(&a);
  EXPECT_EQ(list.LockList()->Count(), 3);
  list.UnlockList();

  list.SetDuplicates(dupError);
  try {
    list.Add(&b);
    FAIL();
  } catch (const EListError& e) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "List does not allow duplicates ($0%lX)",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&b)));
    EXPECT_EQ(e.Message(), expected);
  }
  EXPECT_TRUE(LockableElsewhere(list));  // the error left the lock

  list.Remove(&a);  // the first of the two
  items = list.LockList();
  ASSERT_EQ(items->Count(), 2);
  EXPECT_EQ(items->Items(0), &b);
  EXPECT_EQ(items->Items(1), &a);
  list.UnlockList();
  list.Clear();
  EXPECT_EQ(list.LockList()->Count(), 0);
  list.UnlockList();
}

TEST(Sync, ThreadListLockKeepsOtherThreadsOut) {
  TThreadList list;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&list, t] {
      for (std::intptr_t i = 1; i <= 500; ++i) list.Add(reinterpret_cast<void*>(i * 8 + t));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(list.LockList()->Count(), 2000);
  list.UnlockList();
}

}  // namespace
}  // namespace halvoy
