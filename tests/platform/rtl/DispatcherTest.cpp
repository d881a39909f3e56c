/*
 * Runs the shared dispatcher cases on TPumpDispatcher and checks its NextTimerDue, which gives the
 * earliest due time on the dispatcher's clock, or nullopt when no timer is set.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Dispatcher.h"
#include "tests/platform/rtl/DispatcherCases.h"

namespace halvoy::test {

INSTANTIATE_TYPED_TEST_SUITE_P(Pump, DispatcherCases, ::testing::Types<TPumpDispatcher>);

}  // namespace halvoy::test

namespace halvoy {
namespace {

TEST(PumpDispatcher, NextTimerDueIsTheEarliestTimer) {
  UInt64 now = 1000;
  TPumpDispatcher d([&] { return now; });
  // Nothing is pumped here, so the window needs no log.
  test::TWindow a("a", nullptr);
  EXPECT_EQ(d.NextTimerDue(), std::nullopt);
  d.SetTimer(a.Handler(), 1, 100);
  d.SetTimer(a.Handler(), 2, 30);
  EXPECT_EQ(d.NextTimerDue(), 1030u);
  d.KillTimer(a.Handler(), 2);
  EXPECT_EQ(d.NextTimerDue(), 1100u);
  d.ReleaseHandler(a.Handler());
  EXPECT_EQ(d.NextTimerDue(), std::nullopt);
}

}  // namespace
}  // namespace halvoy
