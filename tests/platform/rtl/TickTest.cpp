#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/rtl/SysTime.h"

namespace halvoy {
namespace {

TEST(Tick, DiffIsRightAcrossTheWrap) {
  struct Case {
    Cardinal start, end, diff;
  };
  const Case cases[] = {
      {0, 0, 0},
      {5, 5, 0},
      {100, 350, 250},
      {0xFFFFFFF0u, 0x10u, 0x20u},
      {0xFFFFFFFFu, 0, 1},
      {0, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {100, 50, 0xFFFFFFCEu},  // an end before the start reads as almost a full turn
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetTickCountDiff(c.start, c.end), c.diff) << c.start << " -> " << c.end;
  }
  static_assert(GetTickCountDiff(0xFFFFFFFEu, 3) == 5);
}

TEST(Tick, CountIsTheLowPartOfTheMonotonicClock) {
  const UInt64 before = GetTickCount64();
  const Cardinal tick = GetTickCount();
  const UInt64 after = GetTickCount64();
  EXPECT_LE(before, after);
  // The 32-bit count lies between the two 64-bit readings, modulo 2^32.
  EXPECT_LE(GetTickCountDiff(static_cast<Cardinal>(before), tick), after - before);
  Sleep(0);
  Sleep(1);
  EXPECT_GE(GetTickCount64(), after);
}

TEST(Tick, MainThreadIdentity) {
  EXPECT_NE(MainThreadID(), 0u);
  EXPECT_EQ(GetCurrentThreadId(), MainThreadID());
  EXPECT_EQ(GetCurrentThreadId(), static_cast<TThreadID>(gettid()));
  EXPECT_TRUE(IsMainThread());
  TThreadID other = 0;
  bool other_is_main = true;
  std::thread t([&] {
    other = GetCurrentThreadId();
    other_is_main = IsMainThread();
  });
  t.join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, MainThreadID());
  EXPECT_FALSE(other_is_main);

  // A forked child's thread is another one, though it was asked before the fork.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(GetCurrentThreadId() == static_cast<TThreadID>(gettid()) && !IsMainThread() ? 0 : 1);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(GetCurrentThreadId(), static_cast<TThreadID>(gettid()));
}

}  // namespace
}  // namespace halvoy
