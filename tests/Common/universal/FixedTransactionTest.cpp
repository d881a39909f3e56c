/*
 * Checks the holder that pins one transaction, so that later requests get it instead of the
 * current one. Fix sets the pin, Or and Get read it, and Release, ReleaseUnless and Forget take it
 * away. MustCloseFor compares the pin with another transaction and asks the connection's provider
 * whether several may run at once.
 */
#include <gtest/gtest.h>

#include "Common/universal/FixedTransaction.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniTransaction.h"
#include "tests/Common/universal/TestProvider.h"

namespace halvoy::test {
namespace {

// The providers are declared before the connection, so they exist when it is created and outlive
// it.
class FixedTransactionTest : public ::testing::Test {
 protected:
  FixedTransactionTest() { Conn->SetProviderName("Fake"); }

  TFakeProvidersScope providers_;
  TOwned<TOmniConnection> Conn = MakeOwned<TOmniConnection>(nullptr);
  TOwned<TOmniTransaction> First = MakeOwned<TOmniTransaction>(nullptr);
  TOwned<TOmniTransaction> Second = MakeOwned<TOmniTransaction>(nullptr);
};

TEST_F(FixedTransactionTest, KeepsTheFirstTransactionUntilReleased) {
  TFixedTransaction fixed;
  Integer asked = 0;
  // Counts its calls, which shows whether Or had to fall back on it.
  const auto current = [&] {
    ++asked;
    return Second.get();
  };
  EXPECT_EQ(fixed.Or(current), Second.get());
  EXPECT_EQ(asked, 1);
  fixed.Fix(First.get());
  // A second Fix does not replace the first.
  fixed.Fix(Second.get());
  EXPECT_EQ(fixed.Get(), First.get());
  // While fixed, the component's current transaction is not asked for.
  EXPECT_EQ(fixed.Or(current), First.get());
  EXPECT_EQ(asked, 1);
  fixed.ReleaseUnless(true);
  EXPECT_EQ(fixed.Get(), First.get());
  fixed.ReleaseUnless(false);
  EXPECT_EQ(fixed.Get(), nullptr);
  fixed.Fix(Second.get());
  fixed.Release();
  EXPECT_EQ(fixed.Get(), nullptr);
}

TEST_F(FixedTransactionTest, ForgetsOnlyItsOwnTransaction) {
  TFixedTransaction fixed;
  fixed.Forget(nullptr);
  fixed.Fix(First.get());
  fixed.Forget(Second.get());
  // Forget also takes a pointer to another kind of component; one that is not the pinned
  // transaction changes nothing.
  fixed.Forget(Conn.get());
  EXPECT_EQ(fixed.Get(), First.get());
  fixed.Forget(First.get());
  EXPECT_EQ(fixed.Get(), nullptr);
}

TEST_F(FixedTransactionTest, ClosesForAnotherTransactionOnlyWhereSeveralRun) {
  TFixedTransaction fixed;
  // With nothing pinned there is nothing to close.
  EXPECT_FALSE(fixed.MustCloseFor(Second.get(), Conn.get()));
  fixed.Fix(First.get());
  for (const bool several : {false, true}) {
    // Changed after the connection took its provider, so the answer has to follow the flag's
    // present value.
    providers_.Fake().MultipleTransactions = several;
    EXPECT_EQ(fixed.MustCloseFor(Second.get(), Conn.get()), several) << several;
    EXPECT_EQ(fixed.MustCloseFor(nullptr, Conn.get()), several) << several;
    EXPECT_FALSE(fixed.MustCloseFor(First.get(), Conn.get())) << several;
    EXPECT_FALSE(fixed.MustCloseFor(Second.get(), nullptr)) << several;
  }
}

}  // namespace
}  // namespace halvoy::test
